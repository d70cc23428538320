/*
 * Hashes the contents of one image at a time and gathers pairs of image number and hex digest.
 * contents() closes the running hasher when the image number changes, image() adds the images that
 * have no contents, and finish() closes the last hasher, sorts the pairs and hands them over.
 */
#include "checkimage/contents_digests.hpp"

#include <algorithm>

namespace zorv {

std::string hexOrEmpty(const std::optional<std::vector<std::uint8_t>>& digest) {
  return digest ? hexOf(*digest) : std::string();
}

void ContentsDigests::contents(unsigned image, const std::uint8_t* data,
                               std::size_t size) {
  // The pieces of an image must come together: a number returning after another would get a second
  // entry.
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

void ContentsDigests::image(const ImageSummary& summary) {
  if (!summary.headerComplete || summary.contentsFound != 0) return;
  // A hasher fed nothing gives the digest of the empty message.
  digests_.emplace_back(summary.number,
                        hexOrEmpty(Hasher(DigestAlgorithm::Sha256).finish()));
}

std::vector<std::pair<unsigned, std::string>> ContentsDigests::finish() {
  if (hasher_) finishImage();
  // The images without contents come as their verdicts do, after the
  // contents of the images that follow them.
  std::stable_sort(
      digests_.begin(), digests_.end(),
      [](const auto& a, const auto& b) { return a.first < b.first; });
  return std::exchange(digests_, {});
}

}  // namespace zorv
