#include "chain/check_stream.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "chain/chain_walk.hpp"
#include "io/file_handle.hpp"

namespace zorv {

namespace {

// The read buffers, taken in turn. A buffer whose bytes went to the
// listener is reclaimed before it is read into again and before the check
// returns, so that no other thread reads memory that is gone.
class ReadBuffers {
 public:
  // How many buffers, and the bytes of each, under their names.
  // NOLINTBEGIN(bugprone-easily-swappable-parameters)
  ReadBuffers(ChainListener& listener, std::size_t count, std::size_t size)
      : listener_(listener), handedOn_(count, false) {
    // NOLINTEND(bugprone-easily-swappable-parameters)
    buffers_.reserve(count);
    // (std::make_unique_for_overwrite would say the same; g++ 10 lacks it.)
    for (std::size_t i = 0; i < count; ++i) {
      buffers_.emplace_back(new std::uint8_t[size]);
    }
  }
  ~ReadBuffers() {
    if (buffers_.size() < 2) return;
    // The oldest first, in the order they were handed on.
    for (std::size_t turn = 1; turn <= buffers_.size(); ++turn) {
      const std::size_t i = (current_ + turn) % buffers_.size();
      if (handedOn_[i]) listener_.reclaim(buffers_[i].get());
    }
  }
  ReadBuffers(const ReadBuffers&) = delete;
  ReadBuffers& operator=(const ReadBuffers&) = delete;

  // The buffer to read into next, free of any earlier reader.
  std::uint8_t* next() {
    current_ = (current_ + 1) % buffers_.size();
    if (buffers_.size() > 1 && handedOn_[current_]) {
      listener_.reclaim(buffers_[current_].get());
      handedOn_[current_] = false;
    }
    return buffers_[current_].get();
  }
  // The buffer last returned goes to the listener's bytes().
  void handOn() { handedOn_[current_] = true; }

 private:
  ChainListener& listener_;
  std::vector<std::unique_ptr<std::uint8_t[]>> buffers_;
  std::vector<bool> handedOn_;
  std::size_t current_ = 0;
};

}  // namespace

CheckResult checkChain(int fd, ChainListener& listener,
                       const CheckOptions& options) {
  ChainWalker read(fd);
  ChainCheck check(listener, 0, options);
  const bool seekable = options.firstImage > 1 && canSeek(fd);
  // No larger than a regular file needs; left uninitialised, as every
  // byte used is read first.
  std::size_t size = CHECK_READ_SIZE;
  // The bytes the check will read: a regular file's, less what it skips.
  std::uint64_t toRead = 0;
  if (const std::int64_t fileSize = regularFileSize(fd); fileSize >= 0) {
    toRead = static_cast<std::uint64_t>(fileSize);
    if (options.progress != nullptr) options.progress->total(toRead);
    constexpr std::int64_t kPage = 4096;
    size = static_cast<std::size_t>(std::min<std::int64_t>(
        static_cast<std::int64_t>(size), (fileSize / kPage + 1) * kPage));
  }
  ReadBuffers buffers(listener, std::max<std::size_t>(1, options.readBuffers),
                      size);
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
    std::uint8_t* const buffer = buffers.next();
    const Result<std::size_t> got = read.read({buffer, want});
    if (!got) {
      CheckResult failed = check.result();
      failed.error = got.error();
      return failed;
    }
    const std::size_t n = got.value();
    if (n == 0) {
      check.finish();
      break;
    }
    buffers.handOn();
    if (options.progress != nullptr) options.progress->advance(n);
    listener.bytes(buffer, n);
    check.feed(buffer, n);
    // Contents passed over need not be read. Every byte read has been
    // fed, so the input stands where the check does.
    if (const std::uint64_t skippable = check.skippable();
        skippable != 0 && seekable && read.skip(skippable)) {
      check.skip(skippable);
      if (options.progress != nullptr && toRead >= skippable) {
        toRead -= skippable;
        options.progress->total(toRead);
      }
    }
  }
  return check.result();
}

}  // namespace zorv
