// Exact sums of big-endian 32-bit words, at memory speed.
#include "image/word_sum.hpp"

#include <bit>
#include <cstring>

#include "image/image_header.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zorv::detail {
namespace {

// The exact 64-bit sum of big-endian words equals the sum, over the four
// byte positions of a word, of the bytes' sum at that position times its
// weight (2^24, 2^16, 2^8, 1). The bulk loops therefore add whole vectors as
// 16-bit lanes, needing neither a byte swap nor a widening per word, and
// fold the lanes into the four position sums every 256 vectors, before a
// byte sum can overflow its lane (256 * 255 < 65536).
//
// A 16-bit lane covers two bytes of a word: positions 0 and 1, or 2 and 3.
// Per lane the loops keep the wrapping sum of the whole lanes and the exact
// sum of their high bytes; the exact sum of the low bytes is then the
// difference, modulo 2^16.
constexpr std::size_t kVectorsPerFold = 256;

// Portable form, 16-byte vectors of the compiler's generic kind (SSE2 on
// x86-64, plain code where there is no vector unit).
typedef std::uint16_t U16x8 __attribute__((vector_size(16)));
constexpr std::size_t kGenericBytes = sizeof(U16x8);

void addPositionsGeneric(const std::uint8_t* p, std::size_t vectors,
                         PositionSums& sums) {
  constexpr bool little = std::endian::native == std::endian::little;
  while (vectors != 0) {
    const std::size_t n = vectors < kVectorsPerFold ? vectors : kVectorsPerFold;
    U16x8 whole0 = {}, whole1 = {}, high0 = {}, high1 = {};
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2, p += 2 * kGenericBytes) {
      U16x8 v0, v1;
      std::memcpy(&v0, p, kGenericBytes);
      std::memcpy(&v1, p + kGenericBytes, kGenericBytes);
      whole0 += v0;
      high0 += v0 >> 8;
      whole1 += v1;
      high1 += v1 >> 8;
    }
    if (i < n) {
      U16x8 v;
      std::memcpy(&v, p, kGenericBytes);
      whole0 += v;
      high0 += v >> 8;
      p += kGenericBytes;
    }
    vectors -= n;
    const U16x8 high = high0 + high1;
    const U16x8 low = whole0 + whole1 - (high << 8);
    // On a little-endian host the low byte of a lane is its first byte.
    const U16x8 first = little ? low : high;
    const U16x8 second = little ? high : low;
    for (int j = 0; j < 8; j += 2) {
      sums.at[0] += first[j];
      sums.at[1] += second[j];
      sums.at[2] += first[j + 1];
      sums.at[3] += second[j + 1];
    }
  }
}

#if defined(__x86_64__)
// The same with 32-byte AVX2 vectors, chosen at run time on the processors
// that have it. x86-64 is little-endian: the even 16-bit lanes are the low
// halves of the 32-bit lanes. The folded sums stay in 32-bit lanes, emptied
// into the totals every 256 folds (a lane then holds less than 2^24).
constexpr std::size_t kAvx2Bytes = 32;
constexpr std::size_t kAvx2RoundBytes = 4 * kAvx2Bytes;

__attribute__((target("avx2"))) inline __m256i load(const std::uint8_t* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

// Adds `n` vectors, a multiple of four, as 16-bit lanes: the wrapping sums
// of the whole lanes into `whole`, the sums of their high bytes into `high`.
// Four vectors a round, into two sets of sums. The two sums are outputs
// of different meaning, each named at the one call.
// NOLINTBEGIN(bugprone-easily-swappable-parameters)
__attribute__((target("avx2"), noinline)) void addLanesAvx2(
    const std::uint8_t* p, std::size_t n, __m256i& whole, __m256i& high) {
  // NOLINTEND(bugprone-easily-swappable-parameters)
  __m256i w0 = _mm256_setzero_si256(), w1 = _mm256_setzero_si256();
  __m256i h0 = _mm256_setzero_si256(), h1 = _mm256_setzero_si256();
  const std::uint8_t* const end = p + n * kAvx2Bytes;
  while (p != end) {
    __m256i v0 = load(p);
    __m256i v1 = load(p + kAvx2Bytes);
    __m256i v2 = load(p + 2 * kAvx2Bytes);
    __m256i v3 = load(p + 3 * kAvx2Bytes);
    // Each vector is used twice; keeping it in a register stops the
    // compiler from loading it a second time for the addition.
    asm("" : "+x"(v0), "+x"(v1), "+x"(v2), "+x"(v3));
    w0 = _mm256_add_epi16(w0, _mm256_add_epi16(v0, v2));
    w1 = _mm256_add_epi16(w1, _mm256_add_epi16(v1, v3));
    h0 = _mm256_add_epi16(h0, _mm256_add_epi16(_mm256_srli_epi16(v0, 8),
                                               _mm256_srli_epi16(v2, 8)));
    h1 = _mm256_add_epi16(h1, _mm256_add_epi16(_mm256_srli_epi16(v1, 8),
                                               _mm256_srli_epi16(v3, 8)));
    p += 4 * kAvx2Bytes;
  }
  whole = _mm256_add_epi16(w0, w1);
  high = _mm256_add_epi16(h0, h1);
}

// `vectors` is a multiple of four.
__attribute__((target("avx2"))) void addPositionsAvx2(const std::uint8_t* p,
                                                      std::size_t vectors,
                                                      PositionSums& sums) {
  const __m256i lowHalves = _mm256_set1_epi32(0xFFFF);
  __m256i folded[4];
  for (__m256i& f : folded) f = _mm256_setzero_si256();
  const auto empty = [&](int k) __attribute__((target("avx2"))) {
    alignas(32) std::uint32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), folded[k]);
    for (const std::uint32_t lane : lanes) sums.at[k] += lane;
    folded[k] = _mm256_setzero_si256();
  };
  std::size_t folds = 0;
  while (vectors != 0) {
    const std::size_t n = vectors < kVectorsPerFold ? vectors : kVectorsPerFold;
    __m256i whole, high;
    addLanesAvx2(p, n, whole, high);
    p += n * kAvx2Bytes;
    vectors -= n;
    const __m256i low = _mm256_sub_epi16(whole, _mm256_slli_epi16(high, 8));
    folded[0] = _mm256_add_epi32(folded[0], _mm256_and_si256(low, lowHalves));
    folded[1] = _mm256_add_epi32(folded[1], _mm256_and_si256(high, lowHalves));
    folded[2] = _mm256_add_epi32(folded[2], _mm256_srli_epi32(low, 16));
    folded[3] = _mm256_add_epi32(folded[3], _mm256_srli_epi32(high, 16));
    if (++folds % 256 == 0) {
      for (int k = 0; k < 4; ++k) empty(k);
    }
  }
  for (int k = 0; k < 4; ++k) empty(k);
}
#endif

std::uint64_t addScalarWords(const std::uint8_t* p, std::size_t words) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < words; ++i, p += 4) {
    sum += loadBigEndian32(p);
  }
  return sum;
}

}  // namespace

std::uint64_t sumBigEndianWordsPortable(const std::uint8_t* p,
                                        std::size_t words) {
  PositionSums sums;
  const std::size_t vectors = words * 4 / kGenericBytes;
  addPositionsGeneric(p, vectors, sums);
  const std::size_t done = vectors * kGenericBytes / 4;
  return sums.total() + addScalarWords(p + 4 * done, words - done);
}

#if defined(__x86_64__)
bool haveAvx2() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}

std::uint64_t sumBigEndianWordsAvx2(const std::uint8_t* p, std::size_t words) {
  // The AVX2 instructions run only on a CPU that has them.
  if (!haveAvx2()) return sumBigEndianWordsPortable(p, words);
  PositionSums sums;
  const std::size_t rounds = words * 4 / kAvx2RoundBytes;
  addPositionsAvx2(p, rounds * 4, sums);
  const std::size_t done = rounds * kAvx2RoundBytes / 4;
  return sums.total() + addScalarWords(p + 4 * done, words - done);
}
#else
bool haveAvx2() { return false; }

std::uint64_t sumBigEndianWordsAvx2(const std::uint8_t* p, std::size_t words) {
  return sumBigEndianWordsPortable(p, words);
}
#endif

}  // namespace zorv::detail

namespace zorv {

PositionSums positionSums(const std::uint8_t* p, std::size_t size) {
  PositionSums sums;
  std::size_t done = 0;
#if defined(__x86_64__)
  if (detail::haveAvx2()) {
    const std::size_t rounds = size / detail::kAvx2RoundBytes;
    detail::addPositionsAvx2(p, rounds * 4, sums);
    done = rounds * detail::kAvx2RoundBytes;
  }
#endif
  if (done == 0) {
    const std::size_t vectors = size / detail::kGenericBytes;
    detail::addPositionsGeneric(p, vectors, sums);
    done = vectors * detail::kGenericBytes;
  }
  // Each kernel takes a multiple of four bytes: the rest keep their places.
  for (std::size_t i = done; i < size; ++i) sums.at[i & 3] += p[i];
  return sums;
}

std::uint64_t sumBigEndianWords(const std::uint8_t* p, std::size_t words) {
  return detail::haveAvx2() ? detail::sumBigEndianWordsAvx2(p, words)
                            : detail::sumBigEndianWordsPortable(p, words);
}

}  // namespace zorv
