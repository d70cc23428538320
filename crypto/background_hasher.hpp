// A hasher for one long message among others that the calling thread
// hashes meanwhile: the first bytes are hashed where they come, and once
// the message is long the rest is copied into buffers of its own and hashed
// on a thread of its own (ThreadedHasher). Short messages, many small ones
// among them, start no thread, nor does a process that may run on one
// processor only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "crypto/digest.hpp"

namespace zorv {

class BackgroundHasher {
 public:
  explicit BackgroundHasher(DigestAlgorithm algorithm);
  ~BackgroundHasher();
  BackgroundHasher(const BackgroundHasher&) = delete;
  BackgroundHasher& operator=(const BackgroundHasher&) = delete;

  // Takes the bytes that follow those fed so far; they may change as soon
  // as it returns.
  void update(const std::uint8_t* data, std::size_t size);
  // A hasher fed what this one has been fed, to go on apart.
  Hasher copy();
  // As Hasher::finish(); a new message starts, on the calling thread.
  std::optional<std::vector<std::uint8_t>> finish();

  // Messages longer than this go on on a thread of their own.
  static constexpr std::uint64_t kThreadedFrom = std::uint64_t{1} << 20;

 private:
  // The copies that wait for the thread: kPieces buffers of kPieceSize.
  static constexpr std::size_t kPieceSize = std::size_t{64} << 10;
  static constexpr std::size_t kPieces = 8;
  struct Threaded {
    explicit Threaded(Hasher started) : hasher(std::move(started), kPieces) {}
    ThreadedHasher hasher;
    std::array<std::unique_ptr<std::uint8_t[]>, kPieces> buffers;
    // The ticket of the piece each buffer last held.
    std::array<std::uint64_t, kPieces> tickets{};
    std::size_t current = 0;  // the buffer being filled
    std::size_t filled = 0;   // of its bytes
  };
  // The bytes of the buffer being filled go to the thread.
  void hand();

  DigestAlgorithm algorithm_;
  Hasher hasher_;
  std::uint64_t bytes_ = 0;  // fed since the message started
  std::unique_ptr<Threaded> threaded_;
};

}  // namespace zorv
