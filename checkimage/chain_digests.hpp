// The SHA-256 digests of --digest, taken from what the checks hand on:
// each image's contents, and for the scan each found chain's bytes, so that
// hashing takes no pass of its own over the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "chain/scanner.hpp"
#include "crypto/digest.hpp"
#include "report/report.hpp"

namespace zorv {

// SHA-256 of each image's contents, fed as ChainListener::contents() hands
// them on: an image's digest is taken once the next image's contents start,
// or at finish().
class ContentsDigests {
 public:
  void contents(unsigned image, const std::uint8_t* data, std::size_t size);
  // The digests in image order, lower-case hexadecimal (empty where
  // libcrypto failed); a new run starts.
  std::vector<std::pair<unsigned, std::string>> finish();

 private:
  void finishImage();

  std::optional<Hasher> hasher_;
  unsigned image_ = 0;
  std::vector<std::pair<unsigned, std::string>> digests_;
};

// The digests of the finds of a scan: follows each find's chain (see
// ScanListener::follow) and hands its digests to the report just before
// the find itself.
class ScanDigests : public ScanListener {
 public:
  explicit ScanDigests(ScanReport& report) : report_(report) {}

  ChainListener* follow(std::uint64_t offset) override;
  void found(const FoundChain& chain) override;
  void rejected(const RejectedCandidate& candidate) override {
    report_.rejected(candidate);
  }

 private:
  // The digests of one find's chain: its bytes from the first header to
  // its end as the check finds it (ChainEnd), and its images' contents.
  class Follower : public ChainListener {
   public:
    explicit Follower(std::uint64_t offset) : offset_(offset) {}
    std::uint64_t offset() const { return offset_; }

    void image(const ImageSummary& /*summary*/,
               const std::vector<Finding>& /*findings*/) override {}
    void contents(unsigned image, const std::uint8_t* data,
                  std::size_t size) override {
      contents_.contents(image, data, size);
    }
    void chainBytes(ChainPart part, const std::uint8_t* data,
                    std::size_t size) override;
    void end(const ChainEnd& end) override;
    // Once the chain is checked; where it broke off, its bytes are those
    // up to the end of the input.
    FindDigests outcome();

   private:
    std::uint64_t offset_;
    Hasher chain_{DigestAlgorithm::Sha256};
    std::uint64_t imageBytes_ = 0;
    // The chain's hash before the bytes after its last image, which count
    // only when they are the padding its remaining lengths claim.
    std::optional<Hasher> beforeClaim_;
    std::uint64_t claimedBytes_ = 0;
    ContentsDigests contents_;
    std::optional<FindDigests> outcome_;
  };

  ScanReport& report_;
  // In file order, as the finds come; each where the chain's check can
  // reach it until the find is reported.
  std::deque<std::unique_ptr<Follower>> followed_;
};

}  // namespace zorv
