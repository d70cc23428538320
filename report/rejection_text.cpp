/*
 * Builds the one-line reason for a rejected candidate in the caller's buffer, without allocating
 * and without a terminating zero: the returned length alone marks the end. The longest text, the
 * checksum one, takes 27 + 10 + 8 + 10 = 55 characters.
 */
#include "report/rejection_text.hpp"

#include <cstdint>
#include <cstring>

#include "chain/scanner.hpp"

namespace zorv {

namespace {

// "0x0000ABCD" into `out`, two digits a byte.
void writeHex32(char* out, std::uint32_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out[0] = '0';
  out[1] = 'x';
  // Fills from the right, low byte first: 0x0000ABCD puts CD at 8 and 9, then AB at 6 and 7.
  for (int i = 8; i >= 2; i -= 2) {
    out[i] = kDigits[(value >> 4) & 0xF];
    out[i + 1] = kDigits[value & 0xF];
    value >>= 8;
  }
}

// Copies the characters of a string literal, without its terminating zero,
// to `out`; their count.
template <std::size_t N>
std::size_t writeText(char* out, const char (&text)[N]) {
  std::memcpy(out, text, N - 1);
  return N - 1;
}

}  // namespace

std::size_t rejectionText(const RejectedCandidate& candidate, char* out) {
  switch (candidate.reason) {
    case RejectedCandidate::Reason::HeaderChecksum: {
      std::size_t n = writeText(out, "HeaderChecksum32: expected ");
      writeHex32(out + n, candidate.expected);
      n += 10;
      n += writeText(out + n, ", found ");
      writeHex32(out + n, candidate.found);
      return n + 10;
    }
    case RejectedCandidate::Reason::CutShort:
      return writeText(out, "header: the input ends before the whole header");
    case RejectedCandidate::Reason::NotChecked:
      break;
  }
  // The text below spells out 16, so changing the constant must stop the build here.
  static_assert(SCAN_CHAINS_AT_ONCE == 16);
  return writeText(out, "not checked: 16 chains are being checked at once");
}
}  // namespace zorv
