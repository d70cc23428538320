// The word sum over more than 514 MiB in one call: long enough for the
// folded 32-bit lanes of the vector kernels to overflow unless they are
// emptied on time. Slow; labelled "long" so that quick runs leave it out.
#include <gtest/gtest.h>

#include <vector>

#include "image/word_sum.hpp"

namespace zorv::detail {
namespace {

TEST(SumBigEndianWordsLong, MoreThan514MiBOfOnesSumWithoutOverflow) {
  const std::size_t words = (std::size_t{520} << 20) / 4;
  const std::vector<std::uint8_t> ones(words * 4, 0xFF);
  EXPECT_EQ(sumBigEndianWords(ones.data(), words),
            std::uint64_t{words} * 0xFFFFFFFFu);
}

}  // namespace
}  // namespace zorv::detail
