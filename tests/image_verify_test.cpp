/*
 * Runs verifyImageChain over scripted streams and checks what it returns and what it tells its
 * listener. verify() wraps a byte string in a stream, and Collected keeps what the callbacks
 * deliver, so that a test can look at images, findings and contents after the walk. The read error
 * tests open the stream themselves to make a chosen read fail, and expect an error in the result.
 */
#include "verify/image_verify.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "fixtures.hpp"
#include "ops/image_ops.hpp"
#include "test_support.hpp"

namespace zorv {
namespace {

using test::headerBytes;
using test::imageOf;
using test::openScripted;
using test::StreamScript;

struct Collected : VerifyListener {
  std::vector<ImageSummary> images;
  std::vector<Finding> findings;
  std::string bytes;
  void image(const ImageSummary& s, const std::vector<Finding>& f) override {
    images.push_back(s);
    // Findings of the images and of the chain end up in one list, so a single empty() check covers
    // both kinds.
    findings.insert(findings.end(), f.begin(), f.end());
  }
  void chainFinding(const Finding& f) override { findings.push_back(f); }
  // Pieces are joined in the order they come, whichever image they belong to, which gives the
  // contents of the whole chain end to end.
  void contents(unsigned, const std::uint8_t* data, std::size_t size) override {
    bytes.append(reinterpret_cast<const char*>(data), size);
  }
};

// The default for readChunk is the largest size_t, in effect no limit on a read.
VerifyResult verify(const std::string& bytes, Collected& out,
                    std::size_t readChunk = static_cast<std::size_t>(-1)) {
  StreamScript script;
  script.data = bytes;
  script.readChunk = readChunk;
  std::FILE* file = openScripted(script, "r", true);
  const VerifyResult result = verifyImageChain(file, out);
  (void)std::fclose(file);
  return result;
}

TEST(VerifyImageChain, AGoodChainReadInSmallPiecesHasNoFindings) {
  // Contents over several copy chunks, delivered a few bytes at a time.
  std::string big(200000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i)
    big[i] = static_cast<char>(i * 7);
  const std::string a = imageOf(big, 2);
  const test::KnownImage& b = test::kAbcdeType4;
  std::string chain = a + b.bytes();
  // The first header has to be linked to the second image: that one starts at a.size(), and the
  // remaining length counts the whole chain, the first image included.
  ImageHeader first;
  std::copy_n(chain.begin(), 256, reinterpret_cast<char*>(first.data()));
  first.set(U32Field::OffsetToNextHeader, static_cast<std::uint32_t>(a.size()));
  first.set(U32Field::ChainedImageLengthRemaining,
            static_cast<std::uint32_t>(chain.size()));
  // Has to follow both set() calls, because the checksum covers those fields.
  first.updateHeaderChecksum();
  chain.replace(0, 256, headerBytes(first));
  Collected collected;
  // 4093 is 4 * 1023 + 1, so the end of a full read moves on by one byte within a four-byte word
  // each time.
  const VerifyResult result = verify(chain, collected, 4093);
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
  script.failReadAt = 1;
  std::FILE* file = openScripted(script, "r", true);
  Collected collected;
  const VerifyResult result = verifyImageChain(file, collected);
  (void)std::fclose(file);
  // An ASSERT, because the next lines dereference the error.
  ASSERT_TRUE(result.error);
  EXPECT_STREQ(result.error->operation, "read");
  EXPECT_EQ(result.error->offset, 0u);
}

// A read that fails inside an image's contents is no short file: the walk
// stops with the error, and no image is said to be truncated.
TEST(VerifyImageChain, AReadErrorInTheContentsIsNoTruncation) {
  StreamScript script;
  script.data = test::kAbcNoOptions.bytes();
  // The first read brings the 256-byte header and one byte of the contents, and the second fails;
  // hence the error offset of 257.
  script.readChunk = 257;
  script.failReadAt = 2;
  std::FILE* file = openScripted(script, "r", true);
  Collected collected;
  const VerifyResult result = verifyImageChain(file, collected);
  (void)std::fclose(file);
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->offset, 257u);
  // The header was read whole, yet image() isn't called, as it waits for the contents.
  EXPECT_TRUE(collected.images.empty());
  EXPECT_TRUE(collected.findings.empty());
}

// Repeats the cases of tests/header_text_test.cpp, so a change to either text has to be made in
// both places.
TEST(VersionAndProductText, ShowPrintableBytesAndNoneForZero) {
  EXPECT_EQ(versionText({1, 0, 0, 0, 'R', 1, 0, 0}), "1.0.0.0R1");
  EXPECT_EQ(versionText({0, 0, 0, 0, 0, 0, 'P', '1'}), "none");
  EXPECT_EQ(versionText({1, 2, 3, 4, 0, 5, 0, 0}), "1.2.3.4\\x005");
  EXPECT_EQ(productText({0, 0, 0, 0, 0, 0, 'P', '1'}), "P1");
  EXPECT_EQ(productText({}), "none");
  EXPECT_EQ(productText({0, 0, 0, 0, 0, 0, 0xC3, 0xA9}), "0xC3A9");
}

}  // namespace
}  // namespace zorv
