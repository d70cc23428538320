// The rules of the chain check: which finding each check gives, failing
// alone, the warnings, the remaining lengths judged against the chain's
// one end, and the check fed by hand.
#include "chain/chain_check.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "check_helpers.hpp"
#include "fixtures.hpp"
#include "report/text_report.hpp"
#include "test_support.hpp"

namespace zorv {
namespace {

using test::chainOf;
using test::Collected;
using test::describe;
using test::Described;
using test::imageOf;
using test::verify;
using test::withU32;

// The text report of the check of `bytes`, quiet or whole.
std::string textReport(const std::string& bytes, bool quiet) {
  return test::captureText([&](TextStream& out) {
    const std::unique_ptr<CheckReport> report = makeTextCheckReport(out, quiet);
    test::FedInput input(bytes);
    const CheckResult result = checkChain(input.fd(), *report);
    report->finish(result);
  });
}

// A file that fails or warns on some checks and passes every other.
struct RuleCase {
  const char* what;
  std::string bytes;
  std::vector<Finding> findings;  // every finding, in order
  std::string lines;              // their lines in the text report
  std::string summary;            // the text report's last line
};

// The walk finds exactly the findings of the case; the text report prints
// their lines under their images and its summary after them, and quiet
// prints those lines alone.
void expectFindings(const RuleCase& c) {
  SCOPED_TRACE(c.what);
  Collected collected;
  const CheckResult result = verify(c.bytes, collected);
  EXPECT_FALSE(result.error);
  std::vector<std::string> found;
  std::string lines;
  for (const Finding& f : collected.findings) {
    found.push_back(describe(f));
    lines += findingLine(f);
  }
  std::vector<std::string> expected;
  for (const Finding& f : c.findings) expected.push_back(describe(f));
  EXPECT_EQ(found, expected);
  EXPECT_EQ(lines, c.lines);
  EXPECT_EQ(result.warnings,
            static_cast<unsigned>(std::count_if(
                c.findings.begin(), c.findings.end(), [](const Finding& f) {
                  return f.severity == Severity::Warning;
                })));
  // Quiet leaves the notes out; the whole report has each line under its
  // image.
  std::string quiet;
  for (const Finding& f : c.findings) {
    if (f.severity != Severity::Note) quiet += findingLine(f);
  }
  EXPECT_EQ(textReport(c.bytes, true), quiet);
  const std::string whole = textReport(c.bytes, false);
  for (const Finding& f : c.findings) {
    EXPECT_NE(whole.find(findingLine(f)), std::string::npos) << whole;
  }
  EXPECT_TRUE(whole.ends_with(c.summary)) << whole;
}

std::string flipped(std::string bytes, std::size_t at, char bits = 1) {
  bytes[at] = static_cast<char>(bytes[at] ^ bits);
  return bytes;
}

// Hand-corrupted copies of the a, b chain, each failing one check: image 1
// at 0, image 2 at 259 (0x103).
TEST(CheckChain, EachCheckFailsAloneWithOneExactFinding) {
  const std::string ab = test::kChainAB.bytes();
  const std::string corrupt = "2 images, 1 corrupt\n";
  const std::vector<RuleCase> cases = {
      {"header byte (RebootOption of image 2)",
       flipped(ab, 259 + 20),
       {{Severity::Corrupt, 2, 0x113, "HeaderChecksum32",
         "expected 0xE5563E71, found 0xE6563E71", 0xE5563E71, 0xE6563E71}},
       "  corrupt: image 2, offset 0x113: HeaderChecksum32: expected "
       "0xE5563E71, found 0xE6563E71\n",
       corrupt},
      {"HeaderID",
       withU32(ab, 259 + 4, 0x52, 259),
       {{Severity::Corrupt, 2, 0x103, "HeaderID",
         "expected 54415649522D3100 (\"TAVIR-1\"), found 5441564900000052"}},
       "  corrupt: image 2, offset 0x103: HeaderID: expected 54415649522D3100 "
       "(\"TAVIR-1\"), found 5441564900000052\n",
       corrupt},
      {"HeaderLength",
       withU32(ab, 259 + 12, 0x200, 259),
       {{Severity::Corrupt, 2, 0x10F, "HeaderLength", "expected 256, found 512",
         256, 512}},
       "  corrupt: image 2, offset 0x10F: HeaderLength: expected 256, found "
       "512\n",
       corrupt},
      {"ContentsFinalChecksum32",
       withU32(ab, 259 + 92, 0x12345678, 259),
       {{Severity::Corrupt, 2, 0x15F, "ContentsFinalChecksum32",
         "expected 0x399D9C9B, found 0x12345678", 0x399D9C9B, 0x12345678}},
       "  corrupt: image 2, offset 0x15F: ContentsFinalChecksum32: expected "
       "0x399D9C9B, found 0x12345678\n",
       corrupt},
      {"ContentsFinalLength",
       withU32(ab, 259 + 44, 4, 259),
       {{Severity::Corrupt, 2, 0x12F, "ContentsFinalLength",
         "expected 5, found 4", 5, 4}},
       "  corrupt: image 2, offset 0x12F: ContentsFinalLength: expected 5, "
       "found 4\n",
       corrupt},
      {"OffsetToNextHeader",
       withU32(ab, 200, 0x104, 0),
       {{Severity::Corrupt, 1, 0xC8, "OffsetToNextHeader",
         "expected 259, found 260", 259, 260}},
       "  corrupt: image 1, offset 0xC8: OffsetToNextHeader: expected 259, "
       "found 260\n",
       corrupt},
      {"truncated contents",
       ab.substr(0, ab.size() - 2),
       {{Severity::Corrupt, 2, 0x206, "contents",
         "truncated: expected 5 bytes, found 3", 5, 3}},
       "  corrupt: image 2, offset 0x206: contents: truncated: expected 5 "
       "bytes, found 3\n",
       corrupt},
      // The header checksum covers the header's last bytes too.
      {"header byte 252",
       flipped(ab, 259 + 252),
       {{Severity::Corrupt, 2, 0x113, "HeaderChecksum32",
         "expected 0xE5563E71, found 0xE6563E71", 0xE5563E71, 0xE6563E71}},
       "  corrupt: image 2, offset 0x113: HeaderChecksum32: expected "
       "0xE5563E71, found 0xE6563E71\n",
       corrupt},
      {"header byte 255",
       flipped(ab, 259 + 255),
       {{Severity::Corrupt, 2, 0x113, "HeaderChecksum32",
         "expected 0xE6563E70, found 0xE6563E71", 0xE6563E70, 0xE6563E71}},
       "  corrupt: image 2, offset 0x113: HeaderChecksum32: expected "
       "0xE6563E70, found 0xE6563E71\n",
       corrupt},
      // A flipped contents byte ("abc" becomes "arc") fails both contents
      // checksums.
      {"contents byte",
       flipped(ab, 256 + 1, 0x10),
       {{Severity::Corrupt, 1, 0x34, "ContentsChecksum32",
         "expected 0x9E8D9CFF, found 0x9E9D9CFF", 0x9E8D9CFF, 0x9E9D9CFF},
        {Severity::Corrupt, 1, 0x5C, "ContentsFinalChecksum32",
         "expected 0x9E8D9CFF, found 0x9E9D9CFF", 0x9E8D9CFF, 0x9E9D9CFF}},
       "  corrupt: image 1, offset 0x34: ContentsChecksum32: expected "
       "0x9E8D9CFF, found 0x9E9D9CFF\n"
       "  corrupt: image 1, offset 0x5C: ContentsFinalChecksum32: expected "
       "0x9E8D9CFF, found 0x9E9D9CFF\n",
       corrupt},
  };
  for (const RuleCase& c : cases) expectFindings(c);
}

// An image larger than its ImagePartitionSizeKBytes, and bytes after the
// last image that are not all 0xFF or all 0x00, are warnings: the image
// stays ok.
TEST(CheckChain, PartitionOverflowAndNonPaddingTailAreWarningsNotCorruption) {
  // Type 3 in a partition of 1 kB (ImagePartitionSizeKBytes at 0xCC): 768
  // bytes of contents fill it exactly.
  const std::string fits =
      withU32(imageOf(std::string(768, 'x'), 3), 0xCC, 1, 0);
  const std::string big =
      withU32(imageOf(std::string(1000, 'x'), 3), 0xCC, 1, 0);
  const std::string ok = "1 image, all ok\n";
  const Finding mixedTail = {Severity::Warning, 0, 0x400, "trailing bytes",
                             "3 bytes after the last image that are not "
                             "padding"};
  const std::string mixedLine =
      "  warning: offset 0x400: trailing bytes: 3 bytes after the last image "
      "that are not padding\n";
  const std::vector<RuleCase> cases = {
      {"too big, with a tail",
       big + "junk",
       {{Severity::Warning, 1, 0xCC, "ImagePartitionSizeKBytes",
         "the image of 1256 bytes does not fit the partition of 1 kB (1024 "
         "bytes)"},
        {Severity::Warning, 0, 0x4E8, "trailing bytes",
         "4 bytes after the last image that are not padding"}},
       "  warning: image 1, offset 0xCC: ImagePartitionSizeKBytes: the image "
       "of 1256 bytes does not fit the partition of 1 kB (1024 bytes)\n"
       "  warning: offset 0x4E8: trailing bytes: 4 bytes after the last "
       "image that are not padding\n",
       ok},
      {"fits exactly", fits, {}, "", ok},
      // Padding bytes mixed with each other or with anything else are no
      // padding.
      {"0xFF and 0x00",
       fits + std::string("\xFF\xFF\x00", 3),
       {mixedTail},
       mixedLine,
       ok},
      {"0x00 and other",
       fits + std::string("\x00\x00x", 3),
       {mixedTail},
       mixedLine,
       ok},
  };
  for (const RuleCase& c : cases) expectFindings(c);
}

// Every header's ChainedImageLengthRemaining is judged against the chain's
// one end: where the last image ends, or past it as far as the first header
// claims when the bytes there are padding. One wrong field marks one image.
// The a, b chain ends at 520 (0x208), the a, b, a chain at 779 (0x30B);
// the field is at 0xD0 in image 1 and 0x1D3 in image 2.
TEST(CheckChain, RemainingLengthsAreJudgedAgainstTheChainsOneEnd) {
  const std::string ab = test::kChainAB.bytes();
  const std::string aba = test::kChainABA.bytes();
  const std::string ff(300, '\xFF');
  const auto remaining = [](const std::string& bytes, std::size_t header,
                            std::uint32_t value) {
    return withU32(bytes, header + 208, value, header);
  };
  const std::vector<RuleCase> cases = {
      {"0 in the first header of two",
       remaining(ab, 0, 0),
       {{Severity::Corrupt, 1, 0xD0, "ChainedImageLengthRemaining",
         "expected 520, found 0", 520, 0}},
       "  corrupt: image 1, offset 0xD0: ChainedImageLengthRemaining: "
       "expected 520, found 0\n",
       "2 images, 1 corrupt\n"},
      {"wrong in the middle header only",
       remaining(aba, 259, 521),
       {{Severity::Corrupt, 2, 0x1D3, "ChainedImageLengthRemaining",
         "expected 520, found 521", 520, 521}},
       "  corrupt: image 2, offset 0x1D3: ChainedImageLengthRemaining: "
       "expected 520, found 521\n",
       "3 images, 1 corrupt\n"},
      {"wrong in the first header only",
       remaining(aba, 0, 780),
       {{Severity::Corrupt, 1, 0xD0, "ChainedImageLengthRemaining",
         "expected 779, found 780", 779, 780}},
       "  corrupt: image 1, offset 0xD0: ChainedImageLengthRemaining: "
       "expected 779, found 780\n",
       "3 images, 1 corrupt\n"},
      // Combine mode counts the padding of its last input; more padding
      // after the chain, as flash read back holds, is a note.
      {"counting padding, with more after it",
       remaining(remaining(aba, 0, 779 + 300), 259, 520 + 300) + ff + ff,
       {{Severity::Note, 0, 0x30B, "trailing bytes",
         "600 bytes of 0xFF flash padding after the last image"}},
       "  note: offset 0x30B: trailing bytes: 600 bytes of 0xFF flash "
       "padding after the last image\n",
       "3 images, all ok\n"},
      {"counting 4 bytes that are not padding",
       remaining(ab, 0, 524) + "junk",
       {{Severity::Corrupt, 1, 0xD0, "ChainedImageLengthRemaining",
         "expected 520, found 524", 520, 524},
        {Severity::Warning, 0, 0x208, "trailing bytes",
         "4 bytes after the last image that are not padding"}},
       "  corrupt: image 1, offset 0xD0: ChainedImageLengthRemaining: "
       "expected 520, found 524\n"
       "  warning: offset 0x208: trailing bytes: 4 bytes after the last "
       "image that are not padding\n",
       "2 images, 1 corrupt\n"},
      // What follows the counted padding is judged by itself alone.
      {"counting 0x00 padding, with 0xFF after it",
       remaining(ab, 0, 520 + 300) + std::string(300, '\0') + ff,
       {{Severity::Note, 0, 0x334, "trailing bytes",
         "300 bytes of 0xFF flash padding after the chain"}},
       "  note: offset 0x334: trailing bytes: 300 bytes of 0xFF flash "
       "padding after the chain\n",
       "2 images, all ok\n"},
      {"counting padding the file does not hold",
       remaining(ab, 0, 520 + 301) + ff,
       {{Severity::Corrupt, 1, 0xD0, "ChainedImageLengthRemaining",
         "expected 520, found 821", 520, 821},
        {Severity::Note, 0, 0x208, "trailing bytes",
         "300 bytes of 0xFF flash padding after the last image"}},
       "  corrupt: image 1, offset 0xD0: ChainedImageLengthRemaining: "
       "expected 520, found 821\n"
       "  note: offset 0x208: trailing bytes: 300 bytes of 0xFF flash "
       "padding after the last image\n",
       "2 images, 1 corrupt\n"},
      {"counting padding, with bytes that are not after it",
       remaining(ab, 0, 520 + 300) + ff + "junk",
       {{Severity::Warning, 0, 0x334, "trailing bytes",
         "4 bytes after the last image that are not padding"}},
       "  warning: offset 0x334: trailing bytes: 4 bytes after the last "
       "image that are not padding\n",
       "2 images, all ok\n"},
  };
  for (const RuleCase& c : cases) expectFindings(c);
}

// A chain that breaks off has no end to judge remaining lengths against:
// bytes where the next header should be are not taken for one.
TEST(CheckChain, AChainThatBreaksOffHasNoRemainingLengthJudged) {
  const std::string aba = test::kChainABA.bytes();
  const std::vector<std::string> broken = {
      aba.substr(0, 520) + std::string(256, 'x'),  // no header where one is
      aba.substr(0, 520 + 100),                    // a header cut short
      aba.substr(0, 520 + 257),                    // contents cut short
  };
  for (const std::string& bytes : broken) {
    Collected collected;
    const CheckResult result = verify(bytes, collected);
    EXPECT_EQ(result.images, 3u);
    EXPECT_EQ(result.corrupt, 1u);
    for (const Finding& f : collected.findings) {
      EXPECT_EQ(f.image, 3u) << describe(f);
      EXPECT_NE(f.check, "ChainedImageLengthRemaining") << describe(f);
    }
  }
}

// A chain longer than the images held back in memory: every remaining
// length waits for the chain's end and is judged against it, the first
// header's claim included, wherever in the chain the wrong field is and
// wherever it says the chain ends.
TEST(CheckChain, ALongChainHasEveryRemainingLengthJudgedAgainstItsEnd) {
  constexpr std::size_t kImages = HeldImages::HELD_IN_MEMORY + 10;
  std::vector<std::string> images;
  for (std::size_t n = 0; n < kImages; ++n) {
    images.push_back(imageOf(std::string(n % 7, 'x'), 2));
  }
  const std::string chain = chainOf(images);
  std::vector<std::size_t> starts = {0};  // of each image, and the end
  for (const std::string& image : images) {
    starts.push_back(starts.back() + image.size());
  }
  struct Case {
    std::string what;
    std::string bytes;
    std::vector<std::string> findings;
  };
  const auto wrongAt = [&](std::size_t n, std::size_t found) {
    const std::size_t at = starts[n - 1];
    const std::string right = std::to_string(chain.size() - at);
    const std::string wrong = std::to_string(found);
    return Case{
        "image " + std::to_string(n) + " claims " + wrong,
        withU32(chain, at + 208, static_cast<std::uint32_t>(found), at),
        {"corrupt, image " + std::to_string(n) + ", offset " +
         std::to_string(at + 208) + ", ChainedImageLengthRemaining: expected " +
         right + ", found " + wrong + " (expected " + right + ", found " +
         wrong + ")"}};
  };
  std::vector<Case> cases = {{"sound", chain, {}}};
  // The first header says the chain ends after image k, every k.
  for (std::size_t k = 1; k < kImages; ++k)
    cases.push_back(wrongAt(1, starts[k]));
  // One image past the first few claims a byte too many, or too few.
  for (const std::size_t n : {5u, 40u, 65u, 66u, 73u}) {
    cases.push_back(wrongAt(n, chain.size() - starts[n - 1] + 1));
    cases.push_back(wrongAt(n, chain.size() - starts[n - 1] - 1));
  }
  // Every header counts 8 bytes of padding that are not one fill byte:
  // every linked image is wrong the same way.
  Case counted{
      "counted padding that is not padding", chain + "\xFF\xFFjunk!!", {}};
  for (std::size_t n = 1; n < kImages; ++n) {
    const std::size_t at = starts[n - 1];
    const std::size_t right = chain.size() - at;
    counted.bytes = withU32(counted.bytes, at + 208,
                            static_cast<std::uint32_t>(right + 8), at);
    counted.findings.push_back(
        "corrupt, image " + std::to_string(n) + ", offset " +
        std::to_string(at + 208) + ", ChainedImageLengthRemaining: expected " +
        std::to_string(right) + ", found " + std::to_string(right + 8) +
        " (expected " + std::to_string(right) + ", found " +
        std::to_string(right + 8) + ")");
  }
  counted.findings.push_back(
      "warning, image 0, offset " + std::to_string(chain.size()) +
      ", trailing bytes: 8 bytes after the last image "
      "that are not padding (expected none, found none)");
  cases.push_back(counted);
  for (const Case& c : cases) {
    Collected collected;
    const CheckResult result = verify(c.bytes, collected, 1000);
    EXPECT_EQ(result.images, images.size()) << c.what;
    std::vector<std::string> found;
    for (const Finding& f : collected.findings) found.push_back(describe(f));
    EXPECT_EQ(found, c.findings) << c.what;
  }
}

TEST(ChainCheck, PassesOverAllButTheLastByteOfContentsBeforeTheFirstChecked) {
  const std::string chain =
      chainOf({imageOf("0123456789", 2), imageOf("x", 3)});
  Described described;
  CheckOptions options;
  options.firstImage = 2;
  ChainCheck check(described, 0, options);
  EXPECT_EQ(check.skippable(), 0u);
  check.feed(reinterpret_cast<const std::uint8_t*>(chain.data()), 256);
  EXPECT_EQ(check.skippable(), 9u);
  EXPECT_EQ(check.nextHeaderAt(), 266u);
  check.skip(9);
  EXPECT_EQ(check.skippable(), 0u);
  check.feed(reinterpret_cast<const std::uint8_t*>(chain.data()) + 265,
             chain.size() - 265);
  check.finish();
  ASSERT_EQ(described.images.size(), 1u);
  EXPECT_EQ(described.images[0].substr(0, 6), "2@266 ");
}

}  // namespace
}  // namespace zorv
