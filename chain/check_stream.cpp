#include "chain/check_stream.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "chain/chain_walk.hpp"
#include "io/file_handle.hpp"

namespace zorv {

CheckResult checkChain(std::FILE* file, ChainListener& listener,
                       const CheckOptions& options) {
  ChainWalker read(file);
  ChainCheck check(listener, 0, options);
  const bool seekable = options.firstImage > 1 && canSeek(file);
  // No larger than a regular file needs; left uninitialised, as every
  // byte used is read first.
  std::size_t size = CHECK_READ_SIZE;
  if (const std::int64_t fileSize = regularFileSize(file); fileSize >= 0) {
    constexpr std::int64_t kPage = 4096;
    size = static_cast<std::size_t>(std::min<std::int64_t>(
        static_cast<std::int64_t>(size), (fileSize / kPage + 1) * kPage));
  }
  // (std::make_unique_for_overwrite would say the same; g++ 10 lacks it.)
  const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[size]);
  while (!check.done()) {
    // Image N's contents, when only it is checked, come in pieces that
    // start on multiples of the read size from their start, so that
    // whoever writes them out writes whole pages.
    std::size_t want = size;
    if (options.firstImage != 0) {
      if (const std::uint64_t before = check.bytesBeforeContents();
          before != 0 && before < want) {
        want = static_cast<std::size_t>(before);
      }
    }
    IoStatus error;
    const std::size_t n = read.readSome(buffer.get(), want, error);
    if (error) {
      CheckResult failed = check.result();
      failed.error = error;
      return failed;
    }
    if (n == 0) {
      check.finish();
      break;
    }
    listener.bytes(buffer.get(), n);
    check.feed(buffer.get(), n);
    // Contents passed over need not be read. Every byte read has been
    // fed, so the stream stands where the check does.
    if (const std::uint64_t skippable = check.skippable();
        skippable != 0 && seekable && read.skip(skippable)) {
      check.skip(skippable);
    }
  }
  return check.result();
}

}  // namespace zorv
