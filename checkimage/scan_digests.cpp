#include "checkimage/scan_digests.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "checkimage/contents_digests.hpp"
#include "crypto/background_hasher.hpp"
#include "crypto/digest.hpp"

namespace zorv {

// The digests of one find's chain: its bytes from the first header to its
// end as the check finds it (ChainEnd), and its images' contents.
class ScanDigests::Follower : public ChainListener {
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
                  std::size_t size) override {
    switch (part) {
      case ChainPart::Image:
        imageBytes_ += size;
        break;
      case ChainPart::Claimed:
        if (!beforeClaim_) beforeClaim_.emplace(chain_.copy());
        claimedBytes_ += size;
        break;
      case ChainPart::After:
        return;
    }
    chain_.update(data, size);
  }
  void end(const ChainEnd& end) override {
    // The claimed padding counts whole or not at all.
    FindDigests digests;
    if (end.counted != 0 || !beforeClaim_) {
      digests.chain = hexOrEmpty(chain_.finish());
      digests.chainBytes = imageBytes_ + (end.counted != 0 ? claimedBytes_ : 0);
    } else {
      digests.chain = hexOrEmpty(beforeClaim_->finish());
      digests.chainBytes = imageBytes_;
    }
    beforeClaim_.reset();
    digests.images = contents_.finish();
    outcome_ = std::move(digests);
  }
  // Once the chain is checked; where it broke off, its bytes are those up
  // to the end of the input.
  FindDigests outcome() {
    if (!outcome_) {
      FindDigests digests;
      digests.chain = hexOrEmpty(chain_.finish());
      digests.chainBytes = imageBytes_;
      digests.images = contents_.finish();
      outcome_ = std::move(digests);
    }
    return std::move(*outcome_);
  }

 private:
  std::uint64_t offset_;
  // A long chain is hashed on a thread of its own, next to the digests
  // of its images' contents on the scan's.
  BackgroundHasher chain_{DigestAlgorithm::Sha256};
  std::uint64_t imageBytes_ = 0;
  // The chain's hash before the bytes after its last image, which count
  // only when they are the padding its remaining lengths claim.
  std::optional<Hasher> beforeClaim_;
  std::uint64_t claimedBytes_ = 0;
  ContentsDigests contents_;
  std::optional<FindDigests> outcome_;
};

ScanDigests::ScanDigests() = default;
ScanDigests::~ScanDigests() = default;

ChainListener* ScanDigests::follow(std::uint64_t offset) {
  followed_.push_back(std::make_unique<Follower>(offset));
  return followed_.back().get();
}

void ScanDigests::addTo(Find& find) {
  if (followed_.empty() || followed_.front()->offset() != find.chain.offset) {
    return;
  }
  find.digests = followed_.front()->outcome();
  followed_.pop_front();
}

}  // namespace zorv
