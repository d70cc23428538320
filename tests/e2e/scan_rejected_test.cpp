// zorv-checkimage --scan end to end, its rejected candidates: listed
// among the finds, each with the checksum of its own header, and listed by
// the thousand through the spool; the scan's misuses.
#include "io/spool.hpp"
#include "scan_fixture.hpp"

namespace zorv::test {
namespace {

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
      "zorv-checkimage: cannot spool the scan of 'dump': No "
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
