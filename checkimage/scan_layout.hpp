// What the regions and the picture of a scanned dump need of its finds,
// gathered as the finds go by on their way to the report: where each chain
// lies, its images' types and its verdict, and where candidates were
// rejected.
#pragma once

#include <cstdint>
#include <vector>

#include "chain/regions.hpp"
#include "chain/scanner.hpp"
#include "checkimage/dump_map.hpp"

namespace zorv {

class ScanLayout : public ScanListener {
 public:
  // Hands everything on to `next`; rejected candidates only when
  // `passRejected` (the map takes them without their being listed).
  ScanLayout(ScanListener& next, bool passRejected)
      : next_(next), passRejected_(passRejected) {}

  ChainListener* follow(std::uint64_t offset) override {
    return next_.follow(offset);
  }
  void found(const FoundChain& chain) override;
  void rejected(const RejectedCandidate& candidate) override;

  // The dump as consecutive regions, once the scan has read it whole.
  std::vector<Region> regions(const ScanResult& result) const;
  DumpMap map(const ScanResult& result) const;

 private:
  ScanListener& next_;
  bool passRejected_;
  std::vector<FoundSpan> spans_;
  std::vector<MapChain> chains_;
  TickBuckets ticks_;
};

}  // namespace zorv
