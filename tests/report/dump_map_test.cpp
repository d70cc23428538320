// The picture of a dump: one element a region, each with its title, tiny
// regions still drawn, labels where they fit, and the rejected candidates'
// ticks kept in bounded buckets. (Its rendering is tested end to end.)
#include "report/dump_map.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zorv {
namespace {

std::string drawn(const DumpMap& map) {
  std::string svg;
  drawDumpMap(map, [&](std::string_view piece) { svg += piece; });
  return svg;
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos;
       at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

TEST(DumpMap, DrawsEveryRegionOnceWithItsTitleAndLabelsWhereTheyFit) {
  DumpMap map;
  map.size = 0x100000;
  map.regions = {{0, 0x10000, RegionKind::Chain, 0},
                 {0x10000, 0x20, RegionKind::Chain, 1},  // far under a pixel
                 {0x10020, 0x8FFE0, RegionKind::Erased, 0},
                 {0xA0000, 0x50000, RegionKind::Data, 0},
                 {0xF0000, 0x10000, RegionKind::Zeros, 0}};
  map.chains = {{2, {2, 4}, ChainVerdict::Ok},
                {1, {10}, ChainVerdict::Corrupt}};
  map.rejected = {0x20000, 0x20001, 0xFFFFFF};
  const std::string svg = drawn(map);
  EXPECT_EQ(svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ", 0),
            0u);
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
  EXPECT_EQ(count(svg, "<g class=\"region "), map.regions.size());
  EXPECT_EQ(count(svg, "<g class=\"region chain ok\""), 1u);
  EXPECT_EQ(count(svg, "<g class=\"region chain corrupt\""), 1u);
  EXPECT_NE(svg.find("<title>chain at 0x0, 0x10000 bytes, 2 images, of type "
                     "2, 4: ok</title>"),
            std::string::npos);
  EXPECT_NE(svg.find("<title>chain at 0x10000, 0x20 bytes, 1 image, of type "
                     "10: corrupt</title>"),
            std::string::npos);
  EXPECT_NE(svg.find("<title>erased flash (0xFF) at 0x10020, 0x8FFE0 "
                     "bytes</title>"),
            std::string::npos);
  // The 64 KiB chain fills a row and carries its label; the 32-byte one is
  // drawn at the minimum width, without a label.
  EXPECT_NE(svg.find(">2 images: 2, 4</text>"), std::string::npos);
  EXPECT_EQ(svg.find(">1 image: 10</text>"), std::string::npos);
  EXPECT_NE(svg.find("width=\"3.00\""), std::string::npos);
  // A tick for each rejected candidate inside the dump.
  EXPECT_EQ(count(svg, "<line "), 5u /* axis */ + 2u + 1u /* legend */);
}

TEST(DumpMap, AnEmptyDumpIsAPictureWithoutRegions) {
  const std::string svg = drawn(DumpMap{});
  EXPECT_EQ(count(svg, "<g class=\"region "), 0u);
  EXPECT_NE(svg.find("</svg>\n"), std::string::npos);
}

TEST(TickBuckets, KeepEveryPlaceToWithinABucketThatGrowsWithTheDump) {
  TickBuckets ticks;
  ticks.add(0);
  ticks.add(300);
  ticks.add(301);
  EXPECT_EQ(ticks.offsets(), (std::vector<std::uint64_t>{0, 256}));
  // Past 16 MiB the buckets double: 0 and 256 share one, then 512 bytes.
  ticks.add(256ULL << 16);
  EXPECT_EQ(ticks.offsets(), (std::vector<std::uint64_t>{0, 256ULL << 16}));
  ticks.add(1ULL << 40);
  EXPECT_EQ(ticks.offsets().size(), 2u);
  EXPECT_EQ(ticks.offsets().back(), 1ULL << 40);
}

}  // namespace
}  // namespace zorv
