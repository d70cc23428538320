/*
 * Opens files read-only and closes a held descriptor on destruction or before taking over
 * another's.
 */
#include "io/descriptor.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace zorv {

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  // Without this test, a self-move would close the very descriptor being kept.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

Descriptor::~Descriptor() {
  if (fd_ >= 0) ::close(fd_);
}

Result<Descriptor> openForReading(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error::fromErrno("open");
  return Descriptor(fd);
}

}  // namespace zorv
