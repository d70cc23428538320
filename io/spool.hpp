// A queue of bytes read back in the order they were written, whose memory
// stays the same however many wait: past a fixed buffer they wait in an
// unnamed file of the temporary directory, which no other process sees and
// which is gone with the queue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "io/error.hpp"

namespace zorv {

// The bytes a spool holds in memory at most: this many of the newest, and
// as many read back from its file; more go to its file.
inline constexpr std::size_t SPOOL_MEMORY_BYTES = std::size_t{64} << 10;

class Spool {
 public:
  Spool() = default;
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;
  ~Spool();

  // Queues `size` bytes. The file is made at the first overflow, in $TMPDIR
  // (/tmp when that is unset or empty).
  Status append(const void* data, std::size_t size);
  // Takes up to `room` of the oldest bytes into `data`; `got` is 0 only
  // when none wait. A spool that has been emptied gives its file's space
  // back.
  Status take(void* data, std::size_t room, std::size_t& got);
  // Takes exactly `size` of the oldest bytes; fails when fewer wait.
  Status takeExactly(void* data, std::size_t size);
  std::uint64_t size() const {
    return (readBack_.size() - readBackAt_) + (fileEnd_ - fileRead_) +
           (buffer_.size() - bufferRead_);
  }

 private:
  Status spill();

  int fd_ = -1;
  std::uint64_t fileRead_ = 0;  // the file's bytes before this are taken
  std::uint64_t fileEnd_ = 0;
  // The oldest bytes, read back from the file in large pieces.
  std::vector<std::uint8_t> readBack_;
  std::size_t readBackAt_ = 0;
  // The newest bytes, after the file's.
  std::vector<std::uint8_t> buffer_;
  std::size_t bufferRead_ = 0;
};

// Records of one type whose bytes are the record (trivially copyable),
// waiting in a spool in the order they came, as this process holds them.
template <typename T>
class RecordSpool {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  Status push(const T& record) {
    if (Status status = spool_.append(&record, sizeof record)) return status;
    ++waiting_;
    return {};
  }
  // Takes the oldest into `record`; fails when none waits or the spool
  // cannot be read back.
  Status pop(T& record) {
    if (Status status = spool_.takeExactly(&record, sizeof record)) {
      return status;
    }
    --waiting_;
    return {};
  }
  std::uint64_t waiting() const { return waiting_; }

 private:
  Spool spool_;
  std::uint64_t waiting_ = 0;
};

}  // namespace zorv
