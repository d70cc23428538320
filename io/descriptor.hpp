// Ownership of an open descriptor, and the open of a file to be read
// through io/read.hpp.
#pragma once

#include "io/error.hpp"

namespace zorv {

// Owns one descriptor and closes it. The close is not looked at: what is
// owned here is read, and a failed close loses nothing.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept;
  ~Descriptor();

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Gives up ownership without closing.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// Opens `path` for reading, as it is: a file, a device, or a FIFO, whose
// open waits for a writer. The failure is "open" with its errno.
Result<Descriptor> openForReading(const char* path);

}  // namespace zorv
