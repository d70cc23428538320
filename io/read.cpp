/*
 * Wraps read(2) and pread(2) in one retry loop with one form of error, and lets readFull gather
 * the short reads of a pipe by calling readSome again and again.
 */
#include "io/read.hpp"

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

namespace zorv {
namespace {

template <typename Read>
Result<std::size_t> retried(Read read, std::uint64_t offset) {
  for (;;) {
    const ssize_t n = read();
    if (n >= 0) return static_cast<std::size_t>(n);
    // EINTR means that nothing was transferred, so the same call can be repeated without losing or
    // doubling bytes.
    if (errno != EINTR) return Error::fromErrno("read", offset);
  }
}

}  // namespace

Result<std::size_t> readSome(int fd, std::span<std::uint8_t> into,
                             std::uint64_t offset) {
  return retried([&] { return ::read(fd, into.data(), into.size()); }, offset);
}

Result<std::size_t> readAt(int fd, std::span<std::uint8_t> into,
                           std::uint64_t offset) {
  return retried(
      [&] {
        return ::pread(fd, into.data(), into.size(),
                       static_cast<off_t>(offset));
      },
      offset);
}

Result<std::size_t> readFull(int fd, std::span<std::uint8_t> into,
                             std::uint64_t offset) {
  std::size_t done = 0;
  while (done < into.size()) {
    const Result<std::size_t> read =
        readSome(fd, into.subspan(done), offset + done);
    // Of 10 bytes wanted, a pipe may give 4: the next read asks for 6, at offset + 4.
    if (!read) return read.error();
    if (read.value() == 0) break;
    done += read.value();
  }
  return done;
}

}  // namespace zorv
