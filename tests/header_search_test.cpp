#include "image/header_search.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "image/image_header.hpp"
#include "image/word_sum.hpp"

namespace zorv {
namespace {

// The first HeaderID in a stretch, found by trying every place.
const std::uint8_t* naiveFind(const std::uint8_t* p, std::size_t n) {
  for (std::size_t i = 0; i + 8 <= n; ++i) {
    if (std::memcmp(p + i, IMAGE_HEADER_ID.data(), 8) == 0) return p + i;
  }
  return nullptr;
}

// Every way against the plain search: HeaderIDs planted at every place
// around the 32- and 64-byte steps, cut by the stretch's end, near misses
// ('T' and a zero byte 7 further on with other bytes between), and text
// full of both first and last bytes.
TEST(FindHeaderId, EveryWayFindsTheFirstWholeHeaderId) {
  using Find = const std::uint8_t* (*)(const std::uint8_t*, std::size_t);
  std::vector<std::pair<const char*, Find>> ways = {
      {"portable", detail::findHeaderIdPortable}, {"chosen", findHeaderId}};
  if (detail::haveAvx2()) ways.push_back({"avx2", detail::findHeaderIdAvx2});
  std::mt19937 random(7);
  std::vector<std::uint8_t> data(300);
  for (const auto& [name, find] : ways) {
    for (std::size_t at = 0; at < 200; ++at) {
      for (const int fill : {0, 1, 2}) {
        for (auto& b : data) {
          b = fill == 0 ? static_cast<std::uint8_t>(random())
              : fill == 1
                  ? static_cast<std::uint8_t>("T\0T\0TAVIR-"[random() % 10])
                  : 0;
        }
        std::memcpy(data.data() + at, IMAGE_HEADER_ID.data(), 8);
        for (const std::size_t size : {data.size(), at + 8, at + 7}) {
          ASSERT_EQ(find(data.data(), size), naiveFind(data.data(), size))
              << name << " at " << at << " fill " << fill << " size " << size;
        }
      }
    }
  }
}

}  // namespace
}  // namespace zorv
