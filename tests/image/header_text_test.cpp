/*
 * Pins the exact text made from version bytes, product bytes, numbers and byte runs, using fixed
 * strings and, for offsets of every width, snprintf as an independent source.
 */
#include "image/header_text.hpp"

#include <gtest/gtest.h>

#include <cstdio>

namespace zorv {
namespace {

TEST(VersionAndProductText, ShowPrintableBytesAndNoneForZero) {
  EXPECT_EQ(versionText({1, 0, 0, 0, 'R', 1, 0, 0}), "1.0.0.0R1");
  EXPECT_EQ(versionText({0, 0, 0, 0, 0, 0, 'P', '1'}), "none");
  // The zero letter byte comes out as the four characters \x00, and the 5 after them is the next
  // byte's own number.
  EXPECT_EQ(versionText({1, 2, 3, 4, 0, 5, 0, 0}), "1.2.3.4\\x005");
  EXPECT_EQ(productText({0, 0, 0, 0, 0, 0, 'P', '1'}), "P1");
  EXPECT_EQ(productText({}), "none");
  EXPECT_EQ(productText({0, 0, 0, 0, 0, 0, 0xC3, 0xA9}), "0xC3A9");
}

TEST(HexText, WritesUpperCaseDigitsInTheirFixedOrShortestWidth) {
  EXPECT_EQ(hex32(0), "0x00000000");
  EXPECT_EQ(hex32(0xABCDEF12u), "0xABCDEF12");
  EXPECT_EQ(hexOffset(0), "0x0");
  EXPECT_EQ(hexOffset(0x113), "0x113");
  EXPECT_EQ(hexOffset(0x1'0000'0000ull), "0x100000000");
  // Every width from one digit to sixteen.
  for (unsigned bits = 1; bits <= 64; ++bits) {
    // Starting at one bit keeps the shift at 63 or less, as shifting by 64 is undefined; 5 bits
    // give 0x1F.
    const std::uint64_t top = ~std::uint64_t{0} >> (64 - bits);
    char expected[24];
    (void)std::snprintf(expected, sizeof expected, "0x%llX",
                        static_cast<unsigned long long>(top));
    EXPECT_EQ(hexOffset(top), expected) << bits;
    (void)std::snprintf(expected, sizeof expected, "0x%llX",
                        static_cast<unsigned long long>(top / 3));
    // A third of the top value varies the digits: 0xFF gives 0x55.
    EXPECT_EQ(hexOffset(top / 3), expected) << bits;
  }
  const std::uint8_t bytes[] = {0x00, 0x0F, 0xA9, 0xFF};
  EXPECT_EQ(hexBytes(bytes, 4), "000FA9FF");
  EXPECT_EQ(hexBytes(std::string_view("\x54\x41", 2)), "5441");
  EXPECT_EQ(hexBytes(bytes, 0), "");
}

}  // namespace
}  // namespace zorv
