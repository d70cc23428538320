/*
 * Checks the 32-bit image checksum in its two forms, one call over a block and a stream fed in
 * pieces, against fixed values and a slow reference. Short inputs cut at every place are held to
 * the block form, and random ones to the reference. A stream takes its pieces through update or
 * add in input order, and finish then reads the checksum without ending the stream.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "image/image_header.hpp"
#include "test_support.hpp"

namespace zorv {
namespace {

using test::fromHex;

// Byte-at-a-time reference, written straight from the definition: the
// complement of the one's-complement sum of zero-filled big-endian words.
std::uint32_t referenceChecksum(const std::string& bytes) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    // Bytes past the end count as zero on the right of the last word, so "abcde" sums 0x61626364
    // and 0x65000000 to 0xC6626364, whose complement is 0x399D9C9B.
    std::uint32_t word = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const std::uint8_t b =
          i + j < bytes.size() ? static_cast<std::uint8_t>(bytes[i + j]) : 0;
      word = (word << 8) | b;
    }
    // The carry is 0 or 1, and when it is 1 the low half is at most 0xFFFFFFFE, so adding it back
    // cannot overflow again. 0xFFFFFFFF plus 1 folds to 1.
    const std::uint64_t wide = std::uint64_t{sum} + word;
    sum = static_cast<std::uint32_t>(wide) +
          static_cast<std::uint32_t>(wide >> 32);
  }
  return ~sum;
}

// The length is narrowed to a signed 32-bit value, so inputs must stay below 2 GiB.
std::uint32_t block(const std::string& bytes) {
  return imageChecksum32(bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

struct Vector {
  std::string bytes;
  std::uint32_t checksum;
};

TEST(ImageChecksum32, KnownInputsGiveTheirChecksumsWithCarriesFoldedBackIn) {
  const std::vector<Vector> vectors = {
      {"", 0xFFFFFFFF},
      {"a", 0x9EFFFFFF},
      {"ab", 0x9E9DFFFF},
      {"abc", 0x9E9D9CFF},
      {"abcd", 0x9E9D9C9B},
      {"abcde", 0x399D9C9B},
      // The carry out of bit 31 comes back in at bit 0.
      {fromHex("FFFFFFFF 00000001"), 0xFFFFFFFE},
      // The first fold carries again: a second fold is needed.
      {fromHex("FFFFFFFF FFFFFFFF 00000001"), 0xFFFFFFFE},
      {std::string(8, '\xFF'), 0x00000000},
      {std::string(256, '\0'), 0xFFFFFFFF},
  };
  for (const Vector& v : vectors) {
    EXPECT_EQ(block(v.bytes), v.checksum)
        << "over " << v.bytes.size() << " bytes";
    ImageChecksum32Stream stream;
    stream.update(v.bytes.data(), v.bytes.size());
    EXPECT_EQ(stream.finish(), v.checksum);
    EXPECT_EQ(stream.byteCount(), v.bytes.size());
  }
}

TEST(ImageChecksum32, LengthOfZeroOrLessCoversNoBytes) {
  const char bytes[] = "abcd";
  EXPECT_EQ(imageChecksum32(bytes, 0), 0xFFFFFFFFu);
  EXPECT_EQ(imageChecksum32(bytes, -1), 0xFFFFFFFFu);
  EXPECT_EQ(imageChecksum32(bytes, INT32_MIN), 0xFFFFFFFFu);
  // Only the given length is read: the rest of the buffer does not count.
  EXPECT_EQ(imageChecksum32(bytes, 3), 0x9E9D9CFFu);
}

TEST(ImageChecksum32Stream, EverySplitOfAShortInputEqualsTheBlockForm) {
  const std::string bytes = "abcdefghijkl\x80\xFF\x01\xFE\x7F";
  const std::uint32_t whole = block(bytes);
  for (std::size_t i = 0; i <= bytes.size(); ++i) {
    // Starting j at i lets the middle piece be empty, and the end values of i and j empty the
    // outer ones.
    for (std::size_t j = i; j <= bytes.size(); ++j) {
      ImageChecksum32Stream stream;
      stream.update(bytes.data(), i);
      stream.update(bytes.data() + i, j - i);
      stream.update(bytes.data() + j, bytes.size() - j);
      ASSERT_EQ(stream.finish(), whole) << "split at " << i << " and " << j;
    }
  }
  ImageChecksum32Stream oneByOne;
  for (const char c : std::string("abcde")) oneByOne.update(&c, 1);
  EXPECT_EQ(oneByOne.finish(), 0x399D9C9Bu);
  ImageChecksum32Stream twoPieces;
  twoPieces.update("ab", 2);
  twoPieces.update("cde", 3);
  EXPECT_EQ(twoPieces.finish(), 0x399D9C9Bu);
}

TEST(ImageChecksum32Stream, FinishLeavesTheStateAsItWas) {
  ImageChecksum32Stream stream;
  stream.update("ab", 2);
  EXPECT_EQ(stream.finish(), 0x9E9DFFFFu);
  // These bytes must join the word right after "ab", not after the zeros that finish counted as
  // filler.
  stream.update("cde", 3);
  EXPECT_EQ(stream.finish(), 0x399D9C9Bu);
}

// Random lengths, random splits and unaligned starts against the reference.
TEST(ImageChecksum32, MatchesTheReferenceOnRandomInput) {
  // The fixed seed makes a failing round come back on each run.
  std::mt19937 random(20261215);
  std::string pool(200000, '\0');
  for (char& c : pool) c = static_cast<char>(random());
  for (int round = 0; round < 300; ++round) {
    const std::size_t start = random() % 64;
    const std::size_t length =
        round < 100 ? random() % 64 : random() % (pool.size() - start);
    const std::string bytes = pool.substr(start, length);
    const std::uint32_t expected = referenceChecksum(bytes);
    ASSERT_EQ(
        imageChecksum32(pool.data() + start, static_cast<std::int32_t>(length)),
        expected)
        << "start " << start << " length " << length;
    ImageChecksum32Stream stream;
    // The same pieces, some of them given as their position sums.
    ImageChecksum32Stream mixed;
    std::size_t at = 0;
    while (at < length) {
      // Even rounds draw pieces of 0 to 8 bytes, odd ones up to 69999. A draw of 0 passes an empty
      // piece and leaves the position unchanged, so the loop simply draws again.
      const std::size_t piece = std::min<std::size_t>(
          length - at, random() % (round % 2 == 0 ? 9 : 70000));
      const auto* p =
          reinterpret_cast<const std::uint8_t*>(pool.data() + start + at);
      stream.update(p, piece);
      if (random() % 2 == 0) {
        // Position sums count places from the piece's own first byte, so add has to shift them to
        // where the stream stands: after 3 bytes, the piece's place 0 is place 3 of the current
        // word.
        mixed.add(positionSums(p, piece), piece);
      } else {
        mixed.update(p, piece);
      }
      at += piece;
    }
    ASSERT_EQ(stream.finish(), expected) << "length " << length;
    ASSERT_EQ(mixed.finish(), expected) << "length " << length;
    ASSERT_EQ(mixed.byteCount(), length);
  }
}

}  // namespace
}  // namespace zorv
