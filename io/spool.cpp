/*
 * Bytes wait in three places, oldest first: readBack_, the file between fileRead_ and fileEnd_,
 * then buffer_. append() fills buffer_ and spills it to the file's end when full; take() drains
 * readBack_, refills it from the file, and turns to buffer_ only when the file has no more. That
 * order is what keeps the queue first in, first out.
 */
#include "io/spool.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "io/output_file.hpp"
#include "io/read.hpp"

namespace zorv {

Spool::~Spool() {
  if (fd_ >= 0) ::close(fd_);
}

// Moves the buffer's bytes to the end of the file, making it first.
Status Spool::spill() {
  if (fd_ < 0) {
    bool linkable = false;
    if (Status status =
            openScratchFile(inTemporaryDirectory("spool"), fd_, linkable)) {
      fd_ = -1;
      return status;
    }
  }
  const std::size_t n = buffer_.size() - bufferRead_;
  // Truncating a file leaves its position where it was: after 64 KiB were spilled and drained, it
  // would still be 65536 while fileEnd_ is 0, and writing there would leave a hole.
  if (lseek(fd_, static_cast<off_t>(fileEnd_), SEEK_SET) < 0) {
    return Error::fromErrno("seek");
  }
  if (Status status =
          writeAll(fd_, {buffer_.data() + bufferRead_, n}, fileEnd_)) {
    return status;
  }
  fileEnd_ += n;
  buffer_.clear();
  bufferRead_ = 0;
  return {};
}

Status Spool::append(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (size != 0) {
    // Bytes already taken count towards the size until the buffer is cleared, so a spill may write
    // fewer than 64 KiB.
    if (buffer_.size() == SPOOL_MEMORY_BYTES) {
      if (Status status = spill()) return status;
    }
    const std::size_t n = std::min(size, SPOOL_MEMORY_BYTES - buffer_.size());
    buffer_.insert(buffer_.end(), bytes, bytes + n);
    bytes += n;
    size -= n;
  }
  return {};
}

Status Spool::take(void* data, std::size_t room, std::size_t& got) {
  got = 0;
  auto* out = static_cast<std::uint8_t*>(data);
  if (readBackAt_ == readBack_.size() && fileRead_ < fileEnd_ && room != 0) {
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::uint64_t>(SPOOL_MEMORY_BYTES, fileEnd_ - fileRead_));
    readBack_.resize(want);
    readBackAt_ = 0;
    const Result<std::size_t> read = readAt(fd_, readBack_, fileRead_);
    if (!read) return read.error();
    // The file is recorded as reaching fileEnd_, so an end before that is an error, not an empty
    // queue.
    if (read.value() == 0) return Error::system("read", EIO, fileRead_);
    readBack_.resize(read.value());
    fileRead_ += read.value();
  }
  // One call serves from one place only: with room for 100 and 30 left here, `got` is 30 though
  // more may wait.
  if (readBackAt_ < readBack_.size()) {
    const std::size_t n = std::min(room, readBack_.size() - readBackAt_);
    std::memcpy(out, readBack_.data() + readBackAt_, n);
    readBackAt_ += n;
    got = n;
    return {};
  }
  const std::size_t n = std::min(room, buffer_.size() - bufferRead_);
  if (n != 0) std::memcpy(out, buffer_.data() + bufferRead_, n);
  bufferRead_ += n;
  got = n;
  if (size() == 0) {
    // Empty: the file starts again from its beginning.
    buffer_.clear();
    bufferRead_ = 0;
    readBack_.clear();
    readBackAt_ = 0;
    if (fileEnd_ != 0 && ftruncate(fd_, 0) != 0) {
      return Error::fromErrno("truncate");
    }
    fileRead_ = fileEnd_ = 0;
  }
  return {};
}

Status Spool::takeExactly(void* data, std::size_t size) {
  auto* out = static_cast<std::uint8_t*>(data);
  while (size != 0) {
    std::size_t got = 0;
    if (Status status = take(out, size, got)) return status;
    if (got == 0) return Error::system("read", EIO);
    out += got;
    size -= got;
  }
  return {};
}

}  // namespace zorv
