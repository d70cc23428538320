#include "checkimage/scan_layout.hpp"

namespace zorv {

void ScanLayout::found(const FoundChain& chain) {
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
  next_.found(chain);
}

void ScanLayout::rejected(const RejectedCandidate& candidate) {
  ticks_.add(candidate.offset);
  if (passRejected_) next_.rejected(candidate);
}

std::vector<Region> ScanLayout::regions(const ScanResult& result) const {
  return layOutRegions(result.bytes, spans_, result.fillRuns);
}

DumpMap ScanLayout::map(const ScanResult& result) const {
  DumpMap map;
  map.size = result.bytes;
  map.regions = regions(result);
  map.chains = chains_;
  map.rejected = ticks_.offsets();
  return map;
}

}  // namespace zorv
