#include "chain/chain_layout.hpp"

namespace zorv {

void LayoutRecorder::image(const ImageSummary& image,
                           const std::vector<Finding>& findings) {
  layout_.images.push_back(image);
  for (const Finding& f : findings) {
    if (f.severity == Severity::Corrupt) layout_.corrupt.push_back(f);
  }
}

ChainLayout LayoutRecorder::layout() const {
  ChainLayout layout = layout_;
  // A chain that breaks off ends with the file.
  layout.chainEnd = size_;
  if (end_) {
    layout.chainEnd = end_->offset;
    layout.padding = end_->padding;
    layout.erased = end_->padding && end_->erased;
    layout.afterErased = end_->padding && afterFill_ == 0xFF;
    layout.paddingCounted = end_->counted;
  }
  layout.trailing = size_ - layout.chainEnd;
  return layout;
}

Status readChainLayout(int fd, ChainLayout& layout,
                       ProgressObserver* progress) {
  layout = ChainLayout{};
  LayoutRecorder recorder;
  CheckOptions options;
  options.progress = progress;
  // The check reads to the end of the file, the bytes after the chain
  // included.
  const CheckResult result = checkChain(fd, recorder, options);
  if (result.error) return result.error;
  layout = recorder.layout();
  if (result.noHeader) {
    // The check hands nothing on for a file that starts with no image
    // header at all; it is corrupt all the same.
    layout.corrupt.push_back(
        {Severity::Corrupt, 0, 0, "HeaderID", "no image header at offset 0"});
  }
  return {};
}

}  // namespace zorv
