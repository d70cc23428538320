/*
 * Builds chains of images in memory, has them walked as streams, and compares what the walk tells
 * its listeners with what the bytes were made to hold. Listeners defined here gather images,
 * findings and contents, either as data or as text. Most tests run checkChain over a scripted
 * stream, which can deliver small pieces or fail a chosen read, or over a temporary file, which
 * can be positioned. The last test drives ChainCheck by hand instead, where the caller must skip
 * and feed bytes in step with the position the check has reached.
 */
#include "chain/check_stream.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "fixtures.hpp"
#include "makeimage/makeimage.hpp"
#include "test_support.hpp"

namespace zorv {
namespace {

using test::headerBytes;
using test::imageOf;
using test::openScripted;
using test::StreamScript;

// Findings on the images and the one on the chain's end go into the same list, so an empty list
// means that neither had any. The contents of successive images are joined with no mark between
// them.
struct Collected : ChainListener {
  std::vector<ImageSummary> images;
  std::vector<Finding> findings;
  std::string bytes;
  void image(const ImageSummary& s, const std::vector<Finding>& f) override {
    images.push_back(s);
    findings.insert(findings.end(), f.begin(), f.end());
  }
  void end(const ChainEnd& end) override {
    if (end.finding) findings.push_back(*end.finding);
  }
  void contents(unsigned, const std::uint8_t* data, std::size_t size) override {
    bytes.append(reinterpret_cast<const char*>(data), size);
  }
};

// Appends to `out` without clearing it, so each call needs a fresh Collected. The default chunk is
// the largest size_t, which leaves the reads unlimited in practice.
CheckResult verify(const std::string& bytes, Collected& out,
                   std::size_t readChunk = static_cast<std::size_t>(-1)) {
  StreamScript script;
  script.data = bytes;
  script.readChunk = readChunk;
  std::FILE* file = openScripted(script, "r", true);
  const CheckResult result = checkChain(file, out);
  (void)std::fclose(file);
  return result;
}

TEST(VerifyImageChain, AGoodChainReadInSmallPiecesHasNoFindings) {
  // Contents over several copy chunks, delivered a few bytes at a time.
  std::string big(200000, '\0');
  // 7 is odd, so the low byte of i * 7 runs through all 256 values before it repeats; i = 37 gives
  // 259, stored as 3.
  for (std::size_t i = 0; i < big.size(); ++i)
    big[i] = static_cast<char>(i * 7);
  const std::string a = imageOf(big, 2);
  const test::KnownImage& b = test::kAbcdeType4;
  std::string chain = a + b.bytes();
  ImageHeader first;
  std::copy_n(chain.begin(), 256, reinterpret_cast<char*>(first.data()));
  first.set(U32Field::OffsetToNextHeader, static_cast<std::uint32_t>(a.size()));
  // The length remaining counts from the start of this header, so for the first image it is the
  // size of the whole chain.
  first.set(U32Field::ChainedImageLengthRemaining,
            static_cast<std::uint32_t>(chain.size()));
  // Comes after both fields are set, since the checksum covers them; a stale one would be a
  // finding.
  first.updateHeaderChecksum();
  chain.replace(0, 256, headerBytes(first));
  Collected collected;
  const CheckResult result = verify(chain, collected, 4093);
  EXPECT_EQ(result.images, 2u);
  EXPECT_EQ(result.corrupt, 0u);
  EXPECT_TRUE(collected.findings.empty());
  EXPECT_EQ(collected.bytes, big + b.contents);
  EXPECT_EQ(collected.images[1].offset, a.size());
  EXPECT_EQ(collected.images[0].contentsChecksum,
            imageChecksum32(big.data(), static_cast<std::int32_t>(big.size())));
}

TEST(VerifyImageChain, AReadErrorIsNotTakenForAShortFile) {
  StreamScript script;
  script.data = test::kAbcNoOptions.bytes();
  // Reads count from 1: this fails the very first, so the error's offset is 0.
  script.failReadAt = 1;
  std::FILE* file = openScripted(script, "r", true);
  Collected collected;
  const CheckResult result = checkChain(file, collected);
  (void)std::fclose(file);
  // An assertion that ends the test, because the lines after it dereference the error.
  ASSERT_TRUE(result.error);
  EXPECT_STREQ(result.error->operation, "read");
  EXPECT_EQ(result.error->offset, 0u);
}

// A read that fails inside an image's contents is no short file: the walk
// stops with the error, and no image is said to be truncated.
TEST(VerifyImageChain, AReadErrorInTheContentsIsNoTruncation) {
  StreamScript script;
  script.data = test::kAbcNoOptions.bytes();
  // The first read brings the 256-byte header and one byte of contents; the second fails, which
  // puts the error at 257, inside the contents.
  script.readChunk = 257;
  script.failReadAt = 2;
  std::FILE* file = openScripted(script, "r", true);
  Collected collected;
  const CheckResult result = checkChain(file, collected);
  (void)std::fclose(file);
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->offset, 257u);
  EXPECT_TRUE(collected.images.empty());
  EXPECT_TRUE(collected.findings.empty());
}

// A chain of the images given whole: each header but the last linked to
// the next, as combine mode links them.
std::string chainOf(const std::vector<std::string>& images) {
  std::string chain;
  for (const std::string& image : images) chain += image;
  std::size_t at = 0;
  // Written as i + 1 < size, so that an empty list does not wrap around below zero. The last image
  // keeps its header as it was given.
  for (std::size_t i = 0; i + 1 < images.size(); ++i) {
    ImageHeader header;
    std::copy_n(chain.begin() + static_cast<std::ptrdiff_t>(at), 256,
                reinterpret_cast<char*>(header.data()));
    header.set(U32Field::OffsetToNextHeader,
               static_cast<std::uint32_t>(images[i].size()));
    // What remains shrinks by the images already passed: for images of 300256, 261 and 70256
    // bytes, the first header gets 370773 and the second 70517.
    header.set(U32Field::ChainedImageLengthRemaining,
               static_cast<std::uint32_t>(chain.size() - at));
    header.updateHeaderChecksum();
    chain.replace(at, 256, headerBytes(header));
    at += images[i].size();
  }
  return chain;
}

// What a walk says about each image, as text that compares whole.
struct Described : ChainListener {
  // One text for each image: number, offset, contents found, their checksum and whether the header
  // was whole, then a line for each finding. Comparing two lists thus also compares the findings
  // and their order.
  std::vector<std::string> images;
  void image(const ImageSummary& s, const std::vector<Finding>& f) override {
    std::string text = std::to_string(s.number) + "@" +
                       std::to_string(s.offset) + " " +
                       std::to_string(s.contentsFound) + " " +
                       std::to_string(s.contentsChecksum) +
                       (s.headerComplete ? " whole" : " partial") + "\n";
    for (const Finding& finding : f) {
      text += finding.check + " " + std::to_string(finding.offset) + " " +
              finding.detail + "\n";
    }
    images.push_back(text);
  }
};

// Checking from image N on finds about image N what a walk of every image
// finds: read through a stream that can be positioned (the contents before
// are skipped) or one that cannot (they are read and passed over), whole
// or cut short anywhere.
TEST(VerifyImageChain, CheckingFromAnImageOnFindsWhatTheWholeWalkFinds) {
  std::string big(300000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i);
  std::string second = imageOf("abcde", 4);
  // Byte 256 is the first of the contents, so the header stays sound. chainOf recomputes the
  // header checksum only, which leaves the contents checksum wrong.
  second[256] ^= 1;  // a corrupt image in the middle
  const std::string chain =
      chainOf({imageOf(big, 2), second, imageOf(std::string(70000, 'c'), 3)});
  // The second image starts at 300256 and the third at 300517. The cuts fall inside the first
  // header, right after it, inside its contents, at the end of the first image, 1 and 15 bytes
  // into the second header, 44 bytes into the third, and one byte before the chain's end.
  const std::size_t cuts[] = {chain.size(), 100,          256,
                              1000,         300256,       300257,
                              300261 + 10,  300261 + 300, chain.size() - 1};
  for (const std::size_t cut : cuts) {
    const std::string bytes = chain.substr(0, cut);
    // The chain has three images, so 4 asks for one that is not there, and nothing may be told of
    // it.
    for (unsigned n = 1; n <= 4; ++n) {
      Described whole;
      {
        StreamScript script;
        script.data = bytes;
        std::FILE* file = openScripted(script, "r", true);
        CheckOptions options;
        options.lastImage = n;
        checkChain(file, whole, options);
        (void)std::fclose(file);
      }
      std::vector<std::string> expected;
      for (const std::string& text : whole.images) {
        // The "@" ends the number, so 1 would not match an image 10. When the cut leaves no image
        // n, `expected` stays empty.
        if (text.rfind(std::to_string(n) + "@", 0) == 0) expected = {text};
      }
      CheckOptions options;
      options.firstImage = n;
      options.lastImage = n;
      Described positioned;
      std::FILE* file = std::tmpfile();
      ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
      // Writing left the position at the end; the stream must also be repositioned before it turns
      // from writing to reading.
      std::rewind(file);
      EXPECT_FALSE(checkChain(file, positioned, options).error);
      (void)std::fclose(file);
      EXPECT_EQ(positioned.images, expected)
          << "cut " << cut << ", image " << n;
      Described streamed;
      StreamScript script;
      script.data = bytes;
      script.readChunk = 4093;
      file = openScripted(script, "r", true);
      checkChain(file, streamed, options);
      (void)std::fclose(file);
      EXPECT_EQ(streamed.images, expected) << "cut " << cut << ", image " << n;
    }
  }
}

// Images of no contents before the one checked: each is passed over by its
// header alone, the next header read straight after it.
TEST(VerifyImageChain, CheckingFromAnImageAfterEmptyOnes) {
  const std::string chain =
      chainOf({imageOf("", 2), imageOf("", 5), imageOf("abc", 3)});
  CheckOptions options;
  options.firstImage = 3;
  options.lastImage = 3;
  // The two empty images take 256 bytes each, which puts the third at 512. The text stops after
  // its first line, so a finding would make it differ.
  const std::vector<std::string> expected = {
      "3@512 3 " + std::to_string(imageChecksum32("abc", 3)) + " whole\n"};
  Described positioned;
  std::FILE* file = std::tmpfile();
  ASSERT_EQ(std::fwrite(chain.data(), 1, chain.size(), file), chain.size());
  std::rewind(file);
  EXPECT_FALSE(checkChain(file, positioned, options).error);
  (void)std::fclose(file);
  EXPECT_EQ(positioned.images, expected);
  Described streamed;
  StreamScript script;
  script.data = chain;
  file = openScripted(script, "r", true);
  EXPECT_FALSE(checkChain(file, streamed, options).error);
  (void)std::fclose(file);
  EXPECT_EQ(streamed.images, expected);
}

// Checking image N alone, the walk hands its contents on in read-sized
// pieces counted from their start, so that a writer of them writes whole
// pages of its output.
TEST(VerifyImageChain, TheContentsOfTheImageCheckedComeInPiecesFromTheirStart) {
  struct Pieces : ChainListener {
    std::vector<std::size_t> sizes;
    void image(const ImageSummary&, const std::vector<Finding>&) override {}
    void contents(unsigned, const std::uint8_t*, std::size_t size) override {
      sizes.push_back(size);
    }
  };
  const std::string chain = chainOf({imageOf(std::string(1000, 'a'), 2),
                                     imageOf(std::string(600000, 'b'), 3)});
  for (const unsigned n : {1u, 2u}) {
    std::FILE* file = std::tmpfile();
    ASSERT_EQ(std::fwrite(chain.data(), 1, chain.size(), file), chain.size());
    std::rewind(file);
    Pieces pieces;
    CheckOptions options;
    options.firstImage = n;
    options.lastImage = n;
    EXPECT_FALSE(checkChain(file, pieces, options).error);
    (void)std::fclose(file);
    // The second image's contents start at 256 + 1000 + 256 = 1512 in the file. Pieces counted
    // from the file's start would make the first one 1512 bytes short of a full read.
    const std::vector<std::size_t> expected =
        n == 1 ? std::vector<std::size_t>{1000}
               : std::vector<std::size_t>{CHECK_READ_SIZE, CHECK_READ_SIZE,
                                          600000 - 2 * CHECK_READ_SIZE};
    EXPECT_EQ(pieces.sizes, expected) << n;
  }
}

TEST(ChainCheck, PassesOverAllButTheLastByteOfContentsBeforeTheFirstChecked) {
  const std::string chain =
      chainOf({imageOf("0123456789", 2), imageOf("x", 3)});
  Described described;
  CheckOptions options;
  options.firstImage = 2;
  ChainCheck check(described, 0, options);
  // Before the header is fed, the length of the contents is unknown, so nothing can be skipped.
  EXPECT_EQ(check.skippable(), 0u);
  check.feed(reinterpret_cast<const std::uint8_t*>(chain.data()), 256);
  // Ten bytes of contents less the last one, which must still be fed. The next header is at 256 +
  // 10 = 266.
  EXPECT_EQ(check.skippable(), 9u);
  EXPECT_EQ(check.nextHeaderAt(), 266u);
  check.skip(9);
  EXPECT_EQ(check.skippable(), 0u);
  // The skip moved the check to 256 + 9 = 265, so feeding resumes there: the last byte of the
  // first contents, then the second image.
  check.feed(reinterpret_cast<const std::uint8_t*>(chain.data()) + 265,
             chain.size() - 265);
  check.finish();
  ASSERT_EQ(described.images.size(), 1u);
  // The image keeps its number and offset in the chain, although the first was never told. The
  // contents and checksum after them are not compared.
  EXPECT_EQ(described.images[0].substr(0, 6), "2@266 ");
}

}  // namespace
}  // namespace zorv
