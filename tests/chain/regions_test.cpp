// The fill runs of a dump and its regions: FillRuns against a plain search
// of every byte, in pieces of every size, and the layout of regions around
// the finds.
#include "chain/regions.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace zorv {
namespace {

// Every run of 0xFF or 0x00 at least `minimum` long, byte by byte.
std::vector<Region> plainRuns(const std::vector<std::uint8_t>& bytes,
                              std::uint64_t minimum) {
  std::vector<Region> runs;
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t j = i + 1;
    while (j < bytes.size() && bytes[j] == bytes[i]) ++j;
    if ((bytes[i] == 0xFF || bytes[i] == 0x00) && j - i >= minimum) {
      runs.push_back({i, j - i,
                      bytes[i] == 0xFF ? RegionKind::Erased : RegionKind::Zeros,
                      0});
    }
    i = j;
  }
  return runs;
}

std::vector<Region> fedRuns(const std::vector<std::uint8_t>& bytes,
                            std::uint64_t minimum, std::size_t pieceSize) {
  std::vector<Region> found;
  FillRuns runs([&](const Region& run) { found.push_back(run); }, minimum);
  for (std::size_t at = 0; at < bytes.size(); at += pieceSize) {
    runs.bytes({bytes.data() + at, std::min(pieceSize, bytes.size() - at)});
  }
  runs.finish();
  return found;
}

std::string shown(const std::vector<Region>& regions) {
  std::string text;
  for (const Region& r : regions) {
    text += std::to_string(r.offset) + "+" + std::to_string(r.length) + ":" +
            std::to_string(static_cast<int>(r.kind)) + " ";
  }
  return text;
}

// Data with fill runs of every length around the minimum, touching each
// other, at the start and at the end.
std::vector<std::uint8_t> mixedBytes(std::uint32_t seed, std::size_t size) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> bytes;
  while (bytes.size() < size) {
    const std::uint32_t pick = random() % 4;
    const std::size_t length = random() % 40;
    for (std::size_t i = 0; i < length; ++i) {
      const std::uint8_t byte = pick == 0 ? 0xFF
                                : pick == 1
                                    ? 0x00
                                    : static_cast<std::uint8_t>(random());
      bytes.push_back(byte);
    }
  }
  bytes.resize(size);
  return bytes;
}

TEST(FillRuns, FindTheRunsAPlainSearchFindsInPiecesOfAnySize) {
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    const std::vector<std::uint8_t> bytes = mixedBytes(seed, 3000);
    for (const std::uint64_t minimum : {2u, 7u, 16u, 33u}) {
      const std::string expected = shown(plainRuns(bytes, minimum));
      for (const std::size_t piece : {1u, 3u, 16u, 17u, 509u, 4096u}) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", minimum " +
                     std::to_string(minimum) + ", pieces of " +
                     std::to_string(piece));
        EXPECT_EQ(shown(fedRuns(bytes, minimum, piece)), expected);
      }
    }
  }
}

TEST(FillRuns, AWholeDumpOfOneFillIsOneRunAndEmptyIsNone) {
  const std::vector<std::uint8_t> erased(3 * FILL_RUN_MINIMUM + 5, 0xFF);
  EXPECT_EQ(shown(fedRuns(erased, FILL_RUN_MINIMUM, 1000)), "0+12293:1 ");
  EXPECT_EQ(shown(fedRuns({}, FILL_RUN_MINIMUM, 1000)), "");
  // One byte short of the minimum is data.
  const std::vector<std::uint8_t> shortRun(FILL_RUN_MINIMUM - 1, 0x00);
  EXPECT_EQ(shown(fedRuns(shortRun, FILL_RUN_MINIMUM, 100)), "");
}

// With runs of at least 50 bytes: a run counts for its part in a gap, and
// only when that part is itself 50 bytes long.
TEST(Regions, CoverTheDumpWithFindsTheirPaddingRunsAndData) {
  const std::vector<Region> runs = {
      {0, 100, RegionKind::Erased, 0},     // before the first find
      {150, 100, RegionKind::Zeros, 0},    // cut by the first find at 200
      {600, 50, RegionKind::Erased, 0},    // right after the padding
      {900, 200, RegionKind::Erased, 0}};  // past the end of the dump
  const std::vector<FoundSpan> finds = {
      {200, 500, 100, true},  // its padding runs on into the run at 600
      {520, 560, 0, false},   // inside the one before: no region
      {700, 800, 0, false}};
  const std::vector<Region> regions = layOutRegions(1000, finds, runs, 50);
  EXPECT_EQ(shown(regions),
            "0+100:1 100+50:3 150+50:2 200+300:0 500+150:1 650+50:3 "
            "700+100:0 800+100:3 900+100:1 ");
  EXPECT_EQ(regions[6].find, 2u);
  EXPECT_EQ(shown(layOutRegions(0, {}, {})), "");
  EXPECT_EQ(shown(layOutRegions(10, {}, {})), "0+10:3 ");
}

// A region's kind depends only on the bytes in it: a run that begins inside
// a chain (its contents ending in fill bytes) or reaches into the next one
// is cut at the chain, and what is left is data when it is shorter than a
// run. Two chains back to back are two regions.
TEST(Regions, ARunCountsOnlyForItsPartAfterTheChain) {
  struct Case {
    const char* what;
    std::vector<Region> runs;
    std::vector<FoundSpan> finds;
    const char* regions;
  };
  const std::vector<Case> cases = {
      {"49 bytes after the chain",
       {{100, 149, RegionKind::Erased, 0}},
       {{0, 200, 0, false}},
       "0+200:0 200+49:3 "},
      {"50 bytes after the chain",
       {{100, 150, RegionKind::Erased, 0}},
       {{0, 200, 0, false}},
       "0+200:0 200+50:1 "},
      {"49 bytes before the next chain",
       {{200, 100, RegionKind::Zeros, 0}},
       {{0, 200, 0, false}, {249, 300, 0, false}},
       "0+200:0 200+49:3 249+51:0 "},
      {"chains back to back",
       {},
       {{0, 100, 0, false}, {100, 250, 0, false}},
       "0+100:0 100+150:0 "},
  };
  for (const Case& c : cases) {
    const std::uint64_t size = c.finds.back().end;
    const std::uint64_t end = std::max<std::uint64_t>(
        size, c.runs.empty() ? 0 : c.runs.back().offset + c.runs.back().length);
    EXPECT_EQ(shown(layOutRegions(end, c.finds, c.runs, 50)), c.regions)
        << c.what;
  }
}

}  // namespace
}  // namespace zorv
