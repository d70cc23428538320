#include <gtest/gtest.h>

#include <string>

#include "fixtures.hpp"
#include "inputs.hpp"
#include "makeimage/makeimage.hpp"
#include "test_support.hpp"

namespace zorv {
namespace {

std::string report(const ImageHeader& header) {
  return test::captureText(
      [&](TextStream& out) { writeHeaderReport(out, header); });
}

// A header of arbitrary bytes: every field is shown as the format says,
// whatever it holds. High bytes in the text fields are written raw, zero
// bytes as '0' on the version and product lines only.
TEST(WriteHeaderReport, ShowsArbitraryBytesAsTheFormatSays) {
  ImageHeader header;
  for (std::size_t i = 0; i < ImageHeader::size(); ++i) {
    header.data()[i] = static_cast<std::uint8_t>(0xFF - i);
  }
  header.setHeaderId({0xFE, 0, 'A', 0x7F, 0, 0, 0x80, 0});
  header.setContentsVersion({200, 0, 255, 7, 0, 255, 0, 0xE9});
  header.set(U32Field::HeaderLength, 0xFFFFFFFF);
  header.set(U32Field::ContentsDestinationAddress, 0xAB);
  header.set(U32Field::ChainedImageLengthRemaining, 0x80000000);
  header.set(U32Field::RebootOption, 0);
  const std::string expected =
      std::string("HeaderID[8]:                       \xFE\0A\x7F\0\0\x80\0\n",
                  44) +
      "HeaderType:                        0xF7F6F5F4\n"
      "HeaderLength:                      0xFFFFFFFF (4294967295)\n"
      "HeaderChecksum32:                  0xEFEEEDEC\n"
      "RebootOption:                      0x0\n"
      "ContentsType:                      0xE7E6E5E4\n"
      "ContentsMangleType:                0xE3E2E1E0\n"
      "ContentsVersion[8]:                0xC800FF0700FF00E9\n"
      "             [0-5]:                Version = 200.0.255.70255\n"
      "             [6-7]:                Product Code = 0\xE9\n"
      "ContentsLength:                    0xD7D6D5D4 (3621180884)\n"
      "ContentsFinalLength:               0xD3D2D1D0 (3553808848)\n"
      "ContentsDestinationAddress:        0x000000AB\n"
      "ContentsChecksum32:                0xCBCAC9C8\n"
      "ContentsOptionalChecksumType:      0xC7C6C5C4\n"
      "ContentsFinalChecksum32:           0xA3A2A1A0\n"
      "ContentsFinalOptionalChecksumType: 0x9F9E9D9C\n"
      "ContentsPasscodeType:              0x7B7A7978\n"
      "OffsetToNextHeader:                0x37363534 (926299444)\n"
      "ImagePartitionSizeKBytes           0x33323130 (858927408)\n"
      "ChainedImageLengthRemaining        0x80000000 (2147483648)\n"
      "TotalPartitionSizeKBytes:          0x2B2A2928 (724183336)\n"
      "\n";
  EXPECT_EQ(report(header), expected);
}

// A read that fails is taken for the end of the file: the dump ends at the
// header it was reading, counting the bytes of it read before the failure.
TEST(DumpImageHeaders, AFailedReadEndsTheDumpAsTheEndOfTheFileWould) {
  for (const std::size_t failAt : {std::size_t{0}, std::size_t{100}}) {
    test::FedInput input(test::kChainAB.bytes(), {.failAt = failAt});
    Verdict verdict = Verdict::Ok;
    std::string errText;
    const std::string outText = test::captureText([&](TextStream& out) {
      errText = test::captureText([&](TextStream& err) {
        verdict = dumpImageHeaders(input.fd(), {out, err});
      });
    });
    EXPECT_EQ(verdict, Verdict::Trouble) << failAt;
    EXPECT_EQ(outText, "") << failAt;
    EXPECT_EQ(errText, "Unable to read header. Got " + std::to_string(failAt) +
                           ", expected bytes 256\n");
  }
}

}  // namespace
}  // namespace zorv
