/*
 * Records where each found chain lies, its image types and verdict, and where candidates were
 * rejected, while passing the scan's events on to the next listener. A chain starts with follow(),
 * which may join the carver and that listener, and is completed by found(). regions() and map()
 * then combine the records with the scan's result, so they are called after the scan.
 */
#include "checkimage/scan_layout.hpp"

namespace zorv {

ChainListener* ScanLayout::follow(std::uint64_t offset) {
  ChainListener* next = next_.follow(offset);
  if (carver_ == nullptr) return next;
  ChainListener* piece = carver_->follow(offset);
  if (next == nullptr) return piece;
  both_.push_back(std::make_unique<Both>(*next, *piece));
  return both_.back().get();
}

void ScanLayout::found(const FoundChain& chain) {
  if (carver_ != nullptr) {
    std::string path;
    if (Status status = carver_->found(chain, path)) {
      if (!carveError_) carveError_ = status;
    } else if (report_ != nullptr) {
      report_->carved(path);
    }
    if (!both_.empty()) both_.pop_front();
  }
  spans_.push_back({chain.offset, chainEndOf(chain), 0, false});
  MapChain drawn;
  drawn.images = static_cast<unsigned>(chain.images.size());
  for (const ScannedImage& image : chain.images) {
    // An incomplete header gives no type, so three images may come with only two types.
    if (image.summary.headerComplete) {
      drawn.types.push_back(image.summary.header.get(U32Field::ContentsType));
    }
  }
  // Corruption outranks warnings: a chain with 1 corrupt and 2 warnings is drawn as Corrupt.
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
