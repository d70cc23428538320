#include "image/header_search.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "image/image_header.hpp"
#include "image/word_sum.hpp"

namespace zorv {
namespace {

// Every place of a whole HeaderID, found by trying every place.
std::vector<std::uint32_t> naiveFindAll(const std::uint8_t* p, std::size_t n) {
  std::vector<std::uint32_t> all;
  for (std::size_t i = 0; i + 8 <= n; ++i) {
    if (std::memcmp(p + i, IMAGE_HEADER_ID.data(), 8) == 0) {
      all.push_back(static_cast<std::uint32_t>(i));
    }
  }
  return all;
}

// Every way against the plain search: HeaderIDs planted at every place
// around the 32- and 64-byte steps, cut by the stretch's end, near misses
// ('T' and a zero byte 7 further on with other bytes between), text full of
// both first and last bytes, and HeaderIDs back to back; taken one at a
// time, a few at a time (resuming after the last), and all at once.
TEST(FindHeaderId, EveryWayFindsEveryWholeHeaderIdInOrder) {
  using Find = std::size_t (*)(const std::uint8_t*, std::size_t, std::uint32_t*,
                               std::size_t);
  std::vector<std::pair<const char*, Find>> ways = {
      {"portable", detail::findHeaderIdsPortable}, {"chosen", findHeaderIds}};
  if (detail::haveAvx2()) ways.push_back({"avx2", detail::findHeaderIdsAvx2});
  std::mt19937 random(7);
  std::vector<std::uint8_t> data(300);
  for (const auto& [name, find] : ways) {
    for (std::size_t at = 0; at < 200; ++at) {
      for (const int fill : {0, 1, 2, 3}) {
        for (std::size_t i = 0; i < data.size(); ++i) {
          data[i] =
              fill == 0 ? static_cast<std::uint8_t>(random())
              : fill == 1
                  ? static_cast<std::uint8_t>("T\0T\0TAVIR-"[random() % 10])
              : fill == 2 ? 0
                          : IMAGE_HEADER_ID[i % 8];
        }
        std::memcpy(data.data() + at, IMAGE_HEADER_ID.data(), 8);
        for (const std::size_t size : {data.size(), at + 8, at + 7}) {
          const std::vector<std::uint32_t> expected =
              naiveFindAll(data.data(), size);
          for (const std::size_t capacity :
               {std::size_t{1}, std::size_t{3}, std::size_t{64}}) {
            std::vector<std::uint32_t> found;
            std::size_t from = 0;
            for (;;) {
              std::uint32_t hits[64];
              const std::size_t n =
                  find(data.data() + from, size - from, hits, capacity);
              for (std::size_t k = 0; k < n; ++k) {
                found.push_back(static_cast<std::uint32_t>(from) + hits[k]);
              }
              if (n < capacity) break;
              from = found.back() + 1;
            }
            ASSERT_EQ(found, expected)
                << name << " at " << at << " fill " << fill << " size " << size
                << " capacity " << capacity;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace zorv
