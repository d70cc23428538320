#include "io/copy.hpp"

#include <unistd.h>

#include "io/file_handle.hpp"

namespace zorv {
namespace {

// The buffer loop, going on from `total` bytes already copied.
CopyResult copyThroughBuffer(std::FILE* in, std::FILE* out,
                             std::span<std::uint8_t> buffer,
                             std::uint64_t limit,
                             ImageChecksum32Stream* checksum,
                             std::uint64_t total) {
  for (;;) {
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), in);
    // A read error ends the copy at once, even when some bytes came first.
    if (std::ferror(in) != 0) {
      return {CopyStatus::ReadError, total, IoError::fromErrno("read", total)};
    }
    if (got == 0) return {CopyStatus::Ok, total, {}};
    if (got > limit - total) return {CopyStatus::TooLarge, total, {}};
    if (checksum != nullptr) checksum->update(buffer.data(), got);
    if (std::fwrite(buffer.data(), 1, got, out) != got) {
      return {CopyStatus::WriteError, total,
              IoError::fromErrno("write", total)};
    }
    total += got;
  }
}

// Largest single request to the kernel copy.
constexpr std::uint64_t kKernelChunk = std::uint64_t{1} << 30;

}  // namespace

CopyResult copyStream(std::FILE* in, std::FILE* out,
                      std::span<std::uint8_t> buffer, std::uint64_t limit,
                      ImageChecksum32Stream* checksum) {
  return copyThroughBuffer(in, out, buffer, limit, checksum, 0);
}

CopyResult appendStream(std::FILE* in, std::FILE* out,
                        std::span<std::uint8_t> buffer, std::uint64_t limit) {
  const int inFd = fileno(in);
  const int outFd = fileno(out);
  std::uint64_t total = 0;
  if (regularFileSize(in) >= 0 && regularFileSize(out) >= 0 &&
      std::fflush(out) == 0) {
    for (;;) {
      if (total == limit) {
        // At the limit: one more byte makes the input too large.
        std::uint8_t probe = 0;
        const ssize_t more = read(inFd, &probe, 1);
        if (more > 0) return {CopyStatus::TooLarge, total, {}};
        if (more == 0) return {CopyStatus::Ok, total, {}};
        break;
      }
      const std::uint64_t want =
          limit - total < kKernelChunk ? limit - total : kKernelChunk;
      const ssize_t copied = copy_file_range(inFd, nullptr, outFd, nullptr,
                                             static_cast<std::size_t>(want), 0);
      if (copied == 0) return {CopyStatus::Ok, total, {}};
      // Any failure (a file system that cannot copy, or a real read or
      // write error) hands over to the buffer loop, which goes on from the
      // same offsets and reports a real error as a read or a write error.
      if (copied < 0) break;
      total += static_cast<std::uint64_t>(copied);
    }
  }
  return copyThroughBuffer(in, out, buffer, limit, nullptr, total);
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
