// imageChecksum32: complement of the one's-complement sum of big-endian
// 32-bit words. Both forms share the word sum, so they agree by
// construction; the streaming form only handles the groups of four that
// straddle the pieces it is given.
#include "image/image_header.hpp"
#include "image/word_sum.hpp"

namespace zorv {
namespace {

// Two folds bring every carry out of bit 31 back in at bit 0, which is exact
// for any input shorter than 4 GiB; the low 32 bits are then complemented.
std::uint32_t foldAndComplement(std::uint64_t sum) {
  sum = (sum >> 32) + (sum & 0xFFFFFFFFu);
  sum += sum >> 32;
  return ~static_cast<std::uint32_t>(sum);
}

}  // namespace

std::uint32_t imageChecksum32(const void* buffer, std::int32_t length) {
  if (length <= 0) return foldAndComplement(0);
  const auto* p = static_cast<const std::uint8_t*>(buffer);
  const auto n = static_cast<std::size_t>(length);
  std::uint64_t sum = detail::sumBigEndianWords(p, n / 4);
  const std::size_t rest = n % 4;
  if (rest != 0) {
    std::uint32_t last = 0;
    for (std::size_t i = 0; i < rest; ++i) {
      last |= std::uint32_t{p[n - rest + i]} << (24 - 8 * i);
    }
    sum += last;
  }
  return foldAndComplement(sum);
}

std::uint32_t headerChecksum32(const std::uint8_t* header) {
  return headerChecksum32(
      header, detail::sumBigEndianWords(header, IMAGE_HEADER_SIZE / 4));
}

std::uint32_t headerChecksum32(const std::uint8_t* header,
                               std::uint64_t wordSum) {
  // The word sum is exact: taking the stored checksum's word out again is
  // summing with that word zero.
  const std::uint8_t* stored =
      header + static_cast<std::size_t>(U32Field::HeaderChecksum32);
  const std::uint64_t word = std::uint64_t{stored[0]} << 24 |
                             std::uint64_t{stored[1]} << 16 |
                             std::uint64_t{stored[2]} << 8 | stored[3];
  return foldAndComplement(wordSum - word);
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
  sum_ += detail::sumBigEndianWords(p, words);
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

std::uint32_t ImageChecksum32Stream::finish() const {
  std::uint64_t sum = sum_;
  const auto rest = static_cast<unsigned>(count_ & 3);
  if (rest != 0) sum += std::uint64_t{partial_} << (8 * (4 - rest));
  return foldAndComplement(sum);
}

}  // namespace zorv
