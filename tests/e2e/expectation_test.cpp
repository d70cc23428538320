// --expect-product, --expect-type and --min-version end to end: every image
// held to them in the text report and the JSON document, and --extract and
// --unpack writing nothing from a file that misses them unless forced.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli_fixture.hpp"
#include "json_check.hpp"

namespace zorv::test {
namespace {

// Stops after the colon and space so that each case can append the verdict it expects, "ok\n" or
// "corrupt\n", and then any findings.
const std::string kFirst =
    "image 1 at 0x0: type 2, version 1.2.0.0R1, product P1, 3 bytes, "
    "checksum 0x9E9D9CFF: ";
// Image 2 starts at 0x103 = 259, which is the 256-byte header of image 1 plus its 3 contents
// bytes. Findings give offsets from the start of the file, so a field at 0x20 in a header is
// reported as 0x20 for image 1 and as 0x123 for image 2. Changing the length of the first contents
// shifts every image 2 offset in these tests.
const std::string kSecond =
    "image 2 at 0x103: type 4, version 1.2.0.0B2, product P1, 5 bytes, "
    "checksum 0x399D9C9B: ";
// The names present once SetUp is done, in sorted order, because they are compared as a vector
// with what files() returns.
const std::string kFiles[] = {"a", "a.rom", "ab.rom", "b", "b.rom"};

// Both images share product P1 but differ in type and version, so a type or version option can
// fail one image and pass the other, while a product option passes or fails both.
class ExpectationTest : public CliTest {
 protected:
  void SetUp() override {
    create("a", "abc", {"-t2", "-v1.2.0.0R1", "-iP1"});
    create("b", "abcde", {"-t4", "-v1.2.0.0B2", "-iP1"});
    // The order of the operands makes "a" image 1 and "b" image 2. A failure here is fatal, so no
    // test body runs without ab.rom.
    ASSERT_EQ(run({"-c", "a.rom", "b.rom", "ab.rom"}).status, 0);
  }
  std::vector<std::string> files() const { return namesIn(path(".")); }
};

TEST_F(ExpectationTest, EachImageIsHeldToWhatIsExpectedOfIt) {
  struct Case {
    std::vector<std::string> options;
    std::string out;
  };
  const Case cases[] = {
      // Met: each field at its edge.
      {{"--expect-product", "P1", "--expect-type", "4,2", "--min-version",
        "1.2.0.0B2"},
       kFirst + "ok\n" + kSecond + "ok\n2 images, all ok\n"},
      {{"--expect-product", "P2"},
       kFirst + "corrupt\n" +
           "  corrupt: image 1, offset 0x26: ContentsVersion: product P1, "
           "expected P2 (--expect-product)\n" +
           kSecond + "corrupt\n" +
           "  corrupt: image 2, offset 0x129: ContentsVersion: product P1, "
           "expected P2 (--expect-product)\n"
           "2 images, 2 corrupt\n"},
      {{"--expect-type", "2", "--expect-type", "3,5"},
       kFirst + "ok\n" + kSecond + "corrupt\n" +
           "  corrupt: image 2, offset 0x11B: ContentsType: type 4, expected "
           "2, 3 or 5 (--expect-type)\n"
           "2 images, 1 corrupt\n"},
      // A release is newer than its beta; one number more is newer still.
      {{"--min-version", "1.2.0.0R1"},
       kFirst + "ok\n" + kSecond + "corrupt\n" +
           "  corrupt: image 2, offset 0x123: ContentsVersion: version "
           "1.2.0.0B2, expected 1.2.0.0R1 or newer (--min-version)\n"
           "2 images, 1 corrupt\n"},
      {{"--min-version", "1.2.0.1A0"},
       kFirst + "corrupt\n" +
           "  corrupt: image 1, offset 0x20: ContentsVersion: version "
           "1.2.0.0R1, expected 1.2.0.1A0 or newer (--min-version)\n" +
           kSecond + "corrupt\n" +
           "  corrupt: image 2, offset 0x123: ContentsVersion: version "
           "1.2.0.0B2, expected 1.2.0.1A0 or newer (--min-version)\n"
           "2 images, 2 corrupt\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    std::vector<std::string> args = c.options;
    args.emplace_back("ab.rom");
    // The expected exit status follows from the expected text: only a summary with "all ok" goes
    // with 0, and a miss gives 1.
    const bool met = c.out.find("all ok") != std::string::npos;
    expectRun(check(args), c.out, "", met ? 0 : 1);
  }
  // --quiet prints the misses alone.
  expectRun(check({"-q", "--expect-type", "2", "ab.rom"}),
            "  corrupt: image 2, offset 0x11B: ContentsType: type 4, expected "
            "2 (--expect-type)\n",
            "", 1);
  // An image made without -v has no version to order: it misses any
  // --min-version.
  create("c", "xyz", {"-t2"});
  // Even an all-zero minimum is missed, so an absent version is not treated as zero.
  expectRun(check({"--min-version", "0.0.0.0A0", "c.rom"}),
            "image 1 at 0x0: type 2, version none, product none, 3 bytes, "
            "checksum 0x878685FF: corrupt\n"
            "  corrupt: image 1, offset 0x20: ContentsVersion: version none, "
            "expected 0.0.0.0A0 or newer (--min-version)\n"
            "1 image, 1 corrupt\n",
            "", 1);
}

TEST_F(ExpectationTest, TheJsonDocumentHoldsTheMissesAmongTheFindings) {
  // Both images meet P1, so the type of image 2 is the only miss.
  const ToolRun json = check(
      {"--json", "--expect-type", "2", "--expect-product", "P1", "ab.rom"});
  EXPECT_EQ(json.status, 1);
  EXPECT_EQ(json.err, "");
  const TempDir scratch;
  expectValidReport(scratch.path(), json.out);
  const auto document = nlohmann::json::parse(json.out);
  EXPECT_EQ(document["status"], "corrupt");
  EXPECT_EQ(document["summary"]["corrupt"], 1);
  EXPECT_EQ(document["images"][0]["status"], "ok");
  EXPECT_EQ(document["images"][0]["findings"], nlohmann::json::array());
  EXPECT_EQ(document["images"][1]["status"], "corrupt");
  // The offset is a decimal number here: 283 is 0x11B, or 259 + 24. The expected and found types
  // are numbers too, not text.
  const nlohmann::json miss = {
      {"severity", "corrupt"}, {"check", "ContentsType"},
      {"offset", 283},         {"detail", "type 4, expected 2 (--expect-type)"},
      {"expected", 2},         {"found", 4}};
  // Comparing the whole array also proves that the met product option adds no finding.
  EXPECT_EQ(document["images"][1]["findings"], nlohmann::json::array({miss}));
}

TEST_F(ExpectationTest, ExtractAndUnpackWriteNothingFromAnImageThatMisses) {
  // Image 2 misses; image 1 alone is extracted.
  expectRun(check({"--expect-type", "2", "-x2", "ab.rom", "out"}), "",
            "  corrupt: image 2, offset 0x11B: ContentsType: type 4, expected "
            "2 (--expect-type)\n"
            "zorv-checkimage: image 2 is corrupt; nothing written (--force "
            "extracts it anyway)\n",
            1);
  // With "-" the contents take standard output, so the status line is expected on standard error.
  expectRun(check({"--min-version", "1.2.0.0B2", "-x2", "ab.rom", "-"}),
            "abcde", "image 2: 5 bytes written to '-'\n", 0);
  // Succeeds although image 2 has the wrong type, as only the image being extracted is judged.
  expectRun(check({"--expect-type", "2", "-x1", "ab.rom", "out"}),
            "image 1: 3 bytes written to 'out'\n", "", 0);
  EXPECT_EQ(read("out"), "abc");
  // The whole file misses when one image does.
  const std::string product =
      "  corrupt: image 1, offset 0x26: ContentsVersion: product P1, "
      "expected Q1 (--expect-product)\n"
      "  corrupt: image 2, offset 0x129: ContentsVersion: product P1, "
      "expected Q1 (--expect-product)\n";
  expectRun(check({"--expect-product", "Q1", "-u", "parts", "ab.rom"}), "",
            product +
                "zorv-checkimage: 'ab.rom' is corrupt; nothing written "
                "(--force unpacks it anyway)\n",
            1);
  // Only "out" from the successful run has been added, so the refused unpack did not even create
  // "parts". Appending keeps the order, as "out" sorts after "b.rom".
  std::vector<std::string> left(std::begin(kFiles), std::end(kFiles));
  left.emplace_back("out");
  EXPECT_EQ(files(), left);
  // Forced, the misses are told and the parts written.
  expectRun(
      check({"--force", "--expect-product", "Q1", "-u", "parts", "ab.rom"}),
      "image 1: 3 bytes written to 'parts/image1.bin'\n"
      "image 2: 5 bytes written to 'parts/image2.bin'\n"
      "'parts/rebuild.sh' rebuilds 'parts/ab.rom'\n",
      product, 0);
  // Force changes the status to 0 but does not silence the finding.
  expectRun(check({"-f", "--expect-type", "2", "-x2", "ab.rom", "forced"}),
            "image 2: 5 bytes written to 'forced'\n",
            "  corrupt: image 2, offset 0x11B: ContentsType: type 4, expected "
            "2 (--expect-type)\n",
            0);
}

}  // namespace
}  // namespace zorv::test
