#include "checkimage/contents_digests.hpp"

namespace zorv {

std::string hexOrEmpty(const std::optional<std::vector<std::uint8_t>>& digest) {
  return digest ? hexOf(*digest) : std::string();
}

void ContentsDigests::contents(unsigned image, const std::uint8_t* data,
                               std::size_t size) {
  if (!hasher_ || image_ != image) {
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

}  // namespace zorv
