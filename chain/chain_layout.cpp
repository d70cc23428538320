#include "chain/chain_layout.hpp"

#include <sys/types.h>
#include <unistd.h>

#include <optional>

namespace zorv {
namespace {

// Collects what the check learns.
class LayoutListener : public ChainListener {
 public:
  explicit LayoutListener(ChainLayout& layout) : layout_(layout) {}

  void image(const ImageSummary& image,
             const std::vector<Finding>& findings) override {
    layout_.images.push_back(image);
    for (const Finding& f : findings) {
      if (f.severity == Severity::Corrupt) layout_.corrupt.push_back(f);
    }
  }
  void end(const ChainEnd& end) override { end_ = end; }

  const std::optional<ChainEnd>& chainEnd() const { return end_; }

 private:
  ChainLayout& layout_;
  std::optional<ChainEnd> end_;
};

}  // namespace

Status readChainLayout(int fd, ChainLayout& layout,
                       ProgressObserver* progress) {
  layout = ChainLayout{};
  const off_t start = lseek(fd, 0, SEEK_CUR);
  if (start < 0) return Error::fromErrno("seek");
  LayoutListener listener(layout);
  CheckOptions options;
  options.progress = progress;
  const CheckResult result = checkChain(fd, listener, options);
  if (result.error) return result.error;
  // The check reads to the end of the file, the bytes after the chain
  // included.
  const off_t end = lseek(fd, 0, SEEK_CUR);
  if (end < 0) return Error::fromErrno("seek");
  const auto size = static_cast<std::uint64_t>(end - start);
  // A chain that breaks off ends with the file.
  layout.chainEnd = size;
  if (const std::optional<ChainEnd>& chainEnd = listener.chainEnd()) {
    layout.chainEnd = chainEnd->offset;
    layout.padding = chainEnd->padding;
    layout.paddingCounted = chainEnd->counted;
  }
  layout.trailing = size - layout.chainEnd;
  return {};
}

}  // namespace zorv
