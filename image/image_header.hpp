// The ".rom" image format: the 256-byte big-endian ImageHeader, its
// constants, and the 32-bit one's-complement checksum that protects both
// the header and the contents.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "image/word_sum.hpp"

namespace zorv {

// Size of an ImageHeader in bytes; every header is read and written as one
// block of this size.
inline constexpr std::size_t IMAGE_HEADER_SIZE = 256;

// The fixed value of HeaderID: "TAVIR-1" and a zero byte.
inline constexpr std::array<std::uint8_t, 8> IMAGE_HEADER_ID = {
    'T', 'A', 'V', 'I', 'R', '-', '1', 0};

// The contents version and product code as stored in ContentsVersion:
// bytes 0..3 the version numbers, 4 the release letter, 5 the number after
// it, 6..7 the product code.
using ContentsVersion = std::array<std::uint8_t, 8>;

// The unsigned 32-bit fields of the header; each enumerator's value is the
// field's byte offset in the header.
enum class U32Field : std::size_t {
  HeaderType = 8,
  HeaderLength = 12,
  HeaderChecksum32 = 16,
  RebootOption = 20,
  ContentsType = 24,
  ContentsMangleType = 28,
  ContentsLength = 40,
  ContentsFinalLength = 44,
  ContentsDestinationAddress = 48,
  ContentsChecksum32 = 52,
  ContentsOptionalChecksumType = 56,
  ContentsFinalChecksum32 = 92,
  ContentsFinalOptionalChecksumType = 96,
  ContentsPasscodeType = 132,
  OffsetToNextHeader = 200,
  ImagePartitionSizeKBytes = 204,
  ChainedImageLengthRemaining = 208,
  TotalPartitionSizeKBytes = 212,
};

// Every u32 field under its name in the header layout, in header order.
struct U32FieldName {
  const char* name;
  U32Field field;
};
inline constexpr std::array<U32FieldName, 18> U32_FIELD_NAMES = {{
    {"HeaderType", U32Field::HeaderType},
    {"HeaderLength", U32Field::HeaderLength},
    {"HeaderChecksum32", U32Field::HeaderChecksum32},
    {"RebootOption", U32Field::RebootOption},
    {"ContentsType", U32Field::ContentsType},
    {"ContentsMangleType", U32Field::ContentsMangleType},
    {"ContentsLength", U32Field::ContentsLength},
    {"ContentsFinalLength", U32Field::ContentsFinalLength},
    {"ContentsDestinationAddress", U32Field::ContentsDestinationAddress},
    {"ContentsChecksum32", U32Field::ContentsChecksum32},
    {"ContentsOptionalChecksumType", U32Field::ContentsOptionalChecksumType},
    {"ContentsFinalChecksum32", U32Field::ContentsFinalChecksum32},
    {"ContentsFinalOptionalChecksumType",
     U32Field::ContentsFinalOptionalChecksumType},
    {"ContentsPasscodeType", U32Field::ContentsPasscodeType},
    {"OffsetToNextHeader", U32Field::OffsetToNextHeader},
    {"ImagePartitionSizeKBytes", U32Field::ImagePartitionSizeKBytes},
    {"ChainedImageLengthRemaining", U32Field::ChainedImageLengthRemaining},
    {"TotalPartitionSizeKBytes", U32Field::TotalPartitionSizeKBytes},
}};

// Offsets of the byte-array fields.
inline constexpr std::size_t HEADER_ID_OFFSET = 0;
inline constexpr std::size_t CONTENTS_VERSION_OFFSET = 32;

// The one place where header numbers change byte order: the big-endian
// 32-bit word at `p`, loaded or stored.
inline std::uint32_t loadBigEndian32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
         (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}
inline void storeBigEndian32(std::uint8_t* p, std::uint32_t value) {
  p[0] = static_cast<std::uint8_t>(value >> 24);
  p[1] = static_cast<std::uint8_t>(value >> 16);
  p[2] = static_cast<std::uint8_t>(value >> 8);
  p[3] = static_cast<std::uint8_t>(value);
}
// The field `field` of the 256 header bytes at `header`.
inline std::uint32_t loadField(const std::uint8_t* header, U32Field field) {
  return loadBigEndian32(header + static_cast<std::size_t>(field));
}

// An image header held as the file's 256 bytes, in file order. Numbers are
// converted between host order and big-endian only when one field is loaded
// or stored; the byte arrays are never converted.
class ImageHeader {
 public:
  // A new header is 256 zero bytes.
  ImageHeader() = default;

  std::uint32_t get(U32Field field) const;
  void set(U32Field field, std::uint32_t value);

  std::array<std::uint8_t, 8> headerId() const;
  void setHeaderId(const std::array<std::uint8_t, 8>& id);
  ContentsVersion contentsVersion() const;
  void setContentsVersion(const ContentsVersion& version);

  // The header checksum procedure: HeaderChecksum32 is cleared, the checksum
  // is taken over all 256 bytes and stored in HeaderChecksum32.
  void updateHeaderChecksum();

  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  static constexpr std::size_t size() { return IMAGE_HEADER_SIZE; }

  bool operator==(const ImageHeader&) const = default;

 private:
  std::array<std::uint8_t, IMAGE_HEADER_SIZE> bytes_{};
};

// Block form of the checksum: the complement of the 32-bit one's-complement
// sum of the big-endian 32-bit words of `length` bytes, a last partial word
// taken as the top bytes of a word whose low bytes are zero. A length of 0 or
// less covers no bytes and gives 0xFFFFFFFF. The result is in host order.
std::uint32_t imageChecksum32(const void* buffer, std::int32_t length);

// The checksum that updateHeaderChecksum stores for the 256 header bytes
// at `header`, taken where they are: the bytes of HeaderChecksum32 count as
// zero.
std::uint32_t headerChecksum32(const std::uint8_t* header);

namespace detail {
// Two folds bring every carry out of bit 31 back in at bit 0, which is exact
// for any input shorter than 4 GiB; the low 32 bits are then complemented.
inline std::uint32_t foldAndComplement(std::uint64_t sum) {
  sum = (sum >> 32) + (sum & 0xFFFFFFFFu);
  sum += sum >> 32;
  return ~static_cast<std::uint32_t>(sum);
}
}  // namespace detail

// The same from `wordSum`, the exact sum of the header's 64 big-endian words
// (HeaderChecksum32's own word among them), for a caller that keeps that
// sum as it moves over the bytes. The word sum is exact: taking the stored
// checksum's word out again is summing with that word zero.
inline std::uint32_t headerChecksum32(const std::uint8_t* header,
                                      std::uint64_t wordSum) {
  return detail::foldAndComplement(
      wordSum - loadField(header, U32Field::HeaderChecksum32));
}

// Streaming form of the same checksum: bytes may arrive in pieces of any
// size, and the result over any split equals the block form over the whole.
class ImageChecksum32Stream {
 public:
  void update(const void* data, std::size_t length);
  // The same as update() over `length` bytes whose position sums (taken
  // from their first byte) are `sums`: for bytes whose sums are known
  // already.
  void add(const PositionSums& sums, std::size_t length);
  // The checksum of every byte given so far; the state is left unchanged.
  std::uint32_t finish() const;
  std::uint64_t byteCount() const { return count_; }

 private:
  std::uint64_t sum_ = 0;
  std::uint32_t partial_ = 0;  // bytes of the current group of four so far
  std::uint64_t count_ = 0;
};

}  // namespace zorv
