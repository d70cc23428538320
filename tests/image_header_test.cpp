#include "image/image_header.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace zorv {
namespace {

using test::beAt;
using test::fromHex;
using test::headerBytes;

struct FieldAt {
  U32Field field;
  std::size_t offset;
};

// Every u32 field at its offset, most significant byte first.
TEST(ImageHeader, FieldsAreBigEndianAtTheirOffsets) {
  const FieldAt fields[] = {
      {U32Field::HeaderType, 8},
      {U32Field::HeaderLength, 12},
      {U32Field::HeaderChecksum32, 16},
      {U32Field::RebootOption, 20},
      {U32Field::ContentsType, 24},
      {U32Field::ContentsMangleType, 28},
      {U32Field::ContentsLength, 40},
      {U32Field::ContentsFinalLength, 44},
      {U32Field::ContentsDestinationAddress, 48},
      {U32Field::ContentsChecksum32, 52},
      {U32Field::ContentsOptionalChecksumType, 56},
      {U32Field::ContentsFinalChecksum32, 92},
      {U32Field::ContentsFinalOptionalChecksumType, 96},
      {U32Field::ContentsPasscodeType, 132},
      {U32Field::OffsetToNextHeader, 200},
      {U32Field::ImagePartitionSizeKBytes, 204},
      {U32Field::ChainedImageLengthRemaining, 208},
      {U32Field::TotalPartitionSizeKBytes, 212},
  };
  for (const FieldAt& f : fields) {
    ImageHeader header;
    header.set(f.field, 0x0A0B0C0D);
    const std::string bytes = headerBytes(header);
    std::string expected(IMAGE_HEADER_SIZE, '\0');
    expected.replace(f.offset, 4, fromHex("0A0B0C0D"));
    EXPECT_EQ(bytes, expected) << "field at " << f.offset;
    EXPECT_EQ(header.get(f.field), 0x0A0B0C0Du);
  }
}

TEST(ImageHeader, ByteArraysAreStoredUnconverted) {
  ImageHeader header;
  header.setHeaderId(IMAGE_HEADER_ID);
  header.setContentsVersion({1, 0, 0, 0, 'R', 1, 'P', '1'});
  const std::string bytes = headerBytes(header);
  EXPECT_EQ(bytes.substr(0, 8), std::string("TAVIR-1\0", 8));
  EXPECT_EQ(bytes.substr(32, 8), fromHex("0100000052015031"));
  EXPECT_EQ(bytes.size(), 256u);
}

// The header create mode writes for "abc", type 2, with and without the
// version, product code and address of the worked example.
TEST(ImageHeader, HeaderChecksumOfTheWorkedExamples) {
  ImageHeader header;
  header.setHeaderId(IMAGE_HEADER_ID);
  header.set(U32Field::HeaderLength, 256);
  header.set(U32Field::ContentsType, 2);
  header.set(U32Field::ContentsLength, 3);
  header.set(U32Field::ContentsFinalLength, 3);
  header.set(U32Field::ContentsChecksum32, 0x9E9D9CFF);
  header.set(U32Field::ContentsFinalChecksum32, 0x9E9D9CFF);
  header.updateHeaderChecksum();
  EXPECT_EQ(header.get(U32Field::HeaderChecksum32), 0x1C563DAFu);

  header.setContentsVersion({1, 0, 0, 0, 'R', 1, 'P', '1'});
  header.set(U32Field::ContentsDestinationAddress, 0x23F00000);
  // A stale checksum is cleared before the new one is taken.
  header.updateHeaderChecksum();
  EXPECT_EQ(header.get(U32Field::HeaderChecksum32), 0xA564ED7Du);
  EXPECT_EQ(beAt(headerBytes(header), 16), 0xA564ED7Du);

  // Over the stored header, its checksum included, the sum comes to zero.
  EXPECT_EQ(imageChecksum32(header.data(), 256), 0u);
}

}  // namespace
}  // namespace zorv
