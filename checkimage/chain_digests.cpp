/*
 * Takes SHA-256 digests from the bytes a chain's check hands on. follow() makes a Follower for
 * each find; chain bytes and image contents feed separate hashes, and end() settles the digests.
 * found() looks the Follower up by offset and gives its digests to the report before the find. A
 * chain that never reached end() is settled in outcome().
 */
#include "checkimage/chain_digests.hpp"

#include <algorithm>

namespace zorv {
namespace {

std::string hexOrEmpty(const std::optional<std::vector<std::uint8_t>>& digest) {
  return digest ? hexOf(*digest) : std::string();
}

}  // namespace

void ContentsDigests::contents(unsigned image, const std::uint8_t* data,
                               std::size_t size) {
  if (!hasher_ || image_ != image) {
    // A new image number closes the running digest, so an image's pieces must come together: 0, 0,
    // 1 gives two digests, 0, 1, 0 three.
    if (hasher_) finishImage();
    hasher_.emplace(DigestAlgorithm::Sha256);
    image_ = image;
  }
  hasher_->update(data, size);
}

void ContentsDigests::finishImage() {
  digests_.emplace_back(image_, hexOrEmpty(hasher_->finish()));
  hasher_.reset();
}

std::vector<std::pair<unsigned, std::string>> ContentsDigests::finish() {
  if (hasher_) finishImage();
  return std::exchange(digests_, {});
}

void ScanDigests::Follower::chainBytes(ChainPart part, const std::uint8_t* data,
                                       std::size_t size) {
  switch (part) {
    case ChainPart::Image:
      imageBytes_ += size;
      break;
    case ChainPart::Claimed:
      // Copied before the first claimed piece is hashed, since a hash cannot be wound back.
      if (!beforeClaim_) beforeClaim_.emplace(chain_.copy());
      claimedBytes_ += size;
      break;
    case ChainPart::After:
      return;
  }
  chain_.update(data, size);
}

void ScanDigests::Follower::end(const ChainEnd& end) {
  // The claimed padding counts whole or not at all.
  FindDigests digests;
  // With 4096 image bytes and 512 claimed, a count of 512 reports 4608 bytes and the running hash,
  // a count of 0 reports 4096 and the copy.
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

FindDigests ScanDigests::Follower::outcome() {
  if (!outcome_) {
    FindDigests digests;
    digests.chain = hexOrEmpty(chain_.finish());
    digests.chainBytes = imageBytes_;
    digests.images = contents_.finish();
    outcome_ = std::move(digests);
  }
  return *outcome_;
}

ChainListener* ScanDigests::follow(std::uint64_t offset) {
  followed_.push_back(std::make_unique<Follower>(offset));
  return followed_.back().get();
}

void ScanDigests::found(const FoundChain& chain) {
  const auto at = std::find_if(followed_.begin(), followed_.end(),
                               [&chain](const auto& follower) {
                                 return follower->offset() == chain.offset;
                               });
  if (at != followed_.end()) {
    report_.digests((*at)->outcome());
    followed_.erase(at);
  }
  report_.found(chain);
}

}  // namespace zorv
