/*
 * Streams one file into another through the caller's buffer, optionally checksumming what passes,
 * and maps the resulting status to the error line to print.
 */
#include "ops/stream_copy.hpp"

namespace zorv {

CopyResult copyStream(std::FILE* in, std::FILE* out,
                      std::span<std::uint8_t> buffer, std::uint64_t limit,
                      ImageChecksum32Stream* checksum) {
  std::uint64_t total = 0;
  for (;;) {
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), in);
    // A read error ends the copy at once, even when some bytes came first.
    if (std::ferror(in) != 0) return {CopyStatus::ReadError, total};
    if (got == 0) return {CopyStatus::Ok, total};
    // total never exceeds limit, so this subtraction cannot wrap, whereas total + got could. With
    // limit 10 and total 8, a chunk of 3 is refused before any of it is checksummed or written.
    if (got > limit - total) return {CopyStatus::TooLarge, total};
    if (checksum != nullptr) checksum->update(buffer.data(), got);
    if (std::fwrite(buffer.data(), 1, got, out) != got) {
      return {CopyStatus::WriteError, total};
    }
    total += got;
  }
}

const char* copyFailureLine(CopyStatus status, const char* tooLargeLine) {
  switch (status) {
    case CopyStatus::Ok:
      break;
    case CopyStatus::ReadError:
      return "Error: fread()";
    case CopyStatus::WriteError:
      return "Error: fwrite()";
    case CopyStatus::TooLarge:
      return tooLargeLine;
  }
  return nullptr;
}

}  // namespace zorv
