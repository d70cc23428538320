// zorv-checkimage --scan end to end, what it writes besides the text
// report: carved chains, digests and the JSON document.
#include <filesystem>

#include "checkimage/carver.hpp"
#include "scan_fixture.hpp"

namespace zorv::test {
namespace {

// --carve writes each find's chain to DIR under its offset, to its end as
// the check finds it (the padding its remaining lengths count, not the
// bytes after), chains inside others too, from a file or a pipe; DIR must
// be new or empty.
TEST_F(ScanTest, CarvesEachFindsChainIntoAFileOfItsOwn) {
  write("a.rom", kAbcNoOptions.bytes());
  write("last.rom", kAbcdeType4.bytes() + std::string(4, '\xFF'));
  ASSERT_EQ(run({"-c", "a.rom", "last.rom", "padded.rom"}).status, 0);
  const std::string padded = read("padded.rom");
  std::string outer = kernel_;
  outer.replace(256 + 100, boot_.size(), boot_);
  const std::string dump = noise(4096, 1) + padded + "tail" +
                           std::string(5000, '\xFF') + outer + noise(9, 2);
  write("dump", dump);
  const std::uint64_t outerAt = 4096 + padded.size() + 4 + 5000;
  const std::vector<std::pair<std::string, std::string>> carved = {
      {carvedName(4096), padded},
      {carvedName(outerAt), outer},
      {carvedName(outerAt + 356), boot_}};
  EXPECT_EQ(carvedName(0x100000), "0x00100000.rom");
  EXPECT_EQ(carvedName(0x123456789), "0x123456789.rom");

  const ToolRun scanned = check({"--scan", "--carve", "out", "dump"});
  EXPECT_EQ(scanned.status, 1);  // the outer image's contents changed
  EXPECT_EQ(scanned.err, "");
  ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
  const ToolRun piped = check({"--scan", "--json", "--carve", "piped", "pipe"},
                              [&] { feedFifo(path("pipe"), dump); });
  expectValidReport(path("."), piped.out);
  const auto found = nlohmann::json::parse(piped.out)["found"];
  ASSERT_EQ(found.size(), carved.size());
  for (std::size_t i = 0; i < carved.size(); ++i) {
    const auto& [name, bytes] = carved[i];
    EXPECT_NE(scanned.out.find("  carved into 'out/" + name + "'\n"),
              std::string::npos)
        << name;
    EXPECT_TRUE(read("out/" + name) == bytes) << name;
    EXPECT_TRUE(read("piped/" + name) == bytes) << name;
    EXPECT_EQ(found[i]["carved"], "piped/" + name);
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path("out")),
                          std::filesystem::directory_iterator()),
            3);

  // A directory that holds anything is left alone, before the scan.
  expectRun(check({"--scan", "--carve", "out", "dump"}), "",
            "zorv-checkimage: cannot carve into 'out': Directory not empty\n",
            2);
  expectRun(check({"--carve", "out", "dump"}), "",
            "zorv-checkimage: --carve goes with --scan\n"
            "Try 'zorv-checkimage --help' for more information.\n",
            2);
}

// More finds than the process may hold files open: all carved, and a run
// that fails after them leaves none.
TEST_F(ScanTest, CarvesMoreChainsThanTheProcessMayHaveFilesOpen) {
  constexpr int kFinds = 100;
  std::string dump;
  for (int i = 0; i < kFinds; ++i)
    dump += boot_ + noise(7, static_cast<unsigned>(i));
  write("dump", dump);
  RunOptions few;
  few.openFileLimit = 32;
  const ToolRun scanned =
      start(ZORV_CHECKIMAGE_PATH, {"--scan", "--carve", "out", "dump"}, few);
  EXPECT_EQ(scanned.err, "");
  EXPECT_EQ(scanned.status, 0);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path("out")),
                          std::filesystem::directory_iterator()),
            kFinds);
  EXPECT_TRUE(read("out/" + carvedName((boot_.size() + 7) * (kFinds - 1))) ==
              boot_);

  // Standard output full once the files are carved: the run fails and
  // takes back every file, named early or not, and the directory.
  few.stdoutPath = "/dev/full";
  const ToolRun full =
      start(ZORV_CHECKIMAGE_PATH, {"--scan", "--carve", "gone", "dump"}, few);
  EXPECT_EQ(full.err,
            "zorv-checkimage: cannot write standard output: No space left on "
            "device\n");
  EXPECT_EQ(full.status, 2);
  EXPECT_FALSE(std::filesystem::exists(path("gone")));
}

// With --digest each find carries SHA-256 of its chain's bytes, to the end
// the check finds for it, and of each image's contents: as sha256sum gives
// them for the same byte ranges of the dump, read from a file or a pipe. The
// ranges: a chain with the padding its remaining lengths count, one whose
// remaining lengths claim other data (not its own), and one that the dump
// cuts short (its bytes to the end of the input).
TEST_F(ScanTest, DigestsOfEachFindAreSha256sumOfItsBytes) {
  write("a.rom", kAbcNoOptions.bytes());
  write("last.rom", kAbcdeType4.bytes() + std::string(4, '\xFF'));
  ASSERT_EQ(run({"-c", "a.rom", "last.rom", "padded.rom"}).status, 0);
  const std::string padded = read("padded.rom");
  const std::string claiming =
      withU32(kChainAB.bytes(), 208, kChainAB.bytes().size() + 4, 0);
  const std::string cut = boot_.substr(0, 256 + 1000);
  write("dump", noise(100, 21) + padded + noise(50, 22) + claiming + "junk" +
                    noise(64, 23) + cut);
  struct Find {
    std::uint64_t offset;
    std::uint64_t length;
  };
  const std::vector<Find> finds = {
      {100, padded.size()},
      {100 + padded.size() + 50, claiming.size()},
      {100 + padded.size() + 50 + claiming.size() + 4 + 64, cut.size()},
  };
  const auto sha256sum = [this](std::uint64_t offset, std::uint64_t length) {
    const ToolRun summed = runProgram(
        "/bin/sh", path("."),
        {"-c", "tail -c +" + std::to_string(offset + 1) + " dump | head -c " +
                   std::to_string(length) + " | sha256sum"});
    EXPECT_EQ(summed.status, 0) << summed.err;
    return summed.out.substr(0, 64);
  };

  const ToolRun json = check({"--scan", "--json", "--digest", "dump"});
  EXPECT_EQ(json.status, 1);  // the claiming chain is corrupt
  expectValidReport(path("."), json.out);
  const nlohmann::json found = nlohmann::json::parse(json.out)["found"];
  ASSERT_EQ(found.size(), finds.size());
  std::string lines;  // the text report's digest lines
  for (std::size_t i = 0; i < finds.size(); ++i) {
    SCOPED_TRACE(i);
    const nlohmann::json& digests = found[i]["digests"];
    EXPECT_EQ(found[i]["offset"], finds[i].offset);
    EXPECT_EQ(digests["chain_length"], finds[i].length);
    const std::string chain = sha256sum(finds[i].offset, finds[i].length);
    EXPECT_EQ(digests["chain_sha256"], chain);
    ASSERT_EQ(digests["images"].size(), found[i]["images"].size());
    for (std::size_t n = 0; n < digests["images"].size(); ++n) {
      const nlohmann::json& image = found[i]["images"][n];
      const std::string contents =
          sha256sum(image["offset"].get<std::uint64_t>() + 256,
                    image["contents_present"].get<std::uint64_t>());
      EXPECT_EQ(
          digests["images"][n],
          nlohmann::json({{"number", n + 1}, {"contents_sha256", contents}}));
      lines += "  sha256 of image " + std::to_string(n + 1) +
               " contents: " + contents + "\n";
    }
    lines += "  sha256 of the chain (" + std::to_string(finds[i].length) +
             " bytes from " + hex(finds[i].offset) + "): " + chain + "\n";
  }

  // The text report: each find's digest lines after its chain's lines.
  const ToolRun text = check({"--scan", "--digest", "dump"});
  std::string digestLines;
  std::size_t from = 0;
  while ((from = text.out.find("  sha256 of ", from)) != std::string::npos) {
    const std::size_t end = text.out.find('\n', from) + 1;
    digestLines += text.out.substr(from, end - from);
    from = end;
  }
  EXPECT_EQ(digestLines, lines);
  EXPECT_NE(text.out.find("  sha256 of the chain (" +
                          std::to_string(finds[0].length) + " bytes from " +
                          hex(finds[0].offset) +
                          "): " + sha256sum(finds[0].offset, finds[0].length) +
                          "\nfind at " + hex(finds[1].offset)),
            std::string::npos)
      << text.out;
  // From a pipe, in one pass: the same report.
  ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
  expectRun(check({"--scan", "--digest", "pipe"},
                  [&] { feedFifo(path("pipe"), read("dump")); }),
            text.out, "", 1);
  // Without --digest, no digests.
  EXPECT_EQ(check({"--scan", "dump"}).out.find("sha256"), std::string::npos);
}

// The JSON scan report: the status of each find and of the run, warnings
// counted as listed, and the rejected candidates only when asked for.
TEST_F(ScanTest, JsonStatusesAndCountsFollowTheFinds) {
  // An image too big for its partition of 1 kB: a warning, still ok.
  const std::string big =
      withU32(imageOf(std::string(1000, 'x'), 3), 0xCC, 1, 0);
  std::string damaged = chain_;
  damaged[boot_.size() + 20] ^= 1;
  std::string fake = boot_.substr(0, 256);
  fake[20] ^= 1;
  struct Case {
    const char* what;
    std::string dump;
    std::vector<std::string> finds;  // the status of each
    std::string status;
    std::size_t warnings;
  };
  const std::vector<Case> cases = {
      {"a damaged chain and a sound image with a warning",
       damaged + noise(10, 17) + big + fake,
       {"corrupt", "ok"},
       "corrupt",
       1},
      {"sound finds with warnings",
       big + noise(10, 18) + big + fake,
       {"ok", "ok"},
       "ok",
       2},
      {"nothing found", noise(1000, 19) + fake, {}, "none", 0},
  };
  for (const Case& c : cases) {
    write("dump", c.dump);
    for (const bool list : {false, true}) {
      std::vector<std::string> arguments = {"--scan", "--json", "dump"};
      if (list) arguments.insert(arguments.begin() + 1, "--list-rejected");
      const ToolRun json = check(arguments);
      expectValidReport(path("."), json.out);
      const nlohmann::json document = nlohmann::json::parse(json.out);
      std::vector<std::string> statuses;
      std::size_t warnings = 0;
      const auto countWarnings = [&](const nlohmann::json& findings) {
        for (const nlohmann::json& f : findings) {
          if (f["severity"] == "warning") ++warnings;
        }
      };
      for (const nlohmann::json& find : document["found"]) {
        statuses.push_back(find["status"]);
        for (const nlohmann::json& image : find["images"]) {
          countWarnings(image["findings"]);
        }
        countWarnings(find["chain_findings"]);
      }
      EXPECT_EQ(statuses, c.finds) << c.what;
      EXPECT_EQ(document["status"], c.status) << c.what;
      EXPECT_EQ(warnings, c.warnings) << c.what;
      EXPECT_EQ(document["summary"]["warnings"], warnings) << c.what;
      EXPECT_EQ(document.contains("rejected"), list) << c.what;
      if (list) {
        ASSERT_EQ(document["rejected"].size(), 1u) << c.what;
        EXPECT_EQ(document["rejected"][0]["offset"], c.dump.size() - 256)
            << c.what;
      }
    }
  }
}

}  // namespace
}  // namespace zorv::test
