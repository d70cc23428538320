// The texts in which both programs show header values: hexadecimal numbers
// and bytes, and the version and product code of ContentsVersion. Pure
// formatting; nothing is printed here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "image/image_header.hpp"

namespace zorv {

// "0x0000ABCD": a 32-bit value in eight upper-case digits.
std::string hex32(std::uint32_t value);

// "0x113": a file offset in as many upper-case digits as it needs.
std::string hexOffset(std::uint64_t offset);
// The same written to `out`, which has room for 18 characters; its length.
// For lines made by the million.
std::size_t writeHexOffset(char* out, std::uint64_t offset);

// Upper-case hexadecimal of every byte, two digits each, nothing between.
std::string hexBytes(const std::uint8_t* bytes, std::size_t count);
std::string hexBytes(std::string_view bytes);

// "1.0.0.0R1" (or "none" when bytes 0..5 are zero); a release letter that
// is no printable character is shown as "\xNN".
std::string versionText(const ContentsVersion& version);

// "P1" (or "none" when both bytes are zero); "0xNNNN" when either byte is
// no printable character.
std::string productText(const ContentsVersion& version);

}  // namespace zorv
