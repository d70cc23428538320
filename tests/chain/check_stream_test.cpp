// The check read from a descriptor: a regular file, whose contents that
// are not checked are passed over by seeking, and a pipe, whose are read;
// each read whole however the input comes; failed reads, which say where;
// and the read buffers that another thread may still read.
#include "chain/check_stream.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "check_helpers.hpp"
#include "fixtures.hpp"
#include "inputs.hpp"
#include "test_support.hpp"

namespace zorv {
namespace {

using test::chainOf;
using test::Collected;
using test::Described;
using test::FedInput;
using test::fileHolding;
using test::headerBytes;
using test::imageOf;
using test::verify;

TEST(CheckChain, AGoodChainReadInSmallPiecesHasNoFindings) {
  // Contents over several copy chunks, delivered a few bytes at a time.
  std::string big(200000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i)
    big[i] = static_cast<char>(i * 7);
  const std::string a = imageOf(big, 2);
  const test::KnownImage& b = test::kAbcdeType4;
  std::string chain = a + b.bytes();
  ImageHeader first;
  std::copy_n(chain.begin(), 256, reinterpret_cast<char*>(first.data()));
  first.set(U32Field::OffsetToNextHeader, static_cast<std::uint32_t>(a.size()));
  first.set(U32Field::ChainedImageLengthRemaining,
            static_cast<std::uint32_t>(chain.size()));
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

TEST(CheckChain, AReadErrorIsNotTakenForAShortFile) {
  FedInput input(test::kAbcNoOptions.bytes(), {.failAt = 0});
  Collected collected;
  const CheckResult result = checkChain(input.fd(), collected);
  ASSERT_TRUE(result.error);
  EXPECT_STREQ(result.error->operation, "read");
  EXPECT_EQ(result.error->error, ECONNRESET);
  EXPECT_EQ(result.error->offset, 0u);
}

// A read that fails inside an image's contents is no short file: the walk
// stops with the error, and no image is said to be truncated.
TEST(CheckChain, AReadErrorInTheContentsIsNoTruncation) {
  FedInput input(test::kAbcNoOptions.bytes(), {.piece = 257, .failAt = 257});
  Collected collected;
  const CheckResult result = checkChain(input.fd(), collected);
  ASSERT_TRUE(result.error);
  EXPECT_STREQ(result.error->operation, "read");
  EXPECT_EQ(result.error->error, ECONNRESET);
  EXPECT_EQ(result.error->offset, 257u);
  EXPECT_TRUE(collected.images.empty());
  EXPECT_TRUE(collected.findings.empty());
}

// Reads every piece handed to bytes() only when its buffer is reclaimed,
// as a hasher on another thread that lags behind would: it sees the file
// whole and in order only if no buffer is read into again, or freed,
// before it is reclaimed.
struct LaggingReader : ChainListener {
  std::vector<const std::uint8_t*> pending;
  std::vector<std::size_t> sizes;
  std::string seen;
  std::string contentsSeen;
  bool handedTwice = false;
  void image(const ImageSummary&, const std::vector<Finding>&) override {}
  void contents(unsigned, const std::uint8_t* data, std::size_t size) override {
    contentsSeen.append(reinterpret_cast<const char*>(data), size);
  }
  void bytes(const std::uint8_t* data, std::size_t size) override {
    handedTwice = handedTwice || std::find(pending.begin(), pending.end(),
                                           data) != pending.end();
    pending.push_back(data);
    sizes.push_back(size);
  }
  void reclaim(const std::uint8_t* data) override {
    // Pieces are read in the order handed, up to the one reclaimed.
    const auto at = std::find(pending.begin(), pending.end(), data);
    ASSERT_NE(at, pending.end());
    const auto count = at - pending.begin() + 1;
    for (std::ptrdiff_t i = 0; i < count; ++i) {
      const auto n = static_cast<std::size_t>(i);
      seen.append(reinterpret_cast<const char*>(pending[n]), sizes[n]);
    }
    pending.erase(pending.begin(), pending.begin() + count);
    sizes.erase(sizes.begin(), sizes.begin() + count);
  }
};

TEST(CheckChain, ReadBuffersStayUntouchedUntilReclaimed) {
  // Five reads of CHECK_READ_SIZE and a short one, through three buffers.
  const std::string big(5 * CHECK_READ_SIZE, 'a');
  const std::string chain =
      chainOf({imageOf(big, 2), imageOf("bcd", 4)}) + std::string(100, '\xFF');
  // The whole file, and a read that fails after a few pieces were handed
  // on (the pipe written 64 KiB at a time).
  const std::optional<std::size_t> failures[] = {std::nullopt,
                                                 3 * CHECK_READ_SIZE + 1000};
  for (const std::optional<std::size_t>& failAt : failures) {
    SCOPED_TRACE(failAt.value_or(0));
    FedInput input(chain, {.piece = 64 << 10, .failAt = failAt});
    LaggingReader reader;
    CheckOptions options;
    options.readBuffers = 3;
    const CheckResult result = checkChain(input.fd(), reader, options);
    EXPECT_FALSE(reader.handedTwice);
    EXPECT_TRUE(reader.pending.empty()) << "a buffer left unreclaimed";
    EXPECT_TRUE(reader.seen == chain.substr(0, reader.seen.size()));
    if (!failAt) {
      EXPECT_FALSE(result.error);
      EXPECT_EQ(reader.seen.size(), chain.size());
    } else {
      ASSERT_TRUE(result.error);
      EXPECT_EQ(result.error->offset, *failAt);
      EXPECT_GE(reader.seen.size(), 2 * CHECK_READ_SIZE);
      EXPECT_LT(reader.seen.size(), chain.size());
    }
  }
}

// Checking from image N on finds about image N what a walk of every image
// finds: read from a file, which can be positioned (the contents before
// are skipped), or from a pipe, which cannot (they are read and passed
// over), whole or cut short anywhere.
TEST(CheckChain, CheckingFromAnImageOnFindsWhatTheWholeWalkFinds) {
  std::string big(300000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i);
  std::string second = imageOf("abcde", 4);
  second[256] ^= 1;  // a corrupt image in the middle
  const std::string chain =
      chainOf({imageOf(big, 2), second, imageOf(std::string(70000, 'c'), 3)});
  const std::size_t cuts[] = {chain.size(), 100,          256,
                              1000,         300256,       300257,
                              300261 + 10,  300261 + 300, chain.size() - 1};
  for (const std::size_t cut : cuts) {
    const std::string bytes = chain.substr(0, cut);
    for (unsigned n = 1; n <= 4; ++n) {
      Described whole;
      {
        CheckOptions options;
        options.lastImage = n;
        checkChain(fileHolding(bytes).get(), whole, options);
      }
      std::vector<std::string> expected;
      for (const std::string& text : whole.images) {
        if (text.rfind(std::to_string(n) + "@", 0) == 0) expected = {text};
      }
      CheckOptions options;
      options.firstImage = n;
      options.lastImage = n;
      Described positioned;
      EXPECT_FALSE(
          checkChain(fileHolding(bytes).get(), positioned, options).error);
      EXPECT_EQ(positioned.images, expected)
          << "cut " << cut << ", image " << n;
      Described streamed;
      FedInput input(bytes, {.piece = 4093});
      checkChain(input.fd(), streamed, options);
      EXPECT_EQ(streamed.images, expected) << "cut " << cut << ", image " << n;
    }
  }
}

// Images of no contents before the one checked: each is passed over by its
// header alone, the next header read straight after it.
TEST(CheckChain, CheckingFromAnImageAfterEmptyOnesReadsEachNextHeaderAtOnce) {
  const std::string chain =
      chainOf({imageOf("", 2), imageOf("", 5), imageOf("abc", 3)});
  CheckOptions options;
  options.firstImage = 3;
  options.lastImage = 3;
  const std::vector<std::string> expected = {
      "3@512 3 " + std::to_string(imageChecksum32("abc", 3)) + " whole\n"};
  Described positioned;
  EXPECT_FALSE(checkChain(fileHolding(chain).get(), positioned, options).error);
  EXPECT_EQ(positioned.images, expected);
  Described streamed;
  FedInput input(chain);
  EXPECT_FALSE(checkChain(input.fd(), streamed, options).error);
  EXPECT_EQ(streamed.images, expected);
}

// Checking image N alone, the walk hands its contents on in read-sized
// pieces counted from their start, so that a writer of them writes whole
// pages of its output.
TEST(CheckChain, TheContentsOfTheImageCheckedComeInPiecesFromTheirStart) {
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
    CheckOptions options;
    options.firstImage = n;
    options.lastImage = n;
    Pieces pieces;
    EXPECT_FALSE(checkChain(fileHolding(chain).get(), pieces, options).error);
    const std::vector<std::size_t> expected =
        n == 1 ? std::vector<std::size_t>{1000}
               : std::vector<std::size_t>{CHECK_READ_SIZE, CHECK_READ_SIZE,
                                          600000 - 2 * CHECK_READ_SIZE};
    EXPECT_EQ(pieces.sizes, expected) << n;
  }
}

// Contents before the image checked are passed over by seeking where the
// input can be positioned, from wherever its descriptor stands: none of
// their bytes is read but the last, and the walk ends where the chain
// does. From a pipe every byte is read, and the same image is found.
TEST(CheckChain, ContentsBeforeTheImageCheckedAreSkippedInAFileAndReadInAPipe) {
  struct Read : Described {
    std::uint64_t read = 0;
    void bytes(const std::uint8_t*, std::size_t size) override { read += size; }
  };
  const std::string first = imageOf(std::string(600000, 'a'), 2);
  const std::string chain = chainOf({first, imageOf("bcd", 4)});
  const std::vector<std::string> expected = {
      "2@" + std::to_string(first.size()) + " 3 " +
      std::to_string(imageChecksum32("bcd", 3)) + " whole\n"};
  CheckOptions options;
  options.firstImage = 2;
  options.lastImage = 2;

  const std::string before = "bytes before the chain";
  const Descriptor file = fileHolding(before + chain);
  ASSERT_EQ(lseek(file.get(), static_cast<off_t>(before.size()), SEEK_SET),
            static_cast<off_t>(before.size()));
  Read positioned;
  EXPECT_FALSE(checkChain(file.get(), positioned, options).error);
  EXPECT_EQ(positioned.images, expected);
  EXPECT_EQ(positioned.read, chain.size() - (600000 - 1));
  EXPECT_EQ(lseek(file.get(), 0, SEEK_CUR),
            static_cast<off_t>(before.size() + chain.size()));

  Read streamed;
  FedInput input(chain, {.piece = 4093});
  EXPECT_FALSE(checkChain(input.fd(), streamed, options).error);
  EXPECT_EQ(streamed.images, expected);
  EXPECT_EQ(streamed.read, chain.size());
}

}  // namespace
}  // namespace zorv
