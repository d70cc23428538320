#include "checkimage/dump_layout.hpp"

#include <utility>

namespace zorv {

void DumpLayout::addTo(Find& find) {
  const FoundChain& chain = find.chain;
  spans_.push_back({chain.offset, chainEndOf(chain), 0, false});
  MapChain drawn;
  drawn.images = static_cast<unsigned>(chain.images.size());
  for (const ScannedImage& image : chain.images) {
    if (image.summary.headerComplete) {
      drawn.types.push_back(image.summary.header.get(U32Field::ContentsType));
    }
  }
  drawn.verdict = chain.result.corrupt != 0    ? ChainVerdict::Corrupt
                  : chain.result.warnings != 0 ? ChainVerdict::Warnings
                                               : ChainVerdict::Ok;
  chains_.push_back(std::move(drawn));
}

void DumpLayout::rejected(const RejectedCandidate& candidate) {
  ticks_.add(candidate.offset);
}

std::vector<Region> DumpLayout::regions(const ScanResult& result) const {
  return layOutRegions(result.bytes, spans_, result.fillRuns);
}

DumpMap DumpLayout::map(const ScanResult& result,
                        std::vector<Region> regions) const {
  DumpMap map;
  map.size = result.bytes;
  map.regions = std::move(regions);
  map.chains = chains_;
  map.rejected = ticks_.offsets();
  return map;
}

}  // namespace zorv
