// The picture of a dump: one element a region that is a cell long at
// least, each with its title; smaller ones merged into summary marks that
// count them; labels where each chain starts, inside its bar or beside it;
// rejected candidates' ticks kept as the cells widen. (Its rendering is
// tested end to end.)
#include "report/dump_map.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zorv {
namespace {

std::string drawn(const DumpMapBuilder& map) {
  std::string svg;
  map.draw([&](std::string_view piece) { svg += piece; });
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

MapChain chainOf(unsigned images, std::vector<std::uint32_t> types,
                 ChainVerdict verdict) {
  MapChain chain;
  chain.images = images;
  chain.types = std::move(types);
  chain.verdict = verdict;
  return chain;
}

TEST(DumpMap, DrawsEachRegionOrMergesItIntoASummaryMarkThatCountsIt) {
  DumpMapBuilder map;
  MapChain big = chainOf(3, {2, 4, 10}, ChainVerdict::Corrupt);
  big.boundaries = {0x4000, 0x8000};
  big.corrupt = {{0x4000, 0x8000}};
  big.firstCorrupt = 2;
  map.chain({0, 0x10000, RegionKind::Chain, 0}, big);
  map.chain({0x10000, 0x20, RegionKind::Chain, 1},  // far under a pixel
            chainOf(1, {10}, ChainVerdict::Warnings));
  map.region({0x10020, 0x8FFE0, RegionKind::Erased, 0});
  map.region({0xA0000, 0x1000, RegionKind::Data, 0});  // between two large
  map.region({0xA1000, 0x4F000, RegionKind::Zeros, 0});
  map.region({0xF0000, 0x10000, RegionKind::Data, 0});
  map.rejected(0x20000);
  map.rejected(0x20001);
  map.finish(0x100000);
  const std::string svg = drawn(map);
  EXPECT_EQ(svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ", 0),
            0u);
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
  // 64 bytes a cell: the 32-byte chain is in a summary mark, the 4 KiB of
  // data between two large regions is drawn on its own.
  EXPECT_EQ(map.cellBytes(), 64u);
  EXPECT_EQ(count(svg, "<g class=\"region "), 5u);
  EXPECT_EQ(count(svg, "<g class=\"summary chain warnings\""), 1u);
  EXPECT_NE(svg.find("<title>1 region smaller than a pixel, in 0x10000 to "
                     "0x10040: 1 chain with warnings</title>"),
            std::string::npos);
  EXPECT_NE(svg.find("<title>chain at 0x0, 0x10000 bytes, 3 images, types 2, "
                     "4, 10: corrupt (image 2 is corrupt)</title>"),
            std::string::npos);
  EXPECT_NE(svg.find("<title>other data at 0xA0000, 0x1000 bytes</title>"),
            std::string::npos);
  // The large chain is labelled inside its bar where it starts, the small
  // one beside its mark.
  EXPECT_NE(svg.find("fill=\"#ffffff\">0x0: 3 images, types 2, 4, 10, image "
                     "2 corrupt</text>"),
            std::string::npos);
  EXPECT_NE(svg.find("fill=\"#202020\">0x10000: 1 image, type 10</text>"),
            std::string::npos);
  // The boundaries between its images, its corrupt image, the two
  // candidates in one cell.
  EXPECT_EQ(count(svg.substr(svg.find("<g class=\"boundaries\""),
                             svg.find("<g class=\"summary") -
                                 svg.find("<g class=\"boundaries\"")),
                  "<rect "),
            2u);
  const std::size_t corrupt = svg.find("<g class=\"corrupt-images\"");
  ASSERT_NE(corrupt, std::string::npos);
  EXPECT_EQ(
      count(svg.substr(corrupt, svg.find("</g>", corrupt) - corrupt), "<rect "),
      1u);
  const std::size_t rejected = svg.find("<g class=\"rejected\"");
  EXPECT_EQ(count(svg.substr(rejected, svg.find("</g>", rejected) - rejected),
                  "<rect "),
            1u);
}

// The rows fit the dump: as many as it has 16-byte lines, up to 16; an
// empty dump has none and no axis.
TEST(DumpMap, TheRowsFitTheDump) {
  struct Case {
    std::uint64_t size;
    std::size_t rows;
    const char* lastRow;
  };
  for (const Case& c : {Case{18, 2, ">0x10</text>"}, Case{16, 1, ">0x0</text>"},
                        Case{0x100000, 16, ">0xF0000</text>"}}) {
    DumpMapBuilder map;
    map.region({0, c.size, RegionKind::Data, 0});
    map.finish(c.size);
    const std::string svg = drawn(map);
    EXPECT_EQ(count(svg, "text-anchor=\"end\">0x"), c.rows) << c.size;
    EXPECT_NE(svg.find(c.lastRow), std::string::npos) << c.size;
  }
  DumpMapBuilder empty;
  empty.finish(0);
  const std::string svg = drawn(empty);
  EXPECT_EQ(count(svg, "<g class=\"region "), 0u);
  EXPECT_EQ(count(svg, "+0x0"), 0u);
  EXPECT_NE(svg.find("flash dump: empty"), std::string::npos);
}

// However far the cells widen, a candidate keeps its tick, and a summary
// mark still counts every region merged into it.
TEST(DumpMap, WideningCellsKeepEveryTickAndEveryRegionCounted) {
  DumpMapBuilder map;
  std::uint64_t at = 0;
  for (unsigned n = 0; n < 3 * DumpMapBuilder::kCells; ++n) {
    map.chain({at, 300, RegionKind::Chain, n},
              chainOf(1, {2}, ChainVerdict::Ok));
    map.rejected(at + 100);
    at += 300;
  }
  const std::uint64_t before = map.cellBytes();
  map.rejected(at + 5);
  map.region({at, 1ULL << 32, RegionKind::Erased, 0});
  map.finish(at + (1ULL << 32));
  EXPECT_GT(map.cellBytes(), before);
  std::uint64_t ticks = 0;
  std::uint64_t merged = 0;
  for (const DumpMapBuilder::Cell& cell : map.cells()) {
    ticks += cell.rejected ? 1 : 0;
    merged += cell.total();
  }
  EXPECT_EQ(merged, 3 * DumpMapBuilder::kCells);
  // The candidates among the chains share a cell or two; the last one has
  // its own.
  EXPECT_GE(ticks, 2u);
  EXPECT_TRUE(map.cells()[(at + 5) / map.cellBytes()].rejected);
  EXPECT_TRUE(map.cells()[0].rejected);
  EXPECT_EQ(map.drawn().size(), 1u);
}

}  // namespace
}  // namespace zorv
