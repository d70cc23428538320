#include "image/header_search.hpp"

#include <cstring>

#include "image/image_header.hpp"
#include "image/word_sum.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zorv {
namespace detail {

std::size_t findHeaderIdsPortable(const std::uint8_t* data, std::size_t size,
                                  std::uint32_t* hits, std::size_t capacity) {
  std::size_t count = 0;
  std::size_t from = 0;
  while (count < capacity && from < size) {
    const auto* hit = static_cast<const std::uint8_t*>(
        memmem(data + from, size - from, IMAGE_HEADER_ID.data(),
               IMAGE_HEADER_ID.size()));
    if (hit == nullptr) break;
    const auto at = static_cast<std::size_t>(hit - data);
    hits[count++] = static_cast<std::uint32_t>(at);
    from = at + 1;
  }
  return count;
}

#if defined(__x86_64__)
namespace {

// A place can hold HeaderID only where its first byte is 'T' and its last a
// zero byte: two compares over 32 places at a time leave one place in
// tens of thousands of random ones to compare whole. 128 places a step,
// their compares folded into one test, so that the common step without a
// place to look at costs one branch.
__attribute__((target("avx2"))) inline __m256i loadAt(const std::uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// The places in 32 from `p` whose first and last bytes fit.
__attribute__((target("avx2"))) inline __m256i fits(const std::uint8_t* p,
                                                    __m256i first,
                                                    __m256i last) {
  constexpr std::size_t kLast = IMAGE_HEADER_ID.size() - 1;
  return _mm256_and_si256(_mm256_cmpeq_epi8(loadAt(p), first),
                          _mm256_cmpeq_epi8(loadAt(p + kLast), last));
}

// The places of `mask` (bit k: place `at` + k) that hold HeaderID whole,
// into `hits` from `count`; the new count.
inline std::size_t wholeIds(const std::uint8_t* p, std::size_t at,
                            std::uint64_t mask, std::uint32_t* hits,
                            std::size_t count, std::size_t capacity) {
  std::uint64_t id = 0;
  std::memcpy(&id, IMAGE_HEADER_ID.data(), sizeof id);
  while (mask != 0 && count < capacity) {
    const std::size_t place =
        at + static_cast<std::size_t>(__builtin_ctzll(mask));
    std::uint64_t word = 0;
    std::memcpy(&word, p + place, sizeof word);
    if (word == id) hits[count++] = static_cast<std::uint32_t>(place);
    mask &= mask - 1;
  }
  return count;
}

__attribute__((target("avx2"))) inline std::uint64_t maskOf(__m256i low,
                                                            __m256i high) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
         (std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high))}
          << 32);
}

__attribute__((target("avx2"))) std::size_t findHeaderIdsInAvx2(
    const std::uint8_t* p, std::size_t n, std::uint32_t* hits,
    std::size_t capacity) {
  constexpr std::size_t kLast = IMAGE_HEADER_ID.size() - 1;
  const __m256i first = _mm256_set1_epi8(static_cast<char>(IMAGE_HEADER_ID[0]));
  const __m256i last =
      _mm256_set1_epi8(static_cast<char>(IMAGE_HEADER_ID[kLast]));
  std::size_t count = 0;
  std::size_t i = 0;
  for (; i + 128 + kLast <= n; i += 128) {
    const __m256i hit0 = fits(p + i, first, last);
    const __m256i hit1 = fits(p + i + 32, first, last);
    const __m256i hit2 = fits(p + i + 64, first, last);
    const __m256i hit3 = fits(p + i + 96, first, last);
    const __m256i any = _mm256_or_si256(_mm256_or_si256(hit0, hit1),
                                        _mm256_or_si256(hit2, hit3));
    if (_mm256_testz_si256(any, any) != 0) continue;
    count = wholeIds(p, i, maskOf(hit0, hit1), hits, count, capacity);
    count = wholeIds(p, i + 64, maskOf(hit2, hit3), hits, count, capacity);
    if (count == capacity) return count;
  }
  for (; i + 64 + kLast <= n; i += 64) {
    const std::uint64_t mask =
        maskOf(fits(p + i, first, last), fits(p + i + 32, first, last));
    count = wholeIds(p, i, mask, hits, count, capacity);
    if (count == capacity) return count;
  }
  // The last places, fewer than one step's worth.
  const std::size_t tail =
      findHeaderIdsPortable(p + i, n - i, hits + count, capacity - count);
  for (std::size_t k = count; k < count + tail; ++k) {
    hits[k] += static_cast<std::uint32_t>(i);
  }
  return count + tail;
}

}  // namespace

std::size_t findHeaderIdsAvx2(const std::uint8_t* data, std::size_t size,
                              std::uint32_t* hits, std::size_t capacity) {
  if (!haveAvx2()) return findHeaderIdsPortable(data, size, hits, capacity);
  return findHeaderIdsInAvx2(data, size, hits, capacity);
}
#else
std::size_t findHeaderIdsAvx2(const std::uint8_t* data, std::size_t size,
                              std::uint32_t* hits, std::size_t capacity) {
  return findHeaderIdsPortable(data, size, hits, capacity);
}
#endif

}  // namespace detail

std::size_t findHeaderIds(const std::uint8_t* data, std::size_t size,
                          std::uint32_t* hits, std::size_t capacity) {
  // The way this host runs, chosen once.
  static const auto find = detail::haveAvx2() ? detail::findHeaderIdsAvx2
                                              : detail::findHeaderIdsPortable;
  return find(data, size, hits, capacity);
}

}  // namespace zorv
