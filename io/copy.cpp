#include "io/copy.hpp"

#include <unistd.h>

#include <cstring>

#include "io/file_handle.hpp"

namespace zorv {
namespace {

// The buffer loop, going on from `total` bytes already copied. Reads fill
// `buffer` after its first `holdBack` bytes; the last `holdBack` bytes read
// so far wait there and go out at the front of the next write. Internal:
// its two callers pass their own parameters through under the same names.
// NOLINTBEGIN(bugprone-easily-swappable-parameters)
CopyResult copyThroughBuffer(std::FILE* in, std::FILE* out,
                             std::span<std::uint8_t> buffer,
                             std::uint64_t limit, const ByteObserver& observe,
                             std::uint64_t total, std::size_t holdBack,
                             ProgressObserver* progress) {
  // NOLINTEND(bugprone-easily-swappable-parameters)
  std::uint8_t* const data = buffer.data() + holdBack;
  const std::size_t chunk = buffer.size() - holdBack;
  std::size_t held = 0;  // read, not yet written: the bytes before `data`
  std::uint64_t written = total;
  const auto writeOut = [&](const std::uint8_t* from, std::size_t size) {
    if (size != 0 && std::fwrite(from, 1, size, out) != size) return false;
    written += size;
    return true;
  };
  for (;;) {
    const std::size_t got = std::fread(data, 1, chunk, in);
    CopyResult end{CopyStatus::Ok, total, {}};
    // A read error ends the copy at once, even when some bytes came first.
    if (std::ferror(in) != 0) {
      end = {CopyStatus::ReadError, total, Error::fromErrno("read", total)};
    } else if (got > limit - total) {
      end.status = CopyStatus::TooLarge;
    } else if (got != 0) {
      if (observe) observe(data, got);
      if (progress != nullptr) progress->advance(got);
      total += got;
      const std::size_t pending = held + got;
      const std::size_t keep = pending < holdBack ? pending : holdBack;
      if (!writeOut(data - held, pending - keep)) {
        return {CopyStatus::WriteError, written,
                Error::fromErrno("write", written)};
      }
      // What is kept moves to just before `data`, where the next read lands.
      std::memmove(data - keep, data + got - keep, keep);
      held = keep;
      continue;
    }
    // The bytes held back were read whole before the end: they go out
    // first, as if each chunk had been written as soon as it was read.
    if (!writeOut(data - held, held)) {
      return {CopyStatus::WriteError, written,
              Error::fromErrno("write", written)};
    }
    return end;
  }
}

// Largest single request to the kernel copy.
constexpr std::uint64_t kKernelChunk = std::uint64_t{1} << 30;

}  // namespace

CopyResult copyStream(std::FILE* in, std::FILE* out,
                      std::span<std::uint8_t> buffer, std::uint64_t limit,
                      const ByteObserver& observe, std::size_t holdBack,
                      ProgressObserver* progress) {
  return copyThroughBuffer(in, out, buffer, limit, observe, 0, holdBack,
                           progress);
}

CopyResult appendStream(std::FILE* in, std::FILE* out,
                        std::span<std::uint8_t> buffer, std::uint64_t limit,
                        ProgressObserver* progress) {
  const std::uint64_t piece =
      progress != nullptr ? kKernelProgressChunk : kKernelChunk;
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
      const std::uint64_t want = limit - total < piece ? limit - total : piece;
      const ssize_t copied = copy_file_range(inFd, nullptr, outFd, nullptr,
                                             static_cast<std::size_t>(want), 0);
      if (copied == 0) return {CopyStatus::Ok, total, {}};
      // Any failure (a file system that cannot copy, or a real read or
      // write error) hands over to the buffer loop, which goes on from the
      // same offsets and reports a real error as a read or a write error.
      if (copied < 0) break;
      total += static_cast<std::uint64_t>(copied);
      if (progress != nullptr) {
        progress->advance(static_cast<std::uint64_t>(copied));
      }
    }
  }
  return copyThroughBuffer(in, out, buffer, limit, {}, total, 0, progress);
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
