// zorv-checkimage --scan end to end: dumps built from the sample images,
// with finds where a dump puts them, read from a file and from a pipe.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>

#include "checkimage/carver.hpp"
#include "cli_fixture.hpp"
#include "image/header_text.hpp"
#include "io/spool.hpp"
#include "json_check.hpp"

namespace zorv::test {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

class ScanTest : public CliTest {
 protected:
  void SetUp() override {
    for (const char* name :
         {"sample-u-boot.bin", "sample-kelo-uImage", "sample-rootfs.ubifs"}) {
      write(name, readFile(std::string(ZORV_SOURCE_DIR "/examples/") + name));
    }
    ASSERT_EQ(
        run({"-t2", "sample-u-boot.bin", "-v1.0.0.0R1", "-iP1", "-r0x23f00000"})
            .status,
        0);
    ASSERT_EQ(
        run({"-t4", "sample-kelo-uImage", "-r0x22000000", "-pimg64"}).status,
        0);
    ASSERT_EQ(run({"-t10", "sample-rootfs.ubifs"}).status, 0);
    ASSERT_EQ(run({"-c", "sample-u-boot.rom", "sample-kelo-uImage.rom",
                   "sample-rootfs.ubifs.rom", "chain.rom"})
                  .status,
              0);
    boot_ = read("sample-u-boot.rom");
    kernel_ = read("sample-kelo-uImage.rom");
    chain_ = read("chain.rom");
  }

  // Deterministic noise without a HeaderID in it.
  static std::string noise(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random() % 251);
    return bytes;
  }

  std::string boot_, kernel_, chain_;
};

std::string hex(std::uint64_t value) {
  char text[32];
  (void)std::snprintf(text, sizeof text, "0x%llX",
                      static_cast<unsigned long long>(value));
  return text;
}

// Why the HeaderID at `at` of `dump` is a rejected candidate, as the scan
// says it, its header checksum taken afresh.
std::string rejection(const std::string& dump, std::size_t at) {
  if (at + 256 > dump.size()) {
    return "header: the input ends before the whole header";
  }
  ImageHeader header;
  std::copy_n(dump.begin() + static_cast<std::ptrdiff_t>(at), 256,
              header.data());
  const std::uint32_t found = header.get(U32Field::HeaderChecksum32);
  header.updateHeaderChecksum();
  return "HeaderChecksum32: expected " +
         hex32(header.get(U32Field::HeaderChecksum32)) + ", found " +
         hex32(found);
}

// The finds a text report names: "0x1388 ok", one per find line.
std::vector<std::string> findLines(const std::string& report) {
  std::vector<std::string> finds;
  std::size_t from = 0;
  while ((from = report.find("find at ", from)) != std::string::npos) {
    if (from != 0 && report[from - 1] != '\n') {
      ++from;
      continue;
    }
    const std::size_t end = report.find('\n', from);
    std::string line = report.substr(from + 8, end - from - 8);
    line.erase(line.find(':'), 1);
    finds.push_back(line);
    from = end;
  }
  return finds;
}

TEST_F(ScanTest, ImagesAreFoundWhereverADumpPutsThem) {
  std::string damaged = chain_;
  damaged[boot_.size() + 20] ^= 1;  // RebootOption of the second header
  std::string inner = kernel_;      // the boot image inside its contents
  inner.replace(256 + 100, boot_.size(), boot_);
  ImageHeader outer;
  std::memcpy(outer.data(), inner.data(), 256);
  const std::string innerContents = inner.substr(256);
  outer.set(U32Field::ContentsChecksum32,
            imageChecksum32(innerContents.data(),
                            static_cast<std::int32_t>(innerContents.size())));
  outer.set(U32Field::ContentsFinalChecksum32,
            outer.get(U32Field::ContentsChecksum32));
  outer.updateHeaderChecksum();
  inner.replace(0, 256, headerBytes(outer));
  std::string fake = boot_.substr(0, 256);
  fake[20] ^= 1;  // a HeaderID whose header checksum fails

  struct Case {
    const char* what;
    std::string dump;
    std::vector<std::string> finds;  // "OFFSET verdict"
    std::string summary;
    int status;
  };
  const std::size_t boundary = kMiB - 3;  // HeaderID across the first read
  const std::vector<Case> cases = {
      {"odd offsets",
       noise(1001, 1) + boot_ + noise(333, 2) + kernel_,
       {"0x3E9 ok", hex(1001 + boot_.size() + 333) + " ok"},
       "2 finds, 2 images, 0 corrupt, 0 rejected candidates\n",
       0},
      {"a read boundary",
       noise(boundary, 3) + boot_ + noise(10, 4),
       {hex(boundary) + " ok"},
       "1 find, 1 image, 0 corrupt, 0 rejected candidates\n",
       0},
      {"a header 255 bytes before a read boundary",
       noise(kMiB - 255, 13) + boot_ + noise(10, 14),
       {hex(kMiB - 255) + " ok"},
       "1 find, 1 image, 0 corrupt, 0 rejected candidates\n",
       0},
      {"a header end at a read boundary",
       noise(kMiB - 256, 5) + boot_ + noise(10, 6),
       {hex(kMiB - 256) + " ok"},
       "1 find, 1 image, 0 corrupt, 0 rejected candidates\n",
       0},
      {"back to back",
       boot_ + kernel_ + boot_,
       {"0x0 ok", hex(boot_.size()) + " ok",
        hex(boot_.size() + kernel_.size()) + " ok"},
       "3 finds, 3 images, 0 corrupt, 0 rejected candidates\n",
       0},
      {"a chain",
       noise(4096, 7) + chain_ + std::string(5000, '\xFF'),
       {"0x1000 ok"},
       "1 find, 3 images, 0 corrupt, 0 rejected candidates\n",
       0},
      {"a chain whose second header is damaged",
       damaged,
       {"0x0 corrupt"},
       "1 find, 3 images, 1 corrupt, 0 rejected candidates\n",
       1},
      {"an image inside another's contents",
       noise(64, 8) + inner,
       {"0x40 ok", hex(64 + 256 + 100) + " ok"},
       "2 finds, 2 images, 0 corrupt, 0 rejected candidates\n",
       0},
      {"a fake HeaderID",
       noise(50, 9) + fake + noise(50, 10),
       {},
       "0 finds, 0 images, 0 corrupt, 1 rejected candidate\n",
       1},
      {"a HeaderID cut by the end",
       noise(50, 11) + boot_.substr(0, 100),
       {},
       "0 finds, 0 images, 0 corrupt, 1 rejected candidate\n",
       1},
      {"noise only",
       noise(3 * kMiB, 12),
       {},
       "0 finds, 0 images, 0 corrupt, 0 rejected candidates\n",
       1},
      {"an empty file",
       "",
       {},
       "0 finds, 0 images, 0 corrupt, 0 rejected candidates\n",
       1},
  };
  ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
  for (const Case& c : cases) {
    write("dump", c.dump);
    const ToolRun scanned = check({"--scan", "dump"});
    EXPECT_EQ(scanned.status, c.status) << c.what;
    EXPECT_EQ(scanned.err, "") << c.what;
    EXPECT_EQ(findLines(scanned.out), c.finds) << c.what << "\n" << scanned.out;
    ASSERT_GE(scanned.out.size(), c.summary.size());
    EXPECT_EQ(scanned.out.substr(scanned.out.size() - c.summary.size()),
              c.summary)
        << c.what;
    // The same through a pipe, and as JSON.
    const ToolRun piped =
        check({"--scan", "pipe"}, [&] { feedFifo(path("pipe"), c.dump); });
    EXPECT_EQ(piped.out, scanned.out) << c.what;
    EXPECT_EQ(piped.status, c.status) << c.what;
    const ToolRun json = check({"--scan", "--json", "dump"});
    EXPECT_EQ(json.status, c.status) << c.what;
    expectValidReport(path("."), json.out);
    const nlohmann::json document = nlohmann::json::parse(json.out);
    EXPECT_EQ(document["found"].size(), c.finds.size()) << c.what;
    // The regions follow one another from 0 to the dump's end.
    std::uint64_t at = 0;
    for (const auto& region : document["regions"]) {
      EXPECT_EQ(region["offset"], at) << c.what;
      at += region["length"].get<std::uint64_t>();
    }
    EXPECT_EQ(at, c.dump.size()) << c.what;
  }
}

// The regions of a dump: zeros, a chain, erased flash, data with a chain
// in it that holds another (no region of its own), and the same from a
// pipe; runs of 0xFF shorter than a page are data.
TEST_F(ScanTest, RegionsDescribeTheWholeDump) {
  std::string inner = kernel_;
  inner.replace(256 + 100, boot_.size(), boot_);  // a find inside, corrupt
  const std::string dump = std::string(4096, '\0') + chain_ +
                           std::string(8192, '\xFF') + noise(100, 1) +
                           std::string(100, '\xFF') + inner + noise(7, 2);
  write("dump", dump);
  const std::uint64_t chainAt = 4096;
  const std::uint64_t erasedAt = chainAt + chain_.size();
  const std::uint64_t dataAt = erasedAt + 8192;
  const std::uint64_t innerAt = dataAt + 200;
  const std::string regions =
      "region at 0x0: 0x1000 bytes of zeros (0x00)\n"
      "region at 0x1000: " +
      hex(chain_.size()) +
      " bytes, the chain found there\n"
      "region at " +
      hex(erasedAt) +
      ": 0x2000 bytes of erased flash (0xFF)\n"
      "region at " +
      hex(dataAt) +
      ": 0xC8 bytes of other data\n"
      "region at " +
      hex(innerAt) + ": " + hex(inner.size()) +
      " bytes, the chain found there\n"
      "region at " +
      hex(innerAt + inner.size()) + ": 0x7 bytes of other data\n";
  const ToolRun scanned = check({"--scan", "dump"});
  EXPECT_EQ(findLines(scanned.out),
            (std::vector<std::string>{"0x1000 ok", hex(innerAt) + " corrupt",
                                      hex(innerAt + 356) + " ok"}));
  const std::size_t from = scanned.out.find("region at ");
  ASSERT_NE(from, std::string::npos);
  EXPECT_EQ(scanned.out.substr(from),
            regions + "3 finds, 5 images, 1 corrupt, 0 rejected candidates\n");
  ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
  EXPECT_EQ(
      check({"--scan", "pipe"}, [&] { feedFifo(path("pipe"), dump); }).out,
      scanned.out);
  const ToolRun json = check({"--scan", "--json", "dump"});
  expectValidReport(path("."), json.out);
  const auto document = nlohmann::json::parse(json.out);
  ASSERT_EQ(document["regions"].size(), 6u);
  EXPECT_EQ(document["regions"][2],
            (nlohmann::json{
                {"kind", "erased"}, {"length", 8192}, {"offset", erasedAt}}));
}

// A find's chain is reported as the check reports a file; the text of the
// damaged header's finding, and the rejected candidates when asked for.
TEST_F(ScanTest, ReportsChainsAndListsRejectedCandidates) {
  std::string fake = boot_.substr(0, 256);
  fake[20] ^= 1;
  write("dump", std::string(16, '\xFF') + boot_ + fake);
  expectRun(check({"--scan", "--list-rejected", "dump"}),
            "find at 0x10: ok\n"
            "  image 1 at 0x10: type 2, version 1.0.0.0R1, product P1, 8048 "
            "bytes, checksum 0x043B8021: ok\n"
            "rejected candidate at 0x2080: HeaderChecksum32: expected "
            "0xD928E860, found 0xDA28E860\n"
            "region at 0x0: 0x10 bytes of other data\n"
            "region at 0x10: 0x2070 bytes, the chain found there\n"
            "region at 0x2080: 0x100 bytes of other data\n"
            "1 find, 1 image, 0 corrupt, 1 rejected candidate\n",
            "", 0);
  const ToolRun json = check({"--scan", "--json", "--list-rejected", "dump"});
  expectValidReport(path("."), json.out);
  const nlohmann::json document = nlohmann::json::parse(json.out);
  EXPECT_EQ(document["rejected"][0]["offset"], 0x2080);
  EXPECT_EQ(document["found"][0]["images"][0]["header"]["ContentsLength"],
            8048);
  EXPECT_EQ(document["summary"]["rejected_candidates"], 1);

  const std::string tryHelp =
      "Try 'zorv-checkimage --help' for more information.\n";
  expectRun(check({"--scan", "-q", "dump"}), "",
            "zorv-checkimage: --scan goes with --json, --list-rejected, "
            "--digest, --map and --carve only\n" +
                tryHelp,
            2);
  expectRun(check({"--list-rejected", "dump"}), "",
            "zorv-checkimage: --list-rejected goes with --scan\n" + tryHelp, 2);
  expectRun(check({"--scan"}), "",
            "zorv-checkimage: missing file operand\n" + tryHelp, 2);
  expectRun(check({"--scan", "dump", "dump"}), "",
            "zorv-checkimage: too many operands\n" + tryHelp, 2);
  expectRun(check({"--scan", "missing"}), "",
            "zorv-checkimage: cannot open 'missing': No such file or "
            "directory\n",
            2);
}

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

// Flash padding that a found chain's remaining lengths count is judged
// with the chain: a note after its last image, in both reports.
TEST_F(ScanTest, PaddingCountedByAChainIsItsOwn) {
  write("a.rom", kAbcNoOptions.bytes());
  write("last.rom", kAbcdeType4.bytes() + std::string(4, '\xFF'));
  ASSERT_EQ(run({"-c", "a.rom", "last.rom", "chain.rom"}).status, 0);
  write("dump", std::string(100, '\0') + read("chain.rom") + "tail");
  expectRun(check({"--scan", "dump"}),
            "find at 0x64: ok\n"
            "  image 1 at 0x64: type 2, version none, product none, 3 bytes, "
            "checksum 0x9E9D9CFF: ok\n"
            "  image 2 at 0x167: type 4, version none, product none, 5 bytes, "
            "checksum 0x399D9C9B: ok\n"
            "    note: offset 0x26C: trailing bytes: 4 bytes of 0xFF flash "
            "padding after the last image\n"
            "region at 0x0: 0x64 bytes of other data\n"
            "region at 0x64: 0x20C bytes, the chain found there\n"
            "region at 0x270: 0x4 bytes of other data\n"
            "1 find, 2 images, 0 corrupt, 0 rejected candidates\n",
            "", 0);
  const ToolRun json = check({"--scan", "--json", "dump"});
  expectValidReport(path("."), json.out);
  const nlohmann::json found = nlohmann::json::parse(json.out)["found"][0];
  ASSERT_EQ(found["chain_findings"].size(), 1u);
  EXPECT_EQ(found["chain_findings"][0]["offset"], 0x26C);
  EXPECT_EQ(found["chain_findings"][0]["severity"], "note");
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

// A chain whose remaining lengths reach past its last image into bytes
// that are not padding: the first header is wrong, and the bytes after the
// chain are other data of the dump.
TEST_F(ScanTest, RemainingLengthsPastTheChainIntoOtherDataAreCorrupt) {
  const std::string chain =
      withU32(kChainAB.bytes(), 208, kChainAB.bytes().size() + 4, 0);
  write("dump", noise(64, 15) + chain + "junk" + noise(64, 16));
  const ToolRun scanned = check({"--scan", "dump"});
  EXPECT_EQ(scanned.status, 1);
  EXPECT_EQ(findLines(scanned.out), std::vector<std::string>{"0x40 corrupt"});
  EXPECT_NE(scanned.out.find("    corrupt: image 1, offset 0x110: "
                             "ChainedImageLengthRemaining: expected 520, "
                             "found 524\n"),
            std::string::npos)
      << scanned.out;
  EXPECT_EQ(scanned.out.find("trailing bytes"), std::string::npos)
      << scanned.out;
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

// A dump of sound headers, each inside the contents of those before it:
// SCAN_CHAINS_AT_ONCE of them are checked, the rest rejected as not
// checked, so that the scan stays linear in the dump's size.
TEST_F(ScanTest, HeadersInsideEachOthersContentsAreCheckedSixteenAtATime) {
  const std::string header =
      withU32(withU32(imageOf("", 2), 40, 0xFFFFFF00), 44, 0xFFFFFF00, 0)
          .substr(0, 256);
  std::string dump;
  for (int i = 0; i < 64; ++i) dump += header;
  write("dump", dump);
  const ToolRun scanned = check({"--scan", "--list-rejected", "dump"});
  EXPECT_EQ(scanned.status, 1);
  std::vector<std::string> finds;
  for (int i = 0; i < 16; ++i)
    finds.push_back(hex(std::uint64_t{256} * i) + " corrupt");
  EXPECT_EQ(findLines(scanned.out), finds);
  EXPECT_NE(scanned.out.find("rejected candidate at 0x1000: not checked: 16 "
                             "chains are being checked at once\n"),
            std::string::npos)
      << scanned.out;
  EXPECT_TRUE(scanned.out.ends_with(
      "16 finds, 16 images, 16 corrupt, 48 rejected candidates\n"))
      << scanned.out;
}

// HeaderIDs at every distance from the one before, a whole number of words
// or not, overlapping its header or not, in noise: each one's checksum is
// the one its own 256 bytes give, read from a file and from a pipe.
TEST_F(ScanTest, EachCandidatesChecksumIsItsOwnWhateverTheOnesBefore) {
  const std::string id(reinterpret_cast<const char*>(IMAGE_HEADER_ID.data()),
                       IMAGE_HEADER_ID.size());
  std::mt19937 random(2412);
  std::string dump = noise(3, 1);
  for (int i = 0; i < 3000; ++i) {
    dump += id;
    const std::size_t gap = i % 3 == 0 ? 4 * (random() % 70) : random() % 300;
    dump += noise(gap, static_cast<unsigned>(i));
  }
  write("dump", dump);
  std::string expected;
  std::uint64_t count = 0;
  for (std::size_t at = 0; (at = dump.find(id, at)) != std::string::npos;
       ++at, ++count) {
    expected +=
        "rejected candidate at " + hex(at) + ": " + rejection(dump, at) + "\n";
  }
  expected += "region at 0x0: " + hex(dump.size()) + " bytes of other data\n";
  expected += "0 finds, 0 images, 0 corrupt, " + std::to_string(count) +
              " rejected candidates\n";
  expectRun(check({"--scan", "--list-rejected", "dump"}), expected, "", 1);
  ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
  expectRun(check({"--scan", "--list-rejected", "pipe"},
                  [&] { feedFifo(path("pipe"), dump); }),
            expected, "", 1);
}

// Rejected candidates listed by the thousand: those behind a find whose
// chain is still being checked, and every one of the JSON document, wait in
// a spool in TMPDIR; they come out in file order, the document as the JSON
// library writes it. A TMPDIR that cannot take the spool fails the run,
// status 2, with no document; the scan without the list needs none.
TEST_F(ScanTest, ThousandsOfRejectedCandidatesWaitInATemporaryFile) {
  const std::string id(reinterpret_cast<const char*>(IMAGE_HEADER_ID.data()),
                       IMAGE_HEADER_ID.size());
  std::string ids;
  for (int i = 0; i < 8000; ++i) ids += id;
  const std::string image = imageOf(ids, 2);
  const std::string dump = ids.substr(0, 32) + image + ids.substr(0, 32);
  write("dump", dump);

  std::string text;
  nlohmann::ordered_json rejected = nlohmann::ordered_json::array();
  std::uint64_t count = 0;
  for (std::size_t at = 0; (at = dump.find(id, at)) != std::string::npos;
       at += 8) {
    if (at == 32) {
      text +=
          "find at 0x20: ok\n  image 1 at 0x20: type 2, version none, "
          "product none, 64000 bytes, checksum " +
          hex32(imageChecksum32(ids.data(), 64000)) + ": ok\n";
      continue;
    }
    const std::string detail = rejection(dump, at);
    text += "rejected candidate at " + hex(at) + ": " + detail + "\n";
    rejected.push_back({{"offset", at}, {"detail", detail}});
    ++count;
  }
  ASSERT_GT(count * 17, 2 * SPOOL_MEMORY_BYTES);
  const std::string summary =
      "region at 0x0: 0x20 bytes of other data\n"
      "region at 0x20: " +
      hex(image.size()) +
      " bytes, the chain found there\n"
      "region at " +
      hex(32 + image.size()) +
      ": 0x20 bytes of other data\n"
      "1 find, 1 image, 0 corrupt, " +
      std::to_string(count) + " rejected candidates\n";
  expectRun(check({"--scan", "--list-rejected", "dump"}), text + summary, "",
            0);
  const ToolRun json = check({"--scan", "--json", "--list-rejected", "dump"});
  EXPECT_EQ(json.status, 0);
  const auto document = nlohmann::ordered_json::parse(json.out);
  EXPECT_TRUE(document["rejected"] == rejected);
  EXPECT_TRUE(json.out == document.dump(2) + "\n");

  const std::string spoolFailed =
      "zorv-checkimage: cannot spool the rejected candidates of 'dump': No "
      "such file or directory\n";
  RunOptions missing;
  missing.environment = {"TMPDIR=" + path("missing")};
  const ToolRun noList =
      start(ZORV_CHECKIMAGE_PATH, {"--scan", "--json", "dump"}, missing);
  const ToolRun listed = start(ZORV_CHECKIMAGE_PATH,
                               {"--scan", "--list-rejected", "dump"}, missing);
  const ToolRun jsonListed =
      start(ZORV_CHECKIMAGE_PATH,
            {"--scan", "--json", "--list-rejected", "dump"}, missing);
  EXPECT_EQ(noList.status, 0);
  EXPECT_TRUE(noList.out == check({"--scan", "--json", "dump"}).out);
  // The lines before the find; the spool of the candidates behind it fails
  // once they fill its memory.
  expectRun(listed, text.substr(0, text.find("find at")), spoolFailed, 2);
  expectRun(jsonListed, "", spoolFailed, 2);
}

}  // namespace
}  // namespace zorv::test
