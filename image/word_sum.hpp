// The word sum under imageChecksum32: the exact 64-bit sum of `words`
// big-endian 32-bit words. One portable kernel, and an AVX2 kernel that x86-64
// hosts pick at run time; both give the same sum for every input.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zorv::detail {

// The kernel this host runs.
std::uint64_t sumBigEndianWords(const std::uint8_t* p, std::size_t words);

// Each kernel by name, for tests and benchmarks. The AVX2 entry checks the
// CPU first: where AVX2 is missing it runs the portable kernel.
std::uint64_t sumBigEndianWordsPortable(const std::uint8_t* p,
                                        std::size_t words);
std::uint64_t sumBigEndianWordsAvx2(const std::uint8_t* p, std::size_t words);
bool haveAvx2();

}  // namespace zorv::detail
