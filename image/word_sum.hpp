// The word sum under imageChecksum32: the exact 64-bit sum of `words`
// big-endian 32-bit words. One portable kernel, and an AVX2 kernel that x86-64
// hosts pick at run time; both give the same sum for every input.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zorv {

// The sums of the bytes at each place of a word (0 is the high byte), over
// bytes taken from a word's start: the word sum is their weighted total.
struct PositionSums {
  std::uint64_t at[4] = {};

  std::uint64_t total() const {
    return (at[0] << 24) + (at[1] << 16) + (at[2] << 8) + at[3];
  }
};

// The position sums of `size` bytes from `p`, `p` taken as a word's start
// (the last word may be partial); at memory speed, with the kernel this
// host runs.
PositionSums positionSums(const std::uint8_t* p, std::size_t size);

// The kernel this host runs.
std::uint64_t sumBigEndianWords(const std::uint8_t* p, std::size_t words);

namespace detail {

// Each kernel by name, for tests and benchmarks. The AVX2 entry checks the
// CPU first: where AVX2 is missing it runs the portable kernel.
std::uint64_t sumBigEndianWordsPortable(const std::uint8_t* p,
                                        std::size_t words);
std::uint64_t sumBigEndianWordsAvx2(const std::uint8_t* p, std::size_t words);
bool haveAvx2();

}  // namespace detail
}  // namespace zorv
