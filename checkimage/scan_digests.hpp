// --scan --digest: SHA-256 of each find's chain, from its first header to
// its end as the check finds it, and of its images' contents, taken from
// what the chain's check hands on in the scan's one pass.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "checkimage/scan_passes.hpp"

namespace zorv {

class ScanDigests : public ScanPass {
 public:
  ScanDigests();
  ~ScanDigests() override;
  ScanDigests(const ScanDigests&) = delete;
  ScanDigests& operator=(const ScanDigests&) = delete;

  ChainListener* follow(std::uint64_t offset) override;
  // The find is given its digests.
  void addTo(Find& find) override;

 private:
  class Follower;

  // In file order, as the finds come; each where the chain's check can
  // reach it until the find is complete.
  std::deque<std::unique_ptr<Follower>> followed_;
};

}  // namespace zorv
