// Streaming digests through libcrypto: SHA-256 (what --digest shows) and
// BLAKE2b-512 (what a prehashed minisign signature covers). A hasher is fed
// the bytes piece by piece as the checks read them, so that hashing takes
// no pass of its own over the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// libcrypto's context, kept out of the users' includes.
struct evp_md_ctx_st;

namespace zorv {

enum class DigestAlgorithm {
  Sha256,      // 32 bytes
  Blake2b512,  // 64 bytes
};

// The digest's size in bytes.
std::size_t digestSize(DigestAlgorithm algorithm);

class Hasher {
 public:
  explicit Hasher(DigestAlgorithm algorithm);
  ~Hasher();
  Hasher(Hasher&& other) noexcept;
  Hasher& operator=(Hasher&& other) noexcept;
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;

  DigestAlgorithm algorithm() const { return algorithm_; }

  // Takes the bytes that follow those fed so far.
  void update(const void* data, std::size_t size);
  void update(std::span<const std::uint8_t> bytes) {
    update(bytes.data(), bytes.size());
  }
  // A hasher that has been fed what this one has, and goes on apart.
  Hasher copy() const;
  // The digest of every byte fed since the start or the last finish(); the
  // hasher then starts a new message. Empty when libcrypto failed at any
  // step (it has no such digest, or ran out of memory).
  std::optional<std::vector<std::uint8_t>> finish();

 private:
  void start();

  DigestAlgorithm algorithm_;
  evp_md_ctx_st* context_ = nullptr;
  bool failed_ = false;
};

// A hasher on a thread of its own, for bytes that another hash on the
// calling thread covers too: each takes one processor. A piece is hashed
// where it lies, so it must stay unchanged until waitFor() its ticket has
// returned. When no thread can be started, update() hashes at once.
class ThreadedHasher {
 public:
  // At most `queued` pieces wait at once; update() waits for room.
  ThreadedHasher(DigestAlgorithm algorithm, std::size_t queued);
  // Goes on from the bytes `started` has been fed.
  ThreadedHasher(Hasher started, std::size_t queued);
  ~ThreadedHasher();  // waits for the pieces queued, then stops the thread
  ThreadedHasher(const ThreadedHasher&) = delete;
  ThreadedHasher& operator=(const ThreadedHasher&) = delete;

  // Queues the bytes that follow those fed so far; returns the piece's
  // ticket.
  std::uint64_t update(const void* data, std::size_t size);
  // Returns once the piece of `ticket` and every piece before it is hashed.
  void waitFor(std::uint64_t ticket);
  // As Hasher::copy(), once every piece queued is hashed.
  Hasher copy();
  // As Hasher::finish(), once every piece queued is hashed.
  std::optional<std::vector<std::uint8_t>> finish();

 private:
  struct Piece {
    const void* data = nullptr;
    std::size_t size = 0;
  };
  void work();

  Hasher hasher_;
  std::vector<Piece> ring_;
  std::uint64_t queued_ = 0;  // tickets given out
  std::uint64_t hashed_ = 0;  // of them, hashed
  bool stopping_ = false;
  // The thread's state, kept out of the users' includes.
  struct Sync;
  std::unique_ptr<Sync> sync_;
};

// The digest of `bytes` in one call; empty when libcrypto failed.
std::optional<std::vector<std::uint8_t>> digestOf(
    DigestAlgorithm algorithm, std::span<const std::uint8_t> bytes);

// Lower-case hexadecimal, two digits a byte, as sha256sum prints digests.
std::string hexOf(std::span<const std::uint8_t> bytes);

}  // namespace zorv
