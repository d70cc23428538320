/*
 * Hashes one message, at first with hasher_ on the calling thread, then through a ring of copied
 * pieces that a ThreadedHasher reads. update() fills the current buffer and hand() queues it and
 * steps to the next. The ticket kept for each buffer tells when it may be overwritten. copy() and
 * finish() hand over a partly filled buffer first, so no byte is left out.
 */
#include "crypto/background_hasher.hpp"

#include <sched.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace zorv {
namespace {

// Whether the process may run on more than one processor: on one, a thread
// of its own only adds the copies.
bool haveOtherProcessors() {
  static const bool other = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 1;
  }();
  return other;
}

}  // namespace

BackgroundHasher::BackgroundHasher(DigestAlgorithm algorithm)
    : algorithm_(algorithm), hasher_(algorithm) {}

BackgroundHasher::~BackgroundHasher() = default;

void BackgroundHasher::update(const std::uint8_t* data, std::size_t size) {
  bytes_ += size;
  if (!threaded_) {
    // The count includes this call: a first update of 1048576 bytes stays here, while one byte
    // more sends the whole call to the thread.
    if (bytes_ <= kThreadedFrom || !haveOtherProcessors()) {
      hasher_.update(data, size);
      return;
    }
    // The digest state moves along, leaving hasher_ unusable until finish() replaces it.
    threaded_ = std::make_unique<Threaded>(std::move(hasher_));
  }
  Threaded& threaded = *threaded_;
  while (size != 0) {
    std::unique_ptr<std::uint8_t[]>& buffer =
        threaded.buffers[threaded.current];
    if (threaded.filled == 0) {
      // The piece this buffer held before is hashed before it is written.
      threaded.hasher.waitFor(threaded.tickets[threaded.current]);
      // Buffers are allocated at first use; their ticket is still 0, for which waitFor() returns
      // at once.
      if (!buffer) buffer = std::make_unique<std::uint8_t[]>(kPieceSize);
    }
    const std::size_t n = std::min(size, kPieceSize - threaded.filled);
    std::memcpy(buffer.get() + threaded.filled, data, n);
    threaded.filled += n;
    data += n;
    size -= n;
    if (threaded.filled == kPieceSize) hand();
  }
}

void BackgroundHasher::hand() {
  Threaded& threaded = *threaded_;
  if (threaded.filled == 0) return;
  threaded.tickets[threaded.current] = threaded.hasher.update(
      threaded.buffers[threaded.current].get(), threaded.filled);
  threaded.current = (threaded.current + 1) % kPieces;
  threaded.filled = 0;
}

Hasher BackgroundHasher::copy() {
  if (!threaded_) return hasher_.copy();
  hand();
  return threaded_->hasher.copy();
}

std::optional<std::vector<std::uint8_t>> BackgroundHasher::finish() {
  bytes_ = 0;
  if (!threaded_) return hasher_.finish();
  hand();
  std::optional<std::vector<std::uint8_t>> digest = threaded_->hasher.finish();
  threaded_.reset();  // the thread stops
  hasher_ = Hasher(algorithm_);
  return digest;
}

}  // namespace zorv
