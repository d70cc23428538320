// A picture of a flash dump: its regions drawn to scale as SVG, in rows
// like the lines of a hex dump, chains coloured by verdict and labelled
// with their images, padding and data in muted tones, rejected candidates
// as ticks, with a legend and each row's offset in hexadecimal. Every
// region is one element (a group of the pieces it is drawn in) with a
// <title>, so that regions too small to label show what they are on hover.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "chain/regions.hpp"

namespace zorv {

// The places of rejected candidates, kept to within a bucket whose size
// doubles whenever the next offset lies beyond the buckets, so that the
// memory stays the same however many there are and however long the dump.
class TickBuckets {
 public:
  static constexpr std::size_t kBuckets = 1U << 16;
  void add(std::uint64_t offset);
  // The start of every bucket that holds a candidate, in order.
  std::vector<std::uint64_t> offsets() const;

 private:
  std::uint64_t bucketSize_ = 256;
  std::vector<bool> marked_ = std::vector<bool>(kBuckets);
};

enum class ChainVerdict { Ok, Warnings, Corrupt };

struct MapChain {
  unsigned images = 0;
  std::vector<std::uint32_t> types;  // each image's type, in order
  ChainVerdict verdict = ChainVerdict::Ok;
};

struct DumpMap {
  std::uint64_t size = 0;
  std::vector<Region> regions;   // consecutive, from 0 to size
  std::vector<MapChain> chains;  // a chain region's `find` indexes this
  std::vector<std::uint64_t> rejected;
};

// Writes the SVG document in pieces to `put`. The text is made only of
// numbers and words of its own: no name from the command line goes in.
void drawDumpMap(const DumpMap& map,
                 const std::function<void(std::string_view)>& put);

}  // namespace zorv
