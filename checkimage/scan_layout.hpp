// What the regions and the picture of a scanned dump need of its finds,
// gathered as the finds go by on their way to the report: where each chain
// lies, its images' types and its verdict, and where candidates were
// rejected.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "chain/regions.hpp"
#include "chain/scanner.hpp"
#include "checkimage/carve.hpp"
#include "report/dump_map.hpp"
#include "report/report.hpp"

namespace zorv {

class ScanLayout : public ScanListener {
 public:
  // Hands everything on to `next`; rejected candidates only when
  // `passRejected` (the map takes them without their being listed).
  // With a `carver`, each find's chain is carved too and `report` told
  // where.
  ScanLayout(ScanListener& next, bool passRejected, Carver* carver = nullptr,
             ScanReport* report = nullptr)
      : next_(next),
        passRejected_(passRejected),
        carver_(carver),
        report_(report) {}

  ChainListener* follow(std::uint64_t offset) override;
  void found(const FoundChain& chain) override;
  void rejected(const RejectedCandidate& candidate) override;

  // The dump as consecutive regions, once the scan has read it whole.
  std::vector<Region> regions(const ScanResult& result) const;
  DumpMap map(const ScanResult& result) const;
  // The first failure to carve a chain.
  const Status& carveError() const { return carveError_; }

 private:
  // Hands what one chain's check says on to two listeners.
  class Both : public ChainListener {
   public:
    Both(ChainListener& first, ChainListener& second)
        : first_(first), second_(second) {}
    void image(const ImageSummary& summary,
               const std::vector<Finding>& findings) override {
      first_.image(summary, findings);
      second_.image(summary, findings);
    }
    void end(const ChainEnd& end) override {
      first_.end(end);
      second_.end(end);
    }
    void contents(unsigned image, const std::uint8_t* data,
                  std::size_t size) override {
      first_.contents(image, data, size);
      second_.contents(image, data, size);
    }
    void chainBytes(ChainPart part, const std::uint8_t* data,
                    std::size_t size) override {
      first_.chainBytes(part, data, size);
      second_.chainBytes(part, data, size);
    }

   private:
    ChainListener& first_;
    ChainListener& second_;
  };

  ScanListener& next_;
  bool passRejected_;
  Carver* carver_;
  ScanReport* report_;
  std::deque<std::unique_ptr<Both>> both_;  // of the finds under way
  Status carveError_;
  std::vector<FoundSpan> spans_;
  std::vector<MapChain> chains_;
  TickBuckets ticks_;
};

}  // namespace zorv
