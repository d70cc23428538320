// A picture of a flash dump: its regions drawn to scale as SVG, in rows
// like the lines of a hex dump, chains coloured by verdict, padding and
// data in muted tones, rejected candidates as ticks, with a legend and each
// row's offset in hexadecimal. Each chain is labelled where it starts (its
// offset, its images and their types), inside its bar where it fits, else
// beside it; the boundaries between its images and its corrupt images are
// marked. Regions smaller than a cell of the picture (about a pixel) are
// merged into one summary mark a run of cells, drawn over the rest, that
// counts them: the picture's size is bounded whatever the dump holds, and
// so is the memory that makes it. Every region drawn on its own, and every
// summary mark, is one element with a <title>, so that what is too small
// to label shows what it is on hover.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "chain/listener.hpp"
#include "chain/regions.hpp"

namespace zorv {

enum class ChainVerdict { Ok, Warnings, Corrupt };

// What the picture shows of a chain besides its region.
struct MapChain {
  unsigned images = 0;
  // The types of its first images, in order (MAP_TYPES_SHOWN at most).
  std::vector<std::uint32_t> types;
  ChainVerdict verdict = ChainVerdict::Ok;
  // The starts of its images after the first, and the spans of its
  // corrupt images.
  std::vector<std::uint64_t> boundaries;
  struct Span {
    std::uint64_t offset;
    std::uint64_t end;
  };
  std::vector<Span> corrupt;
  unsigned firstCorrupt = 0;  // the number of its first corrupt image
};

inline constexpr std::size_t MAP_TYPES_SHOWN = 6;

MapChain mapChainOf(const FoundChain& chain);

// What the picture writes of a chain, kept without text of its own: its
// label and title are made as it is drawn.
struct ChainSummary {
  std::uint64_t offset = 0;
  unsigned images = 0;
  unsigned firstCorrupt = 0;
  bool severalCorrupt = false;
  std::uint8_t typeCount = 0;
  std::array<std::uint32_t, MAP_TYPES_SHOWN> types{};
};
ChainSummary chainSummaryOf(const Region& region, const MapChain& chain);
// "0x40: 3 images, types 2, 4, 10, image 2 corrupt"
std::string chainLabel(const ChainSummary& chain);
// What a region drawn on its own is, for its <title>; `chain` for a chain.
std::string regionTitle(const Region& region, ChainVerdict verdict,
                        const ChainSummary& chain);

// A region's place among the kinds the picture tells apart, as in
// DumpMapBuilder::Cell::counts: chains ok, with warnings, corrupt; erased,
// zeros, data.
std::size_t mapKindIndex(RegionKind kind, ChainVerdict verdict);

// Builds the picture from the regions as they are laid out, in file order,
// and the rejected candidates' places in any order.
class DumpMapBuilder {
 public:
  // The cells the dump is kept in: each holds a power of two of bytes,
  // doubled (two cells merged into one) whenever an offset lies beyond.
  static constexpr std::size_t kCells = 1U << 14;

  DumpMapBuilder();
  void region(const Region& region);
  void chain(const Region& region, const MapChain& chain);
  void rejected(std::uint64_t offset);
  // The dump ended after `size` bytes.
  void finish(std::uint64_t size);

  // Writes the SVG document in pieces to `put`. The text is made only of
  // numbers and words of its own: no name from the command line goes in.
  void draw(const std::function<void(std::string_view)>& put) const;

  // The bytes a cell holds now.
  std::uint64_t cellBytes() const { return cellBytes_; }

  // What lies in one cell besides the regions drawn on their own.
  struct Cell {
    // Regions merged into it, by kind: chains ok, with warnings, corrupt;
    // erased, zeros, data.
    std::uint32_t counts[6] = {};
    bool rejected = false;
    bool boundary = false;      // an image of a chain starts here
    bool corruptImage = false;  // a corrupt image lies here
    bool labelled = false;      // it holds one chain: `chain`
    ChainSummary chain;
    std::uint32_t total() const;
  };
  // A region drawn on its own: at least a cell long.
  struct Drawn {
    Region region;
    ChainVerdict verdict = ChainVerdict::Ok;
    ChainSummary chain;  // a chain's
  };
  const std::vector<Cell>& cells() const { return cells_; }
  const std::vector<Drawn>& drawn() const { return drawn_; }

 private:
  // Makes the cells wide enough for offsets up to `end`.
  void reach(std::uint64_t end);
  void add(const Drawn& drawn);
  Cell& cellAt(std::uint64_t offset) { return cells_[offset / cellBytes_]; }
  void mark(const MapChain::Span& span, bool Cell::*flag);

  std::uint64_t cellBytes_ = 1;
  std::uint64_t size_ = 0;
  std::size_t chains_ = 0;
  std::vector<Cell> cells_;
  std::vector<Drawn> drawn_;  // in file order
};

}  // namespace zorv
