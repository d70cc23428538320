#include "io/read.hpp"

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

namespace zorv {
namespace {

template <typename Read>
ReadResult retried(Read read, std::uint64_t offset) {
  for (;;) {
    const ssize_t n = read();
    if (n >= 0) return {static_cast<std::size_t>(n), {}};
    if (errno != EINTR) return {0, Error::fromErrno("read", offset)};
  }
}

}  // namespace

ReadResult readSome(int fd, std::span<std::uint8_t> into,
                    std::uint64_t offset) {
  return retried([&] { return ::read(fd, into.data(), into.size()); }, offset);
}

ReadResult readAt(int fd, std::span<std::uint8_t> into, std::uint64_t offset) {
  return retried(
      [&] {
        return ::pread(fd, into.data(), into.size(),
                       static_cast<off_t>(offset));
      },
      offset);
}

}  // namespace zorv
