// zorv-checkimage --scan end to end, its finds: images wherever a dump
// puts them, read from a file and from a pipe, the regions of the dump,
// padding a chain counts, remaining lengths that claim other data, and
// chains inside each other's contents.
#include "scan_fixture.hpp"

namespace zorv::test {
namespace {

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

}  // namespace
}  // namespace zorv::test
