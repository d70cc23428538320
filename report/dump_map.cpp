#include "report/dump_map.hpp"

#include <algorithm>
#include <utility>

#include "image/header_text.hpp"

namespace zorv {
namespace {

std::string imagesText(const ChainSummary& chain) {
  std::string text =
      std::to_string(chain.images) + (chain.images == 1 ? " image" : " images");
  for (std::size_t i = 0; i < chain.typeCount; ++i) {
    text += i != 0 ? ", " : chain.images == 1 ? ", type " : ", types ";
    text += std::to_string(chain.types[i]);
  }
  if (chain.typeCount < chain.images && chain.typeCount != 0) text += ", ...";
  return text;
}

const char* verdictText(ChainVerdict verdict) {
  return verdict == ChainVerdict::Corrupt    ? "corrupt"
         : verdict == ChainVerdict::Warnings ? "ok with warnings"
                                             : "ok";
}

}  // namespace

ChainSummary chainSummaryOf(const Region& region, const MapChain& chain) {
  ChainSummary summary;
  summary.offset = region.offset;
  summary.images = chain.images;
  summary.firstCorrupt = chain.firstCorrupt;
  summary.severalCorrupt = chain.corrupt.size() > 1;
  summary.typeCount =
      static_cast<std::uint8_t>(std::min(chain.types.size(), MAP_TYPES_SHOWN));
  std::copy_n(chain.types.begin(), summary.typeCount, summary.types.begin());
  return summary;
}

std::string chainLabel(const ChainSummary& chain) {
  std::string label = hexOffset(chain.offset) + ": " + imagesText(chain);
  if (chain.firstCorrupt != 0) {
    label += ", image " + std::to_string(chain.firstCorrupt) + " corrupt";
  }
  return label;
}

std::string regionTitle(const Region& region, ChainVerdict verdict,
                        const ChainSummary& chain) {
  const std::string where = " at " + hexOffset(region.offset) + ", " +
                            hexOffset(region.length) + " bytes";
  switch (region.kind) {
    case RegionKind::Chain: {
      std::string title = "chain" + where + ", " + imagesText(chain) + ": " +
                          verdictText(verdict);
      if (chain.firstCorrupt != 0) {
        title += " (image " + std::to_string(chain.firstCorrupt) +
                 (chain.severalCorrupt ? " is the first corrupt one)"
                                       : " is corrupt)");
      }
      return title;
    }
    case RegionKind::Erased:
      return "erased flash (0xFF)" + where;
    case RegionKind::Zeros:
      return "zeros (0x00)" + where;
    case RegionKind::Data:
      break;
  }
  return "other data" + where;
}

std::size_t mapKindIndex(RegionKind kind, ChainVerdict verdict) {
  switch (kind) {
    case RegionKind::Chain:
      return static_cast<std::size_t>(verdict);
    case RegionKind::Erased:
      return 3;
    case RegionKind::Zeros:
      return 4;
    case RegionKind::Data:
      break;
  }
  return 5;
}

MapChain mapChainOf(const FoundChain& chain) {
  MapChain drawn;
  drawn.images = static_cast<unsigned>(chain.images.size());
  for (const ScannedImage& image : chain.images) {
    const ImageSummary& summary = image.summary;
    if (summary.headerComplete && drawn.types.size() < MAP_TYPES_SHOWN) {
      drawn.types.push_back(summary.header.get(U32Field::ContentsType));
    }
    if (summary.number > 1) drawn.boundaries.push_back(summary.offset);
    if (anyCorrupt(image.findings)) {
      if (drawn.firstCorrupt == 0) drawn.firstCorrupt = summary.number;
      const std::uint64_t header =
          summary.headerComplete ? IMAGE_HEADER_SIZE : 0;
      drawn.corrupt.push_back(
          {summary.offset,
           std::max(summary.offset + header + summary.contentsFound,
                    summary.offset + 1)});
    }
  }
  drawn.verdict = chain.result.corrupt != 0    ? ChainVerdict::Corrupt
                  : chain.result.warnings != 0 ? ChainVerdict::Warnings
                                               : ChainVerdict::Ok;
  return drawn;
}

std::uint32_t DumpMapBuilder::Cell::total() const {
  std::uint32_t n = 0;
  for (const std::uint32_t count : counts) n += count;
  return n;
}

DumpMapBuilder::DumpMapBuilder() : cells_(kCells) {}

void DumpMapBuilder::reach(std::uint64_t end) {
  while (end > kCells * cellBytes_) {
    // Twice as wide: each new cell holds two old ones.
    for (std::size_t i = 0; i < kCells / 2; ++i) {
      Cell merged = cells_[2 * i];
      Cell& second = cells_[2 * i + 1];
      for (std::size_t k = 0; k < 6; ++k) merged.counts[k] += second.counts[k];
      merged.rejected = merged.rejected || second.rejected;
      merged.boundary = merged.boundary || second.boundary;
      merged.corruptImage = merged.corruptImage || second.corruptImage;
      if (!merged.labelled) {
        merged.labelled = second.labelled;
        merged.chain = second.chain;
      }
      if (merged.counts[0] + merged.counts[1] + merged.counts[2] != 1) {
        merged.labelled = false;
      }
      cells_[i] = merged;
    }
    std::fill(cells_.begin() + kCells / 2, cells_.end(), Cell{});
    cellBytes_ *= 2;
    // Regions now smaller than a cell join the cells.
    std::size_t kept = 0;
    for (Drawn& drawn : drawn_) {
      if (drawn.region.length >= cellBytes_) {
        drawn_[kept++] = drawn;
      } else {
        add(drawn);
      }
    }
    drawn_.resize(kept);
  }
}

void DumpMapBuilder::add(const Drawn& drawn) {
  if (drawn.region.length >= cellBytes_) {
    drawn_.push_back(drawn);
    return;
  }
  Cell& cell = cellAt(drawn.region.offset);
  ++cell.counts[mapKindIndex(drawn.region.kind, drawn.verdict)];
  if (drawn.region.kind == RegionKind::Chain) {
    const std::uint32_t chains =
        cell.counts[0] + cell.counts[1] + cell.counts[2];
    cell.labelled = chains == 1;
    cell.chain = drawn.chain;
  }
}

void DumpMapBuilder::mark(const MapChain::Span& span, bool Cell::*flag) {
  for (std::uint64_t cell = span.offset / cellBytes_;
       cell * cellBytes_ < span.end; ++cell) {
    cells_[cell].*flag = true;
  }
}

void DumpMapBuilder::region(const Region& region) {
  reach(region.offset + region.length);
  add({region, ChainVerdict::Ok, {}});
}

void DumpMapBuilder::chain(const Region& region, const MapChain& chain) {
  ++chains_;
  reach(region.offset + region.length);
  for (const std::uint64_t boundary : chain.boundaries) {
    if (boundary < region.offset + region.length) {
      cellAt(boundary).boundary = true;
    }
  }
  for (const MapChain::Span& span : chain.corrupt) {
    mark({span.offset, std::min(span.end, region.offset + region.length)},
         &Cell::corruptImage);
  }
  add({region, chain.verdict, chainSummaryOf(region, chain)});
}

void DumpMapBuilder::rejected(std::uint64_t offset) {
  reach(offset + 1);
  cellAt(offset).rejected = true;
}

void DumpMapBuilder::finish(std::uint64_t size) {
  size_ = size;
  reach(size);
}

}  // namespace zorv
