// The layout of a file that holds one image or chain, as taking it apart
// needs it: every image as the check saw it, what makes any of them
// corrupt, and the bytes after the chain.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "chain/check_stream.hpp"
#include "io/error.hpp"
#include "io/progress.hpp"

namespace zorv {

struct ChainLayout {
  std::vector<ImageSummary> images;
  std::vector<Finding> corrupt;  // every finding that makes an image corrupt
  std::uint64_t chainEnd = 0;    // file offset after the last image
  std::uint64_t trailing = 0;    // bytes after it
  bool padding = false;          // they are all 0xFF or all 0x00
  bool erased = false;  // the padding right after the last image is 0xFF
  // The padding after what the remaining lengths count is 0xFF.
  bool afterErased = false;
  // Of those bytes, the padding that the chain's remaining lengths count:
  // from the last image to where the first header says the chain ends.
  std::uint64_t paddingCounted = 0;
};

// Records the layout as the check of a whole file (CheckOptions without
// firstImage or lastImage) hands it on: for a reader that does more with
// the same read (see ChainTee).
class LayoutRecorder : public ChainListener {
 public:
  void image(const ImageSummary& image,
             const std::vector<Finding>& findings) override;
  void end(const ChainEnd& end) override { end_ = end; }
  void bytes(const std::uint8_t* /*data*/, std::size_t size) override {
    size_ += size;
  }
  // The first byte after what the remaining lengths count tells its fill.
  void chainBytes(ChainPart part, const std::uint8_t* data,
                  std::size_t size) override {
    if (part == ChainPart::After && size != 0 && !afterFill_) {
      afterFill_ = data[0];
    }
  }

  // The layout of the bytes read, once the check has read them to the end.
  ChainLayout layout() const;

 private:
  ChainLayout layout_;
  std::optional<ChainEnd> end_;
  std::optional<std::uint8_t> afterFill_;
  std::uint64_t size_ = 0;  // bytes read
};

// Checks the file open at `fd`, which can be positioned, from its current
// position to its end and records its layout, telling `progress` (when
// given) as it reads. The failure of a read or of a seek, if any.
Status readChainLayout(int fd, ChainLayout& layout,
                       ProgressObserver* progress = nullptr);

}  // namespace zorv
