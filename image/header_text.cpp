/*
 * Turns header numbers and bytes into display text. Offsets have one digit writer, which hexOffset
 * wraps in a string; both hexBytes forms share one loop, which productText also uses for codes it
 * can't show as two characters. The functions share no changing state, so they can be called in
 * any order.
 */
#include "image/header_text.hpp"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdio>

namespace zorv {

// Every text below is formatted into a buffer made long enough for any
// value, so snprintf's count is not needed.

std::string hex32(std::uint32_t value) {
  char text[16];
  (void)std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

std::string hexOffset(std::uint64_t offset) {
  // Two characters for the prefix and 16 for a full 64-bit value; no terminating zero is written,
  // so the string is built from the returned length.
  char text[18];
  return {text, writeHexOffset(text, offset)};
}

std::size_t writeHexOffset(char* out, std::uint64_t offset) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // The | 1 gives offset 0 one digit, so it prints as 0x0; 0x113 has 9 bits, and (9 + 3) / 4 makes
  // 3 digits.
  const auto bits = static_cast<std::size_t>(std::bit_width(offset | 1));
  const std::size_t digits = (bits + 3) / 4;
  out[0] = '0';
  out[1] = 'x';
  for (std::size_t i = digits + 2; i-- > 2;) {
    out[i] = kDigits[offset & 0xF];
    offset >>= 4;
  }
  return 2 + digits;
}

std::string hexBytes(const std::uint8_t* bytes, std::size_t count) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(2 * count);
  for (std::size_t i = 0; i < count; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

std::string hexBytes(std::string_view bytes) {
  return hexBytes(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                  bytes.size());
}

std::string versionText(const ContentsVersion& v) {
  // Bytes 6 and 7 are not looked at, so a product code alone still gives "none".
  if (std::all_of(v.begin(), v.begin() + 6,
                  [](std::uint8_t b) { return b == 0; })) {
    return "none";
  }
  char text[48];
  if (std::isgraph(v[4]) != 0) {
    (void)std::snprintf(text, sizeof text, "%u.%u.%u.%u%c%u", v[0], v[1], v[2],
                        v[3], v[4], v[5]);
  } else {
    (void)std::snprintf(text, sizeof text, "%u.%u.%u.%u\\x%02X%u", v[0], v[1],
                        v[2], v[3], v[4], v[5]);
  }
  return text;
}

std::string productText(const ContentsVersion& v) {
  if (v[6] == 0 && v[7] == 0) return "none";
  if (std::isgraph(v[6]) != 0 && std::isgraph(v[7]) != 0) {
    return std::string{static_cast<char>(v[6]), static_cast<char>(v[7])};
  }
  return "0x" + hexBytes(v.data() + 6, 2);
}

}  // namespace zorv
