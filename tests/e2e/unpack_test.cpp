// zorv-checkimage --unpack end to end: chains of every kind taken apart and
// made again byte for byte by their rebuild.sh, under odd names; one
// image's contents swapped; each header field that zorv-makeimage cannot
// make named; corrupt files, refused directories and failed writes, which
// leave nothing behind.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>

#include "cli_fixture.hpp"

namespace zorv::test {
namespace {

std::string withByte(std::string bytes, std::size_t at, char value,
                     std::size_t header) {
  bytes[at] = value;
  resealHeader(bytes, header);
  return bytes;
}

class UnpackTest : public CliTest {
 protected:
  void SetUp() override {
    // The programs as rebuild.sh and the shell find them: on PATH, each
    // under the emulator where the tests run under one.
    for (const char* program : {ZORV_MAKEIMAGE_PATH, ZORV_CHECKIMAGE_PATH}) {
      const std::string name =
          std::filesystem::path(program).filename().string();
#ifdef ZORV_TOOL_EMULATOR
      writeFile(bin_ / name, std::string("#!/bin/sh\nexec '") +
                                 ZORV_TOOL_EMULATOR + "' '" + program +
                                 "' \"$@\"\n");
      ASSERT_EQ(chmod((bin_ / name).c_str(), 0755), 0);
#else
      ASSERT_EQ(symlink(program, (bin_ / name).c_str()), 0);
#endif
    }
    create("a", "abc", {"-t2", "-v1.0.0.0R1", "-iP1", "-r0x23f00000"});
    create("b", "abcde", {"-t4"});
    ASSERT_EQ(run({"-c", "a.rom", "b.rom", "ab.rom"}).status, 0);
  }

  // Runs `argv` in `cwd` with the programs first on PATH; argv[0] is a
  // path or a name found there.
  ToolRun spawn(const std::vector<std::string>& argv, const std::string& cwd) {
    TempDir capture;
    const std::string out = capture / "out";
    const std::string err = capture / "err";
    std::vector<std::string> owned(argv);
    std::vector<char*> args;
    args.reserve(owned.size() + 1);
    for (std::string& arg : owned) args.push_back(arg.data());
    args.push_back(nullptr);
    const std::string search = bin_.path() + ":" + std::getenv("PATH");
    const pid_t pid = fork();
    if (pid == 0) {
      const int in = open("/dev/null", O_RDONLY);
      const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (in < 0 || o < 0 || e < 0 || chdir(cwd.c_str()) != 0 ||
          setenv("PATH", search.c_str(), 1) != 0) {
        _exit(127);
      }
      dup2(in, 0);
      dup2(o, 1);
      dup2(e, 2);
      execvp(args[0], args.data());
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return {readFile(out), readFile(err),
            WIFEXITED(status) ? WEXITSTATUS(status) : -1};
  }
  // Runs the script in `dir`, started by its path from the test's
  // directory.
  ToolRun rebuild(const std::string& dir,
                  const std::string& script = "rebuild.sh") {
    return spawn({"./" + dir + "/" + script}, path("."));
  }

  TempDir bin_;
};

const std::string kNotRebuilt =
    "zorv-checkimage: no rebuild.sh written: zorv-makeimage cannot make what "
    "is named above\n";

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
// and more of it after the chain: each part in a file of its own, put back
// where it was, before and after the combine. The check calls the file
// sound; the rebuild makes it byte for byte.
TEST_F(UnpackTest, PaddingPastTheCountedPaddingFollowsTheRebuiltChain) {
  const std::string pad(300, '\xFF');
  write("b.rom", read("b.rom") + pad);
  ASSERT_EQ(run({"-c", "a.rom", "b.rom", "c.rom"}).status, 0);
  write("d.rom", read("c.rom") + pad);
  const std::string original = read("d.rom");
  ASSERT_EQ(check({"d.rom"}).status, 0);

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
  EXPECT_TRUE(read("u/padding-after-chain.bin") == pad);
  const ToolRun rebuilt = rebuild("u");
  ASSERT_EQ(rebuilt.status, 0) << rebuilt.err;
  EXPECT_TRUE(read("u/d.rom") == original);
  EXPECT_EQ(namesIn(path("u")),
            (std::vector<std::string>{"d.rom", "image1.bin", "image2.bin",
                                      "padding-after-chain.bin",
                                      "padding-in-chain.bin", "rebuild.sh"}));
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

// Each header field or byte that create and combine mode cannot make is
// named with its image and offset; the contents are written all the same,
// and no script.
TEST_F(UnpackTest, NamesWhatZorvMakeimageCannotMake) {
  const std::string ab = read("ab.rom");  // image 2's header at 259
  write("empty.rom", imageOf("", 3));
  struct Case {
    std::string bytes;
    std::string line;
  };
  const std::vector<Case> cases = {
      {withU32(ab, 259 + 8, 1, 259),
       "image 2, offset 0x10B: HeaderType: zorv-makeimage writes 0x00000000, "
       "found 0x00000001"},
      {withU32(ab, 20, 2, 0),
       "image 1, offset 0x14: RebootOption: zorv-makeimage writes 0x00000000, "
       "found 0x00000002"},
      {withU32(ab, 259 + 28, 3, 259),
       "image 2, offset 0x11F: ContentsMangleType: zorv-makeimage writes "
       "0x00000000, found 0x00000003"},
      {withU32(ab, 56, 1, 0),
       "image 1, offset 0x38: ContentsOptionalChecksumType: zorv-makeimage "
       "writes 0x00000000, found 0x00000001"},
      {withU32(ab, 259 + 96, 1, 259),
       "image 2, offset 0x163: ContentsFinalOptionalChecksumType: "
       "zorv-makeimage writes 0x00000000, found 0x00000001"},
      {withU32(ab, 132, 0x100, 0),
       "image 1, offset 0x84: ContentsPasscodeType: zorv-makeimage writes "
       "0x00000000, found 0x00000100"},
      {withU32(ab, 259 + 24, 0, 259),
       "image 2, offset 0x11B: ContentsType: zorv-makeimage -t takes 1 to 15, "
       "found 0"},
      {withU32(ab, 24, 16, 0),
       "image 1, offset 0x18: ContentsType: zorv-makeimage -t takes 1 to 15, "
       "found 16"},
      {withByte(ab, 36, 'X', 0),
       "image 1, offset 0x20: ContentsVersion[0-5]: no -v text gives "
       "010000005801: its byte 4 is the release letter R, B, T or A"},
      {withByte(ab, 259 + 37, '\x01', 259),
       "image 2, offset 0x123: ContentsVersion[0-5]: no -v text gives "
       "000000000001: its byte 4 is the release letter R, B, T or A"},
      {withByte(ab, 38, '\0', 0),
       "image 1, offset 0x26: ContentsVersion[6-7]: no -i argument gives "
       "0031: -i takes two bytes, neither of them zero"},
      {withByte(ab, 259 + 150, 'Z', 259),
       "image 2, offset 0x199: reserved[136-199]: zorv-makeimage writes zero "
       "bytes, found 0x5A"},
      {withByte(ab, 255, '\x01', 0),
       "image 1, offset 0xFF: reserved[216-255]: zorv-makeimage writes zero "
       "bytes, found 0x01"},
      {ab + "junk",
       "offset 0x208: trailing bytes: 4 bytes after the last image that are "
       "not padding"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    write("odd.rom", c.bytes);
    std::filesystem::remove_all(path("parts"));
    expectRun(check({"--unpack", "parts", "odd.rom"}),
              "image 1: 3 bytes written to 'parts/image1.bin'\n"
              "image 2: 5 bytes written to 'parts/image2.bin'\n",
              "  not rebuildable: " + c.line + "\n" + kNotRebuilt, 1);
    EXPECT_EQ(namesIn(path("parts")),
              (std::vector<std::string>{"image1.bin", "image2.bin"}));
    EXPECT_EQ(read("parts/image2.bin"), "abcde");
  }
  // Create mode makes no image of empty contents.
  expectRun(check({"--unpack", "e", "empty.rom"}),
            "image 1: 0 bytes written to 'e/image1.bin'\n",
            "  not rebuildable: image 1, offset 0x28: ContentsLength: "
            "zorv-makeimage makes no image of empty contents\n" +
                kNotRebuilt,
            1);
}

// A corrupt file is refused with the check's findings and nothing written;
// forced, its contents are written and each field the check faults is
// named, since create and combine mode write them as they should be.
TEST_F(UnpackTest, CorruptFilesAreRefusedUnlessForced) {
  const std::string ab = read("ab.rom");
  char stale[128];
  (void)std::snprintf(stale, sizeof stale,
                      "image 2, offset 0x113: HeaderChecksum32: zorv-makeimage "
                      "writes 0x%08X, found 0x%08X",
                      beAt(ab, 259 + 16), beAt(ab, 259 + 16) ^ 1);
  struct Case {
    std::string bytes;
    std::string line;
  };
  const std::vector<Case> cases = {
      {withU32(ab, 259 + 12, 512, 259),
       "image 2, offset 0x10F: HeaderLength: zorv-makeimage writes 256, found "
       "512"},
      {withU32(ab, 259 + 44, 4, 259),
       "image 2, offset 0x12F: ContentsFinalLength: zorv-makeimage writes 5, "
       "found 4"},
      {withU32(ab, 259 + 92, 0x12345678, 259),
       "image 2, offset 0x15F: ContentsFinalChecksum32: zorv-makeimage writes "
       "0x399D9C9B, found 0x12345678"},
      {withU32(ab, 200, 260, 0),
       "image 1, offset 0xC8: OffsetToNextHeader: zorv-makeimage -c writes "
       "259, found 260"},
      {withU32(ab, 208, 1000, 0),
       "image 1, offset 0xD0: ChainedImageLengthRemaining: zorv-makeimage -c "
       "writes 520, found 1000"},
      {withU32(ab, 259 + 16, beAt(ab, 259 + 16) ^ 1), stale},
      {ab.substr(0, ab.size() - 2),
       "image 2, offset 0x12B: ContentsLength: zorv-makeimage writes 3, found "
       "5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    write("bad.rom", c.bytes);
    const ToolRun refused = check({"--unpack", "parts", "bad.rom"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("  corrupt: image "), std::string::npos);
    EXPECT_TRUE(refused.err.ends_with(
        "zorv-checkimage: 'bad.rom' is corrupt; nothing written (--force "
        "unpacks it anyway)\n"));
    EXPECT_FALSE(exists("parts"));

    const ToolRun forced = check({"--force", "--unpack", "parts", "bad.rom"});
    EXPECT_EQ(forced.status, 1);
    EXPECT_NE(forced.err.find("  not rebuildable: " + c.line + "\n"),
              std::string::npos)
        << forced.err;
    EXPECT_TRUE(forced.err.ends_with(kNotRebuilt));
    EXPECT_EQ(read("parts/image1.bin"), "abc");
    EXPECT_FALSE(exists("parts/rebuild.sh"));
    std::filesystem::remove_all(path("parts"));
  }
  // The file ends where the chain goes on: the images there are written.
  write("cut.rom", ab + read("a.rom").substr(0, 100));
  ASSERT_EQ(check({"-q", "-f", "-u", "parts", "cut.rom"}).status, 1);
  EXPECT_EQ(namesIn(path("parts")),
            (std::vector<std::string>{"image1.bin", "image2.bin"}));
}

TEST_F(UnpackTest, DirectoriesThatAreNotEmptyOrNotDirectoriesAreRefused) {
  write("file", "keep");
  ASSERT_EQ(mkdir(path("full").c_str(), 0755), 0);
  write("full/x", "keep");
  ASSERT_EQ(symlink("nowhere", path("dangling").c_str()), 0);
  const std::vector<std::string> before = namesIn(path("."));
  struct Case {
    std::string dir;
    std::string reason;
  };
  for (const Case& c :
       {Case{"file", "Not a directory"}, Case{"full", "Directory not empty"},
        Case{"dangling", "File exists"},
        Case{"no/such", "No such file or directory"}}) {
    expectRun(check({"--unpack", c.dir, "ab.rom"}), "",
              "zorv-checkimage: cannot unpack into '" + c.dir +
                  "': " + c.reason + "\n",
              2);
  }
  EXPECT_EQ(namesIn(path(".")), before);
  EXPECT_EQ(read("file"), "keep");
  EXPECT_EQ(namesIn(path("full")), std::vector<std::string>{"x"});

  // An image that cannot be read leaves no directory.
  expectRun(check({"--unpack", "parts", "missing.rom"}), "",
            "zorv-checkimage: cannot open 'missing.rom': No such file or "
            "directory\n",
            2);
  expectRun(check({"--unpack", "parts", "full"}), "",
            "zorv-checkimage: cannot read 'full': Is a directory\n", 2);
  EXPECT_EQ(namesIn(path(".")), before);

  // An empty directory is taken, through a link too.
  ASSERT_EQ(mkdir(path("empty").c_str(), 0755), 0);
  ASSERT_EQ(symlink("empty", path("link").c_str()), 0);
  expectRun(check({"-q", "--unpack", "link/", "ab.rom"}), "", "", 0);
  EXPECT_EQ(
      namesIn(path("empty")),
      (std::vector<std::string>{"image1.bin", "image2.bin", "rebuild.sh"}));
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

// A failed write takes back every file of the run, and the directory it
// made; a directory it found stays, empty.
TEST_F(UnpackTest, AFailedWriteLeavesNothingBehind) {
#if defined(ZORV_COVERAGE_BUILD)
  GTEST_SKIP() << "the file size limit would stop the coverage counts too";
#endif
  create("big", std::string(200000, 'x'), {"-t3"});
  ASSERT_EQ(run({"-c", "a.rom", "big.rom", "abig.rom"}).status, 0);
  ASSERT_EQ(mkdir(path("empty").c_str(), 0755), 0);
  const std::vector<std::string> before = namesIn(path("."));
  // Files of at most 100 blocks of 512 bytes; the limit's signal ignored
  // by the shell, or left to the program.
  for (const std::string limited :
       {"ulimit -f 100 && trap '' XFSZ && exec zorv-checkimage \"$@\"",
        "ulimit -f 100 && exec zorv-checkimage \"$@\""}) {
    for (const std::string dir : {"parts", "empty"}) {
      expectRun(spawn({"sh", "-c", limited, "sh", "--unpack", dir, "abig.rom"},
                      path(".")),
                "",
                "zorv-checkimage: cannot write '" + dir +
                    "/image2.bin': File too large\n",
                2);
    }
  }
  EXPECT_EQ(namesIn(path(".")), before);
  EXPECT_TRUE(namesIn(path("empty")).empty());
}

// A run that ends before it is done, by a signal or with standard output
// unable to take its lines, leaves no file and no directory of its own.
TEST_F(UnpackTest, AnInterruptedRunLeavesNothingBehind) {
  create("big", std::string(200000, 'x'), {"-t3"});
  ASSERT_EQ(run({"-c", "a.rom", "big.rom", "abig.rom"}).status, 0);
  const std::vector<std::string> before = namesIn(path("."));

  // Standard output closed: the lines cannot be written.
  RunOptions closed;
  closed.closeStdout = true;
  const ToolRun blind =
      start(ZORV_CHECKIMAGE_PATH, {"--unpack", "parts", "abig.rom"}, closed);
  EXPECT_EQ(blind.status, 2);
  EXPECT_NE(blind.err.find("cannot write standard output"), std::string::npos)
      << blind.err;
  EXPECT_EQ(namesIn(path(".")), before);

#if defined(ZORV_TOOL_EMULATOR)
  // The run below is started as a process of its own and watched through
  // /proc, which needs the host's processor.
  GTEST_SKIP() << "the killed run needs a native program";
#endif
  // Standard output a full pipe: every part is written when the run stops
  // on its first line, and is killed there.
  ASSERT_EQ(mkfifo(path("full").c_str(), 0600), 0);
  const int reader = open(path("full").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const int writer = open(path("full").c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  const std::string block(4096, 'f');
  while (::write(writer, block.data(), block.size()) > 0) {
  }
  ASSERT_EQ(errno, EAGAIN);
  ASSERT_EQ(fcntl(writer, F_SETFL, O_WRONLY), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(path(".").c_str()) != 0 || dup2(writer, 1) < 0) _exit(127);
    execl(ZORV_CHECKIMAGE_PATH, ZORV_CHECKIMAGE_PATH, "--unpack", "parts",
          "abig.rom", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(writer);
  // Asleep is blocked on the full pipe: the run reads a regular file and
  // writes regular files, and does nothing else that sleeps.
  const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
  for (;;) {
    const std::string fields = readFile(stat);
    const char state = fields[fields.rfind(')') + 2];
    if (state == 'S') break;
    ASSERT_NE(state, 'Z') << "ended before it wrote its lines";
  }
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  close(reader);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  std::vector<std::string> expected = before;
  expected.push_back("full");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(namesIn(path(".")), expected);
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

TEST_F(UnpackTest,
       ConflictingOptionsOrWrongOperandsAreStatus2AndMakeNoDirectory) {
  const std::string tryHelp =
      "Try 'zorv-checkimage --help' for more information.\n";
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--unpack", "d", "--json", "ab.rom"},
       "--json and --unpack do not go together"},
      {{"-u", "d", "-x", "1", "ab.rom"},
       "--extract and --unpack do not go together"},
      {{"--unpack", "d"}, "missing image operand"},
      {{"--unpack", "d", "ab.rom", "b.rom"}, "too many operands"},
      {{"ab.rom", "--unpack"}, "option '--unpack' requires an argument"},
  };
  for (const auto& c : cases) {
    expectRun(check(c.args), "",
              "zorv-checkimage: " + c.message + "\n" + tryHelp, 2);
  }
  EXPECT_FALSE(exists("d"));
}

}  // namespace
}  // namespace zorv::test
