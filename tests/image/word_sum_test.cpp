#include "image/word_sum.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace zorv::detail {
namespace {

std::uint64_t referenceSum(const std::uint8_t* p, std::size_t words) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < words; ++i) {
    std::uint32_t word = 0;
    for (std::size_t j = 0; j < 4; ++j) word = (word << 8) | p[4 * i + j];
    sum += word;
  }
  return sum;
}

// Both kernels against the plain sum: short inputs around the vector sizes,
// unaligned starts, and inputs long enough for the 16-bit lanes and the
// 32-bit folded lanes to be emptied many times. All-0xFF bytes are the worst
// case for every lane. The AVX2 kernel is tried only where the CPU has it.
TEST(SumBigEndianWords, EveryKernelGivesTheExactSum) {
  std::mt19937 random(42);
  std::vector<std::uint8_t> data(9 << 20);
  for (auto& b : data) b = static_cast<std::uint8_t>(random());
  const std::vector<std::uint8_t> ones(9 << 20, 0xFF);
  struct Kernel {
    const char* name;
    std::uint64_t (*sum)(const std::uint8_t*, std::size_t);
  };
  std::vector<Kernel> kernels = {{"portable", sumBigEndianWordsPortable},
                                 {"chosen", sumBigEndianWords}};
  if (haveAvx2()) kernels.push_back({"avx2", sumBigEndianWordsAvx2});
  std::vector<std::size_t> sizes;
  for (std::size_t w = 0; w <= 80; ++w) sizes.push_back(w);
  for (const std::size_t w : {1023u, 1024u, 2047u, 2048u, 2049u, 65536u,
                              (2u << 20) / 4 * 257 / 256, (8u << 20) / 4 + 3}) {
    sizes.push_back(w);
  }
  for (const Kernel& k : kernels) {
    for (const std::size_t words : sizes) {
      for (const std::size_t start : {0u, 1u, 3u}) {
        ASSERT_EQ(k.sum(data.data() + start, words),
                  referenceSum(data.data() + start, words))
            << k.name << " " << words << " words from " << start;
      }
      ASSERT_EQ(k.sum(ones.data(), words), referenceSum(ones.data(), words))
          << k.name << " " << words << " words of 0xFF";
    }
  }
}

// The position sums against plain byte sums, over lengths of any remainder
// and up to the 0xFF input that empties every lane many times.
TEST(PositionSums, EachPlaceOfAWordHasItsBytesSum) {
  std::mt19937 random(43);
  std::vector<std::uint8_t> data(9 << 20);
  for (auto& b : data) b = static_cast<std::uint8_t>(random());
  const std::vector<std::uint8_t> ones(9 << 20, 0xFF);
  for (const std::vector<std::uint8_t>* input :
       {static_cast<const std::vector<std::uint8_t>*>(&data), &ones}) {
    for (const std::size_t size : {0u, 1u, 3u, 15u, 16u, 17u, 127u, 128u, 129u,
                                   131u, 4097u, 65539u, (9u << 20) - 1}) {
      PositionSums expected;
      for (std::size_t i = 0; i < size; ++i) {
        expected.at[i & 3] += (*input)[1 + i];
      }
      const PositionSums got = positionSums(input->data() + 1, size);
      for (int k = 0; k < 4; ++k) {
        ASSERT_EQ(got.at[k], expected.at[k]) << size << " bytes, place " << k;
      }
    }
  }
}

}  // namespace
}  // namespace zorv::detail
