// Where the finds, the fill runs and the rejected candidates of a scan lie
// in the dump, gathered as they go by on their way to the report: the
// regions are laid out as the finds come and wait in a spool for the report
// to print them after the finds; the picture of the dump (--map) takes
// them as they are laid out, with each chain's images and verdict and the
// places of the rejected. Its memory stays the same however many there
// are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

#include "chain/regions.hpp"
#include "chain/scanner.hpp"
#include "checkimage/scan_passes.hpp"
#include "report/dump_map.hpp"

namespace zorv {

class DumpLayout : public ScanPass {
 public:
  // With `drawn`, the regions go to the map being drawn too.
  explicit DumpLayout(DumpMapBuilder* drawn = nullptr);

  // Lays out the regions up to the find; adds nothing to it.
  void addTo(Find& find) override;
  void rejected(const RejectedCandidate& candidate) override;
  void fillRun(const Region& run) override;

  // The scan is over: the last regions are laid out. Then regions() holds
  // them all, in order. Fails when the spool of regions failed.
  Status finish(const ScanResult& result);
  RegionSpool& regions() { return regions_; }

 private:
  Status laidOut(const Region& region);

  DumpMapBuilder* drawn_;
  RegionSpool regions_;
  RegionLayout layout_;
  std::size_t finds_ = 0;
  std::uint64_t coveredTo_ = 0;  // the end of the finds so far
  // What the map shows of the chains whose regions are not laid out yet,
  // by their place among the finds, in file order.
  std::deque<std::pair<std::size_t, MapChain>> chains_;
  Status error_;
};

}  // namespace zorv
