// The passes that ride on the scan's one read (digests, carving, the
// layout of the dump) and the one listener that runs them: it follows each
// find with every pass that reads its chain as the check goes, and once the
// chain is checked lets each pass add its part to the find and hands the
// find, whole, to the report.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "chain/listener.hpp"
#include "chain/outcomes.hpp"
#include "report/report.hpp"

namespace zorv {

class ScanPass {
 public:
  virtual ~ScanPass() = default;
  // A find starts at `offset`: what takes what its chain's check hands on,
  // if anything (see ScanListener::follow).
  virtual ChainListener* follow(std::uint64_t /*offset*/) { return nullptr; }
  // The find's chain is checked: the pass adds its part to `find`, or only
  // takes note of it. Finds come in the order they were followed.
  virtual void addTo(Find& find) = 0;
  // Every rejected candidate, listed or not, in file order.
  virtual void rejected(const RejectedCandidate& /*candidate*/) {}
  // Every fill run, as ScanListener::fillRun has it.
  virtual void fillRun(const Region& /*run*/) {}
};

class ScanPasses : public ScanListener {
 public:
  // The passes in the order they add their parts; the report is handed
  // the rejected candidates too when they are listed (`listRejected`).
  ScanPasses(ScanReport& report, std::vector<ScanPass*> passes,
             bool listRejected);

  ChainListener* follow(std::uint64_t offset) override;
  void found(const FoundChain& chain) override;
  void rejected(const RejectedCandidate& candidate) override;
  void fillRun(const Region& run) override;

 private:
  ScanReport& report_;
  std::vector<ScanPass*> passes_;
  bool listRejected_;
  // Of each find under way, in file order: what hands its chain's check on
  // to more than one pass.
  std::deque<std::vector<std::unique_ptr<ChainTee>>> tees_;
};

}  // namespace zorv
