// The order of contents versions, on each field in turn and at the edges
// of each: the numbers, the release letters, the number after the letter,
// and versions with no place in the order.
#include "image/version_order.hpp"

#include <gtest/gtest.h>

#include <compare>
#include <optional>

namespace zorv {
namespace {

// Lays out the eight bytes as four numbers, the letter, its number and two product characters. The
// product must have two readable bytes, since both are taken without a length check.
ContentsVersion version(std::uint8_t a, std::uint8_t b, std::uint8_t c,
                        std::uint8_t d, std::uint8_t letter, std::uint8_t n,
                        const char* product = "P1") {
  return {a,
          b,
          c,
          d,
          letter,
          n,
          static_cast<std::uint8_t>(product[0]),
          static_cast<std::uint8_t>(product[1])};
}

TEST(VersionOrder, ComparesTheNumbersThenTheLetterThenItsNumber) {
  using std::strong_ordering;
  struct Case {
    const char* what;
    ContentsVersion a;
    ContentsVersion b;
    std::optional<strong_ordering> order;
  };
  const Case cases[] = {
      {"same", version(1, 0, 0, 0, 'R', 1), version(1, 0, 0, 0, 'R', 1),
       strong_ordering::equal},
      {"the product takes no part", version(1, 0, 0, 0, 'R', 1, "P1"),
       version(1, 0, 0, 0, 'R', 1, "Q9"), strong_ordering::equal},
      {"first number", version(2, 0, 0, 0, 'A', 0),
       version(1, 255, 255, 255, 'R', 255), strong_ordering::greater},
      {"last number", version(1, 0, 0, 0, 'R', 9), version(1, 0, 0, 1, 'A', 0),
       strong_ordering::less},
      {"numbers, not their texts", version(1, 10, 0, 0, 'R', 1),
       version(1, 9, 0, 0, 'R', 1), strong_ordering::greater},
      {"0 and 255", version(0, 0, 0, 0, 'R', 0), version(255, 0, 0, 0, 'R', 0),
       strong_ordering::less},
      {"A before B", version(1, 0, 0, 0, 'A', 9), version(1, 0, 0, 0, 'B', 0),
       strong_ordering::less},
      {"B before T", version(1, 0, 0, 0, 'B', 9), version(1, 0, 0, 0, 'T', 0),
       strong_ordering::less},
      {"T before R", version(1, 0, 0, 0, 'T', 255), version(1, 0, 0, 0, 'R', 0),
       strong_ordering::less},
      {"R after A", version(1, 0, 0, 0, 'R', 0), version(1, 0, 0, 0, 'A', 255),
       strong_ordering::greater},
      {"the number after the letter", version(1, 0, 0, 0, 'R', 10),
       version(1, 0, 0, 0, 'R', 2), strong_ordering::greater},
      {"none has no place", ContentsVersion{}, version(0, 0, 0, 0, 'A', 0),
       std::nullopt},
      {"nor a letter no -v text gives", version(1, 0, 0, 0, 'X', 1),
       version(1, 0, 0, 0, 'R', 1), std::nullopt},
      {"nor a lower-case one", version(1, 0, 0, 0, 'R', 1),
       version(1, 0, 0, 0, 'r', 1), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both sides are optionals, so a pair without an order matches only an empty result, never
    // equal.
    EXPECT_EQ(compareVersions(c.a, c.b), c.order);
    // The order is the same read the other way round.
    const std::optional<strong_ordering> back = compareVersions(c.b, c.a);
    // Once both are known to hold a value or both to be empty, testing back alone is enough before
    // c.order is dereferenced.
    ASSERT_EQ(back.has_value(), c.order.has_value());
    if (back) {
      // Comparing 0 with an ordering reverses it: less becomes greater, and equal stays equal.
      EXPECT_EQ(*back, 0 <=> *c.order);
    }
  }
}

}  // namespace
}  // namespace zorv
