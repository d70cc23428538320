// What the images of a file must be to be flashed on one device and over
// one release (--expect-product, --expect-type, --min-version), and the
// pass that holds every image handed on to it against them. A miss is a
// Corrupt finding about the image, naming the field. The pass rides on
// any read: it looks at nothing but each image's header as the check
// hands it on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "chain/listener.hpp"
#include "image/image_header.hpp"

namespace zorv {

struct Expectations {
  // Bytes 6 and 7 of ContentsVersion, as zorv-makeimage's -i sets them.
  std::optional<std::array<std::uint8_t, 2>> product;
  std::vector<std::uint32_t> types;  // ContentsType must be one of them
  // Bytes 0..5 of ContentsVersion: the oldest version taken (see
  // image/version_order.hpp); a version with no place in the order is a
  // miss.
  std::optional<ContentsVersion> minVersion;

  bool any() const { return product || !types.empty() || minVersion; }
};

// Every field of `image` that misses `expected`, in header order. None for
// an image whose header is not whole: the check finds it corrupt already.
std::vector<Finding> expectationMisses(const Expectations& expected,
                                       const ImageSummary& image);

class ExpectationPass final : public ChainListener {
 public:
  // `next`, when given, is handed all that the check hands on, each image
  // with its misses after its own findings: a report placed behind the
  // pass prints them where they belong.
  explicit ExpectationPass(const Expectations& expected,
                           ChainListener* next = nullptr)
      : expected_(expected), next_(next) {}

  void image(const ImageSummary& summary,
             const std::vector<Finding>& findings) override;
  void end(const ChainEnd& end) override {
    if (next_ != nullptr) next_->end(end);
  }
  void contents(unsigned image, const std::uint8_t* data,
                std::size_t size) override {
    if (next_ != nullptr) next_->contents(image, data, size);
  }
  void chainBytes(ChainPart part, const std::uint8_t* data,
                  std::size_t size) override {
    if (next_ != nullptr) next_->chainBytes(part, data, size);
  }
  void bytes(const std::uint8_t* data, std::size_t size) override {
    if (next_ != nullptr) next_->bytes(data, size);
  }
  void reclaim(const std::uint8_t* data) override {
    if (next_ != nullptr) next_->reclaim(data);
  }

  // Every miss so far, in file order.
  const std::vector<Finding>& misses() const { return misses_; }
  // The images that only their misses make corrupt: the check's own count
  // of corrupt images leaves them out.
  unsigned madeCorrupt() const { return madeCorrupt_; }

 private:
  const Expectations& expected_;
  ChainListener* next_;
  std::vector<Finding> misses_;
  unsigned madeCorrupt_ = 0;
};

}  // namespace zorv
