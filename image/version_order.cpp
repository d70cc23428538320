#include "image/version_order.hpp"

#include <array>
#include <cstddef>

namespace zorv {
namespace {

// The place of a release letter in the order, from 0; none for a byte that
// is no release letter.
std::optional<int> letterRank(std::uint8_t letter) {
  static constexpr std::array<std::uint8_t, 4> kOrder = {'A', 'B', 'T', 'R'};
  for (std::size_t i = 0; i < kOrder.size(); ++i) {
    if (kOrder[i] == letter) return static_cast<int>(i);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::strong_ordering> compareVersions(const ContentsVersion& a,
                                                    const ContentsVersion& b) {
  const std::optional<int> letterA = letterRank(a[4]);
  const std::optional<int> letterB = letterRank(b[4]);
  if (!letterA || !letterB) return std::nullopt;
  for (std::size_t i = 0; i < 4; ++i) {
    if (a[i] != b[i]) return a[i] <=> b[i];
  }
  if (*letterA != *letterB) return *letterA <=> *letterB;
  return a[5] <=> b[5];
}

}  // namespace zorv
