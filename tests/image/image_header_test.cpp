#include "image/image_header.hpp"

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "test_support.hpp"

namespace zorv {
namespace {

using test::beAt;
using test::headerBytes;
using test::headerFromBytes;

// The first header of the sample firmware chain, each field's value read
// off its golden bytes by hand (xxd -c32 tests/golden/sample-chain.rom).
// Every field create and combine mode write holds a value of its own there.
TEST(ImageHeader, EachFieldIsReadAndWrittenAtItsOwnOffset) {
  struct Field {
    const char* name;
    U32Field field;
    std::size_t offset;
    std::uint32_t value;
  };
  const Field fields[] = {
      {"HeaderType", U32Field::HeaderType, 0x08, 0},
      {"HeaderLength", U32Field::HeaderLength, 0x0C, 0x100},
      {"HeaderChecksum32", U32Field::HeaderChecksum32, 0x10, 0xDA2854A0},
      {"RebootOption", U32Field::RebootOption, 0x14, 0},
      {"ContentsType", U32Field::ContentsType, 0x18, 2},
      {"ContentsMangleType", U32Field::ContentsMangleType, 0x1C, 0},
      {"ContentsLength", U32Field::ContentsLength, 0x28, 0x1F70},
      {"ContentsFinalLength", U32Field::ContentsFinalLength, 0x2C, 0x1F70},
      {"ContentsDestinationAddress", U32Field::ContentsDestinationAddress, 0x30,
       0x23F00000},
      {"ContentsChecksum32", U32Field::ContentsChecksum32, 0x34, 0x043B8021},
      {"ContentsOptionalChecksumType", U32Field::ContentsOptionalChecksumType,
       0x38, 0},
      {"ContentsFinalChecksum32", U32Field::ContentsFinalChecksum32, 0x5C,
       0x043B8021},
      {"ContentsFinalOptionalChecksumType",
       U32Field::ContentsFinalOptionalChecksumType, 0x60, 0},
      {"ContentsPasscodeType", U32Field::ContentsPasscodeType, 0x84, 0},
      {"OffsetToNextHeader", U32Field::OffsetToNextHeader, 0xC8, 0x2070},
      {"ImagePartitionSizeKBytes", U32Field::ImagePartitionSizeKBytes, 0xCC,
       0x200},
      {"ChainedImageLengthRemaining", U32Field::ChainedImageLengthRemaining,
       0xD0, 0x6150},
      {"TotalPartitionSizeKBytes", U32Field::TotalPartitionSizeKBytes, 0xD4,
       0x1000},
  };
  const std::string bytes = test::kSampleChain.chain().substr(0, 256);
  const ImageHeader read = headerFromBytes(bytes);
  ImageHeader written;
  written.setHeaderId(IMAGE_HEADER_ID);
  written.setContentsVersion(test::kVersionP1);
  for (const Field& f : fields) {
    EXPECT_EQ(beAt(bytes, f.offset), f.value) << f.name;
    EXPECT_EQ(read.get(f.field), f.value) << f.name;
    written.set(f.field, f.value);
  }
  // Set field by field, the header is the same bytes: no field lands on
  // another's bytes, and the table misses no byte.
  EXPECT_EQ(headerBytes(written), bytes);
}

TEST(ImageHeader, ByteArraysAreStoredUnconverted) {
  ImageHeader header;
  header.setHeaderId(IMAGE_HEADER_ID);
  header.setContentsVersion(test::kVersionP1);
  const std::string bytes = headerBytes(header);
  EXPECT_EQ(bytes.substr(0, 8), std::string("TAVIR-1\0", 8));
  EXPECT_EQ(bytes.substr(32, 8), test::fromHex("0100000052015031"));
  EXPECT_EQ(bytes.size(), 256u);
}

// Each known header with a stale checksum: updating it gives the golden
// bytes again, so the stale value is cleared before the sum is taken.
TEST(ImageHeader, UpdateHeaderChecksumGivesTheKnownHeaders) {
  for (const test::KnownImage* image : test::kKnownImages) {
    ImageHeader header = headerFromBytes(image->header);
    header.set(U32Field::HeaderChecksum32, 0x12345678);
    header.updateHeaderChecksum();
    EXPECT_EQ(headerBytes(header), image->header) << image->name;
    // Over the stored header, its checksum included, the sum comes to zero.
    EXPECT_EQ(imageChecksum32(header.data(), 256), 0u) << image->name;
  }
}

}  // namespace
}  // namespace zorv
