// zorv-checkimage --unpack end to end, the files it makes: chains of every
// kind taken apart and made again byte for byte by their rebuild.sh, under
// odd names and from a pipe; one image's contents swapped; longer chains
// made from their end; the script kept inside its directory.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>

#include "unpack_fixture.hpp"

namespace zorv::test {
namespace {

// Random chains of one to three images, with every option, contents
// lengths around the copy chunk and with short tails, with and without
// padding, under odd names in odd directories: the script makes each again
// byte for byte and leaves only the file it makes.
TEST_F(UnpackTest, RebuildsRandomChainsByteForByte) {
  std::mt19937 random(20261215);
  const auto below = [&](std::uint32_t n) {
    return static_cast<std::uint32_t>(random() % n);
  };
  const std::vector<std::size_t> lengths = {
      1, 2, 3, 4, 255, 257, 65533, 65535, 65536, 65537, 65539, 131073};
  // Names that a plan would take itself are given a "_" in front there.
  const std::set<std::string> taken = {"image1.bin", "image1.rom", "chain.rom",
                                       "padding.bin", "rebuild.sh"};
  const std::vector<std::string> outputs = {
      "chain.rom",    "image1.rom",   "rebuild.sh",
      "padding.bin",  "-lead.rom",    "it's a \"chain\" $(x).rom",
      "two\nlines\n", "\xFF\xFE.img", "plain"};
  const std::vector<std::string> dirs = {"parts",
                                         "dir with 'quotes' \"and\" $HOME",
                                         "-dash", "new\nline\n", "\xFF\xFE"};
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::uint32_t count = 1 + below(3);
    const std::string& output = outputs[round % outputs.size()];
    const std::string& dir = dirs[round % dirs.size()];
    std::vector<std::string> contents;
    std::vector<std::string> roms;
    for (std::uint32_t n = 1; n <= count; ++n) {
      std::string bytes(
          below(3) == 0 ? 1 + below(400) : lengths[below(lengths.size())],
          '\0');
      for (char& c : bytes) c = static_cast<char>(below(256));
      std::vector<std::string> options = {"-t" + std::to_string(1 + below(15))};
      if (below(2) == 0) {
        char version[48];
        (void)std::snprintf(version, sizeof version, "-v%u.%u.%u.%u%c%u",
                            below(256), below(256), below(256), below(256),
                            "RBTA"[below(4)], below(256));
        options.push_back(version);
      }
      if (below(2) == 0) {
        // Any two bytes but zero: quotes, blanks, newlines, high bytes.
        options.push_back(std::string("-i") +
                          static_cast<char>(1 + below(255)) +
                          static_cast<char>(1 + below(255)));
      }
      if (below(2) == 0)
        options.push_back("-r" + std::to_string(1 + below(~0u)));
      if (below(3) == 0) options.push_back("-pimg" + std::to_string(random()));
      if (below(3) == 0) options.push_back("-ptot" + std::to_string(random()));
      const std::string source = "src" + std::to_string(n);
      create(source, bytes, options);
      if (HasFatalFailure()) return;
      contents.push_back(bytes);
      roms.push_back(source + ".rom");
    }
    std::string padding;
    if (below(5) >= 2) {
      const std::size_t size = std::vector<std::size_t>{
          1, 2, 3, 256, 4096, 1 + below(9000)}[below(6)];
      padding.assign(size, below(2) == 0 ? '\xFF' : '\0');
    }
    const bool counted = count > 1 && below(2) == 0;
    if (counted) write(roms.back(), read(roms.back()) + padding);
    if (count == 1) {
      ASSERT_EQ(rename(path(roms[0]).c_str(), path(output).c_str()), 0);
    } else {
      std::vector<std::string> args = {"-c"};
      args.insert(args.end(), roms.begin(), roms.end());
      args.push_back(output);
      ASSERT_EQ(run(args).status, 0);
    }
    if (!counted) write(output, read(output) + padding);
    const std::string original = read(output);

    const std::string prefix = taken.count(output) != 0 ? "_" : "";
    std::string expected;
    for (std::uint32_t n = 1; n <= count; ++n) {
      expected += "image " + std::to_string(n);
      expected += ": " + std::to_string(contents[n - 1].size());
      expected += " bytes written to '" + dir;
      expected += "/" + prefix;
      expected += "image" + std::to_string(n);
      expected += ".bin'\n";
    }
    if (!padding.empty()) {
      expected += "padding: " + std::to_string(padding.size()) +
                  " bytes written to '" + dir + "/" + prefix + "padding.bin'\n";
    }
    expected += "'" + dir + "/" + prefix + "rebuild.sh' rebuilds '" + dir +
                "/" + output + "'\n";
    expectRun(check({"--unpack", dir, "--", output}), expected, "", 0);
    for (std::uint32_t n = 1; n <= count; ++n) {
      EXPECT_TRUE(read(dir + "/" + prefix + "image" + std::to_string(n) +
                       ".bin") == contents[n - 1]);
    }

    // Run from the test's directory or from the root, by a relative or an
    // absolute path.
    std::vector<std::string> parts = namesIn(path(dir));
    const ToolRun rebuilt =
        round % 2 == 0 ? rebuild(dir, prefix + "rebuild.sh")
                       : spawn({path(dir + "/" + prefix + "rebuild.sh")}, "/");
    ASSERT_EQ(rebuilt.status, 0) << rebuilt.out << rebuilt.err;
    EXPECT_EQ(rebuilt.err, "");
    EXPECT_TRUE(read(dir + "/" + output) == original);
    parts.push_back(output);
    std::sort(parts.begin(), parts.end());
    EXPECT_EQ(namesIn(path(dir)), parts);

    std::filesystem::remove_all(path(dir));
    for (const std::string& name : namesIn(path("."))) {
      std::filesystem::remove_all(path(name));
    }
  }
}

// Padding that the chain counts (carried by the last input of the combine)
// and more of it after the chain, of the same fill byte or the other: each
// part in a file of its own, put back where it was, before and after the
// combine. The check calls the file sound; the rebuild makes it byte for
// byte.
TEST_F(UnpackTest, PaddingPastTheCountedPaddingFollowsTheRebuiltChain) {
  const std::string b = read("b.rom");
  for (const auto& [counted, after] :
       {std::pair{'\xFF', '\xFF'}, std::pair{'\0', '\xFF'},
        std::pair{'\xFF', '\0'}}) {
    SCOPED_TRACE(testing::Message() << int(counted) << " " << int(after));
    const std::string pad(300, counted);
    const std::string more(300, after);
    write("b.rom", b + pad);
    ASSERT_EQ(run({"-c", "a.rom", "b.rom", "c.rom"}).status, 0);
    write("d.rom", read("c.rom") + more);
    const std::string original = read("d.rom");
    ASSERT_EQ(check({"d.rom"}).status, 0);

    std::filesystem::remove_all(path("u"));
    expectRun(check({"--unpack", "u", "d.rom"}),
              "image 1: 3 bytes written to 'u/image1.bin'\n"
              "image 2: 5 bytes written to 'u/image2.bin'\n"
              "padding in the chain: 300 bytes written to "
              "'u/padding-in-chain.bin'\n"
              "padding after the chain: 300 bytes written to "
              "'u/padding-after-chain.bin'\n"
              "'u/rebuild.sh' rebuilds 'u/d.rom'\n",
              "", 0);
    EXPECT_TRUE(read("u/padding-in-chain.bin") == pad);
    EXPECT_TRUE(read("u/padding-after-chain.bin") == more);
    const ToolRun rebuilt = rebuild("u");
    ASSERT_EQ(rebuilt.status, 0) << rebuilt.err;
    EXPECT_TRUE(read("u/d.rom") == original);
    EXPECT_EQ(namesIn(path("u")),
              (std::vector<std::string>{"d.rom", "image1.bin", "image2.bin",
                                        "padding-after-chain.bin",
                                        "padding-in-chain.bin", "rebuild.sh"}));
  }
}

// The workflow the README shows: a new kernel in a shipped chain, the boot
// loader and the root file system around it as they were.
TEST_F(UnpackTest, ANewImageInAChainKeepsTheOthers) {
  const std::string examples = std::string(ZORV_SOURCE_DIR) + "/examples/";
  create("boot.bin", readFile(examples + "sample-u-boot.bin"),
         {"-t2", "-v1.0.0.0R1", "-iP1", "-r0x23f00000"});
  create("kernel", readFile(examples + "sample-kelo-uImage"),
         {"-t4", "-r0x22000000", "-pimg64"});
  create("rootfs", readFile(examples + "sample-rootfs.ubifs"),
         {"-t10", "-v2.1.0.0B3", "-pimg1024", "-ptot4096"});
  write("rootfs.rom", read("rootfs.rom") + std::string(5000, '\xFF'));
  ASSERT_EQ(
      run({"-c", "boot.rom", "kernel.rom", "rootfs.rom", "fw.rom"}).status, 0);
  const std::string original = read("fw.rom");

  expectRun(check({"--unpack", "parts", "fw.rom"}),
            "image 1: 8048 bytes written to 'parts/image1.bin'\n"
            "image 2: 12049 bytes written to 'parts/image2.bin'\n"
            "image 3: 20050 bytes written to 'parts/image3.bin'\n"
            "padding: 5000 bytes written to 'parts/padding.bin'\n"
            "'parts/rebuild.sh' rebuilds 'parts/fw.rom'\n",
            "", 0);
  ASSERT_EQ(rebuild("parts").status, 0);
  EXPECT_TRUE(read("parts/fw.rom") == original);

  // A new kernel, longer than a copy chunk, in place of image 2's contents.
  std::string kernel(70001, '\0');
  for (std::size_t i = 0; i < kernel.size(); ++i) kernel[i] = char(i * 7);
  write("parts/image2.bin", kernel);
  const ToolRun again = rebuild("parts");
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(
      namesIn(path("parts")),
      (std::vector<std::string>{"fw.rom", "image1.bin", "image2.bin",
                                "image3.bin", "padding.bin", "rebuild.sh"}));
  const std::string fw = read("parts/fw.rom");
  const ToolRun checked = check({"parts/fw.rom"});
  EXPECT_EQ(checked.status, 0) << checked.out;
  EXPECT_NE(checked.out.find("5000 bytes of 0xFF flash padding"),
            std::string::npos);
  const std::string boot = read("boot.rom");
  const std::string rootfs = read("rootfs.rom");
  // Image 1 as it was but for its links; image 3 and the padding as they
  // were; image 2 the new kernel with the same options.
  std::string header1 = fw.substr(0, 256);
  for (const std::size_t at : {16u, 200u, 208u}) {
    header1.replace(at, 4, boot, at, 4);
  }
  EXPECT_TRUE(header1 == boot.substr(0, 256));
  EXPECT_EQ(fw.substr(256, 8048), boot.substr(256));
  EXPECT_EQ(beAt(fw, 208), fw.size());
  EXPECT_TRUE(fw.substr(8304 + 256 + kernel.size()) == rootfs);
  expectRun(check({"-q", "-x2", "parts/fw.rom", "new"}), "", "", 0);
  EXPECT_TRUE(read("new") == kernel);
  EXPECT_EQ(fw.substr(8304 + 24, 4), original.substr(8304 + 24, 4));
  EXPECT_EQ(fw.substr(8304 + 48, 4), original.substr(8304 + 48, 4));
  EXPECT_EQ(fw.substr(8304 + 204, 4), original.substr(8304 + 204, 4));
}

// Chains of four images and more: combine mode takes at most three, so the
// script makes the chain from its end, each part the last input of the
// next combine.
TEST_F(UnpackTest, LongerChainsAreMadeFromTheirEnd) {
  for (int n = 1; n <= 5; ++n) {
    create("i" + std::to_string(n),
           std::string(std::size_t{100} * n, char('0' + n)),
           {"-t" + std::to_string(n)});
  }
  const std::string pad(300, '\0');
  struct Case {
    int images;
    bool padded, counted;
  };
  for (const Case& c :
       {Case{4, false, false}, Case{5, true, true}, Case{5, true, false}}) {
    SCOPED_TRACE(c.images);
    const std::string last = "i" + std::to_string(c.images) + ".rom";
    write("last.rom", read(last) + (c.counted ? pad : ""));
    ASSERT_EQ(run({"-c", "i" + std::to_string(c.images - 1) + ".rom",
                   "last.rom", "t.rom"})
                  .status,
              0);
    ASSERT_EQ(
        run({"-c", "i" + std::to_string(c.images - 3) + ".rom",
             "i" + std::to_string(c.images - 2) + ".rom", "t.rom", "u.rom"})
            .status,
        0);
    if (c.images == 5) {
      ASSERT_EQ(run({"-c", "i1.rom", "u.rom", "long.rom"}).status, 0);
    } else {
      std::filesystem::rename(path("u.rom"), path("long.rom"));
    }
    if (c.padded && !c.counted) write("long.rom", read("long.rom") + pad);
    ASSERT_EQ(check({"-q", "long.rom"}).status, 0);
    std::filesystem::remove_all(path("parts"));
    ASSERT_EQ(check({"-q", "--unpack", "parts", "long.rom"}).status, 0);
    ASSERT_EQ(rebuild("parts").status, 0);
    EXPECT_TRUE(read("parts/long.rom") == read("long.rom"));
    EXPECT_EQ(namesIn(path("parts")).size(), c.images + (c.padded ? 3u : 2u));
  }
}

// The script works beside itself whatever DIR is called: a DIR named "-"
// is not taken by cd for the last directory, whose files of the script's
// own names stay as they were.
TEST_F(UnpackTest, TheScriptNeverWorksOutsideItsDirectory) {
  ASSERT_EQ(mkdir(path("elsewhere").c_str(), 0755), 0);
  for (const char* name : {"chain.rom", "image1.rom", "ab.rom"}) {
    write(std::string("elsewhere/") + name, "not the script's");
  }
  ASSERT_EQ(check({"-q", "--unpack", "-", "ab.rom"}).status, 0);
  const ToolRun rebuilt = spawn(
      {"env", "OLDPWD=" + path("elsewhere"), "./-/rebuild.sh"}, path("."));
  EXPECT_EQ(rebuilt.status, 0) << rebuilt.err;
  EXPECT_EQ(read("-/ab.rom"), read("ab.rom"));
  EXPECT_EQ(namesIn(path("elsewhere")),
            (std::vector<std::string>{"ab.rom", "chain.rom", "image1.rom"}));
  for (const char* name : {"chain.rom", "image1.rom", "ab.rom"}) {
    EXPECT_EQ(read(std::string("elsewhere/") + name), "not the script's");
  }
}

// The rebuilt file takes IMAGE's last name, in DIR, whichever directory
// IMAGE was in; a DIR given with a trailing slash is made as any other.
TEST_F(UnpackTest, TheRebuiltFileIsImagesNameInDir) {
  ASSERT_EQ(mkdir(path("sub").c_str(), 0755), 0);
  write("sub/x.rom", read("ab.rom"));
  expectRun(check({"--unpack", "parts", "sub/x.rom"}),
            "image 1: 3 bytes written to 'parts/image1.bin'\n"
            "image 2: 5 bytes written to 'parts/image2.bin'\n"
            "'parts/rebuild.sh' rebuilds 'parts/x.rom'\n",
            "", 0);
  ASSERT_EQ(rebuild("parts").status, 0);
  EXPECT_EQ(read("parts/x.rom"), read("sub/x.rom"));

  ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
  const ToolRun piped = check({"-q", "--unpack", "newdir/", "pipe"},
                              [&] { feedFifo(path("pipe"), read("ab.rom")); });
  EXPECT_EQ(piped.status, 0) << piped.err;
  ASSERT_EQ(rebuild("newdir").status, 0);
  EXPECT_EQ(read("newdir/pipe"), read("ab.rom"));
}

// Read from a pipe, the file waits in an unnamed scratch file until it is
// checked; the rebuilt file takes the pipe's name.
TEST_F(UnpackTest,
       APipeIsUnpackedAndRebuiltUnderItsNameAndACorruptOneLeavesNothing) {
  ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
  const auto feed = [&](const std::string& bytes) {
    feedFifo(path("pipe"), bytes);
  };
  const std::string ab = read("ab.rom") + std::string(70000, '\xFF');
  expectRun(check({"--unpack", "parts", "pipe"}, [&] { feed(ab); }),
            "image 1: 3 bytes written to 'parts/image1.bin'\n"
            "image 2: 5 bytes written to 'parts/image2.bin'\n"
            "padding: 70000 bytes written to 'parts/padding.bin'\n"
            "'parts/rebuild.sh' rebuilds 'parts/pipe'\n",
            "", 0);
  ASSERT_EQ(rebuild("parts").status, 0);
  EXPECT_TRUE(read("parts/pipe") == ab);

  std::string broken = ab;
  broken[300] ^= 1;
  const std::vector<std::string> before = namesIn(path("."));
  const ToolRun refused =
      check({"--unpack", "other", "pipe"}, [&] { feed(broken); });
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(namesIn(path(".")), before);
}

}  // namespace
}  // namespace zorv::test
