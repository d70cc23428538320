/*
 * Passes what a scan finds to the region layout, whose callback laidOut() spools each region and,
 * when a map is drawn, gives it to the map. addTo() queues each chain's map data until its region
 * comes back. error_ keeps the first failure, after which the layout is fed no more.
 */
#include "checkimage/dump_layout.hpp"

#include <algorithm>
#include <utility>

namespace zorv {

DumpLayout::DumpLayout(DumpMapBuilder* drawn)
    : drawn_(drawn),
      layout_([this](const Region& region) { return laidOut(region); }) {}

Status DumpLayout::laidOut(const Region& region) {
  if (drawn_ != nullptr) {
    if (region.kind == RegionKind::Chain) {
      // Finds inside the one before have no region of their own.
      while (!chains_.empty() && chains_.front().first < region.find) {
        chains_.pop_front();
      }
      if (!chains_.empty() && chains_.front().first == region.find) {
        drawn_->chain(region, chains_.front().second);
        chains_.pop_front();
      }
    } else {
      drawn_->region(region);
    }
  }
  return regions_.push(region);
}

void DumpLayout::addTo(Find& find) {
  const FoundChain& chain = find.chain;
  // A find inside the one before has no region: the map needs nothing of it.
  const bool inside = finds_ != 0 && chain.offset < coveredTo_;
  coveredTo_ = std::max(coveredTo_, chainEndOf(chain));
  if (drawn_ != nullptr && !inside) {
    chains_.emplace_back(finds_, mapChainOf(chain));
  }
  if (!error_) {
    error_ = layout_.find({chain.offset, chainEndOf(chain), 0, false}, finds_);
  }
  ++finds_;
}

void DumpLayout::rejected(const RejectedCandidate& candidate) {
  if (drawn_ != nullptr) drawn_->rejected(candidate.offset);
}

void DumpLayout::fillRun(const Region& run) {
  if (!error_) error_ = layout_.run(run);
}

Status DumpLayout::finish(const ScanResult& result) {
  // The layout finishes first, as its last regions may still go to the map.
  if (!error_) error_ = layout_.finish(result.bytes);
  if (drawn_ != nullptr) drawn_->finish(result.bytes);
  return error_;
}

}  // namespace zorv
