// The one read of the project's descriptor loops: as many bytes as one
// read gives, repeated when a signal interrupts it before any byte came,
// with a failure that says it was the read that failed and where.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "io/error.hpp"

namespace zorv {

struct ReadResult {
  std::size_t got = 0;  // 0 at the end of the input
  Status error;         // the read failed ("read", errno, offset)
};

// Reads up to `into.size()` bytes from `fd` at its current position, which
// is `offset` bytes into the input (for the error's offset).
ReadResult readSome(int fd, std::span<std::uint8_t> into, std::uint64_t offset);

// Reads up to `into.size()` bytes from `fd` at `offset`, leaving its
// position as it was (pread).
ReadResult readAt(int fd, std::span<std::uint8_t> into, std::uint64_t offset);

}  // namespace zorv
