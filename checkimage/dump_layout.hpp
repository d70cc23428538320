// Where the finds and the rejected candidates of a scan lie in the dump,
// gathered as the finds go by on their way to the report: each chain's
// span, its images' types and its verdict, and the places of the rejected.
// From them, once the scan has read the input whole, come the regions of
// the report and the picture of the dump (--map).
#pragma once

#include <vector>

#include "chain/regions.hpp"
#include "chain/scanner.hpp"
#include "checkimage/scan_passes.hpp"
#include "report/dump_map.hpp"

namespace zorv {

class DumpLayout : public ScanPass {
 public:
  // Takes note of where the find lies; adds nothing to it.
  void addTo(Find& find) override;
  void rejected(const RejectedCandidate& candidate) override;

  // The dump as consecutive regions.
  std::vector<Region> regions(const ScanResult& result) const;
  // The picture of the dump, over the regions laid out for it.
  DumpMap map(const ScanResult& result, std::vector<Region> regions) const;

 private:
  std::vector<FoundSpan> spans_;
  std::vector<MapChain> chains_;
  TickBuckets ticks_;
};

}  // namespace zorv
