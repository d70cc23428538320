#include "crypto/background_hasher.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace zorv {
namespace {

std::optional<std::vector<std::uint8_t>> sha256Of(const std::string& text) {
  return digestOf(
      DigestAlgorithm::Sha256,
      {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// Messages on both sides of the length where hashing moves to the thread,
// fed in odd pieces from one buffer that is written again at once, with a
// copy taken on the way: each digest is that of the bytes as they were fed,
// and the hasher then takes a new, short message on the caller's thread.
TEST(BackgroundHasher, HashesEachMessageAsFedWhereverItIsHashed) {
  constexpr std::uint64_t kFrom = BackgroundHasher::kThreadedFrom;
  std::mt19937 random(5);
  std::string message((3 << 20) + 7, '\0');
  for (char& c : message) c = static_cast<char>(random());
  BackgroundHasher hasher(DigestAlgorithm::Sha256);
  for (const std::size_t length : {std::size_t{0}, std::size_t{kFrom},
                                   std::size_t{kFrom + 1}, message.size()}) {
    SCOPED_TRACE(length);
    const std::size_t copyAt = length / 3 * 2;
    std::optional<Hasher> copied;
    std::string piece;
    for (std::size_t at = 0; at < length;) {
      if (!copied && at >= copyAt) copied.emplace(hasher.copy());
      const std::size_t size = std::min<std::size_t>(length - at, 40'000);
      piece.assign(message, at, size);
      hasher.update(reinterpret_cast<const std::uint8_t*>(piece.data()), size);
      piece.assign(size, 'x');
      at += size;
    }
    EXPECT_EQ(hasher.finish(), sha256Of(message.substr(0, length)));
    if (copied) {
      EXPECT_EQ(copied->finish(), sha256Of(message.substr(
                                      0, (copyAt + 39'999) / 40'000 * 40'000)));
    }
    hasher.update(reinterpret_cast<const std::uint8_t*>("abc"), 3);
    EXPECT_EQ(hasher.finish(), sha256Of("abc"));
  }
}

}  // namespace
}  // namespace zorv
