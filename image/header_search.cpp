#include "image/header_search.hpp"

#include <cstring>

#include "image/image_header.hpp"
#include "image/word_sum.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zorv {
namespace detail {

const std::uint8_t* findHeaderIdPortable(const std::uint8_t* data,
                                         std::size_t size) {
  return static_cast<const std::uint8_t*>(
      memmem(data, size, IMAGE_HEADER_ID.data(), IMAGE_HEADER_ID.size()));
}

#if defined(__x86_64__)
namespace {

// A place can hold HeaderID only where its first byte is 'T' and its last a
// zero byte: two compares over 32 places at a time leave one place in
// tens of thousands of random ones to compare whole. (A function of its
// own: g++ 10 takes no attribute between a lambda's parameters and its
// return type.)
__attribute__((target("avx2"))) const std::uint8_t* findHeaderIdInAvx2(
    const std::uint8_t* p, std::size_t n) {
  constexpr std::size_t kLast = IMAGE_HEADER_ID.size() - 1;
  const __m256i first = _mm256_set1_epi8(static_cast<char>(IMAGE_HEADER_ID[0]));
  const __m256i last =
      _mm256_set1_epi8(static_cast<char>(IMAGE_HEADER_ID[kLast]));
  std::size_t i = 0;
  for (; i + 64 + kLast <= n; i += 64) {
    const auto load = [&](std::size_t at) __attribute__((target("avx2"))) {
      return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at));
    };
    const __m256i hit0 =
        _mm256_and_si256(_mm256_cmpeq_epi8(load(i), first),
                         _mm256_cmpeq_epi8(load(i + kLast), last));
    const __m256i hit1 =
        _mm256_and_si256(_mm256_cmpeq_epi8(load(i + 32), first),
                         _mm256_cmpeq_epi8(load(i + 32 + kLast), last));
    std::uint64_t mask =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(hit0)) |
        (std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(hit1))}
         << 32);
    while (mask != 0) {
      const std::size_t at =
          i + static_cast<std::size_t>(__builtin_ctzll(mask));
      if (std::memcmp(p + at, IMAGE_HEADER_ID.data(), IMAGE_HEADER_ID.size()) ==
          0) {
        return p + at;
      }
      mask &= mask - 1;
    }
  }
  return findHeaderIdPortable(p + i, n - i);
}

}  // namespace

const std::uint8_t* findHeaderIdAvx2(const std::uint8_t* data,
                                     std::size_t size) {
  if (!haveAvx2()) return findHeaderIdPortable(data, size);
  return findHeaderIdInAvx2(data, size);
}
#else
const std::uint8_t* findHeaderIdAvx2(const std::uint8_t* data,
                                     std::size_t size) {
  return findHeaderIdPortable(data, size);
}
#endif

}  // namespace detail

const std::uint8_t* findHeaderId(const std::uint8_t* data, std::size_t size) {
  return detail::haveAvx2() ? detail::findHeaderIdAvx2(data, size)
                            : detail::findHeaderIdPortable(data, size);
}

}  // namespace zorv
