// imageChecksum32: complement of the one's-complement sum of big-endian
// 32-bit words. Both forms share the word sum, so they agree by
// construction; the streaming form only handles the groups of four that
// straddle the pieces it is given.
#include "image/image_header.hpp"
#include "image/word_sum.hpp"

namespace zorv {

std::uint32_t imageChecksum32(const void* buffer, std::int32_t length) {
  if (length <= 0) return detail::foldAndComplement(0);
  const auto* p = static_cast<const std::uint8_t*>(buffer);
  const auto n = static_cast<std::size_t>(length);
  std::uint64_t sum = sumBigEndianWords(p, n / 4);
  const std::size_t rest = n % 4;
  if (rest != 0) {
    std::uint32_t last = 0;
    for (std::size_t i = 0; i < rest; ++i) {
      last |= std::uint32_t{p[n - rest + i]} << (24 - 8 * i);
    }
    sum += last;
  }
  return detail::foldAndComplement(sum);
}

std::uint32_t headerChecksum32(const std::uint8_t* header) {
  return headerChecksum32(header,
                          sumBigEndianWords(header, IMAGE_HEADER_SIZE / 4));
}

void ImageChecksum32Stream::update(const void* data, std::size_t length) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  // Complete a group of four begun by an earlier piece.
  while (length != 0 && (count_ & 3) != 0) {
    partial_ = (partial_ << 8) | *p++;
    ++count_;
    --length;
    if ((count_ & 3) == 0) {
      sum_ += partial_;
      partial_ = 0;
    }
  }
  const std::size_t words = length / 4;
  sum_ += sumBigEndianWords(p, words);
  p += words * 4;
  count_ += words * 4;
  length -= words * 4;
  // Fewer than four bytes remain: they start the next group.
  while (length != 0) {
    partial_ = (partial_ << 8) | *p++;
    ++count_;
    --length;
  }
}

void ImageChecksum32Stream::add(const PositionSums& sums, std::size_t length) {
  // The bytes of the group under way so far go into the sum at their
  // places; update() goes on from there as if they were in partial_, as
  // only its later bytes are kept there and each keeps its place.
  const auto place = static_cast<unsigned>(count_ & 3);
  if (place != 0) sum_ += std::uint64_t{partial_} << (8 * (4 - place));
  partial_ = 0;
  for (unsigned k = 0; k < 4; ++k) {
    sum_ += sums.at[k] << (24 - 8 * ((place + k) & 3));
  }
  count_ += length;
  // A group that the bytes leave under way is in the sum already: its
  // later bytes start from nothing.
}

std::uint32_t ImageChecksum32Stream::finish() const {
  std::uint64_t sum = sum_;
  const auto rest = static_cast<unsigned>(count_ & 3);
  if (rest != 0) sum += std::uint64_t{partial_} << (8 * (4 - rest));
  return detail::foldAndComplement(sum);
}

}  // namespace zorv
