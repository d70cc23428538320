/*
 * Fans the scan's events out to a list of passes and lets each add to a find before the report
 * gets it.
 */
#include "checkimage/scan_passes.hpp"

#include <optional>
#include <utility>

namespace zorv {

ScanPasses::ScanPasses(ScanReport& report, std::vector<ScanPass*> passes,
                       bool listRejected)
    : report_(report),
      passes_(std::move(passes)),
      listRejected_(listRejected) {}

ChainListener* ScanPasses::follow(std::uint64_t offset) {
  // An entry is made even when no tee is needed, so found() can drop exactly one per chain.
  std::vector<std::unique_ptr<ChainTee>>& tees = tees_.emplace_back();
  ChainListener* followers = nullptr;
  for (ScanPass* pass : passes_) {
    ChainListener* follower = pass->follow(offset);
    if (follower == nullptr) continue;
    // Followers A, B and C become a tee of A and B, itself teed with C.
    if (followers != nullptr) {
      tees.push_back(std::make_unique<ChainTee>(*followers, *follower));
      follower = tees.back().get();
    }
    followers = follower;
  }
  return followers;
}

void ScanPasses::found(const FoundChain& chain) {
  // The chain's check says no more.
  if (!tees_.empty()) tees_.pop_front();
  Find find{chain, std::nullopt, std::nullopt};
  for (ScanPass* pass : passes_) pass->addTo(find);
  report_.found(find);
}

void ScanPasses::rejected(const RejectedCandidate& candidate) {
  // The passes hear of a rejected candidate whether or not the report lists it.
  for (ScanPass* pass : passes_) pass->rejected(candidate);
  if (listRejected_) report_.rejected(candidate);
}

void ScanPasses::fillRun(const Region& run) {
  for (ScanPass* pass : passes_) pass->fillRun(run);
}

}  // namespace zorv
