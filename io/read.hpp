// The one read of the project's descriptor loops: as many bytes as one
// read gives, repeated when a signal interrupts it before any byte came,
// with a failure that says it was the read that failed and where.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "io/error.hpp"

namespace zorv {

// Reads up to `into.size()` bytes from `fd` at its current position, which
// is `offset` bytes into the input (for the error's offset): the bytes
// read, 0 at the end of the input, or the failure ("read", errno, offset).
Result<std::size_t> readSome(int fd, std::span<std::uint8_t> into,
                             std::uint64_t offset);

// Reads up to `into.size()` bytes from `fd` at `offset`, leaving its
// position as it was (pread).
Result<std::size_t> readAt(int fd, std::span<std::uint8_t> into,
                           std::uint64_t offset);

// Reads from `fd`'s current position, `offset` bytes into the input, until
// `into` is full or the input ends: the pieces of a pipe put together. The
// bytes read, fewer than `into.size()` only at the end; a failure carries
// the offset of the read that failed, past the bytes read before it.
Result<std::size_t> readFull(int fd, std::span<std::uint8_t> into,
                             std::uint64_t offset);

}  // namespace zorv
