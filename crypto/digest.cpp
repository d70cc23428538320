/*
 * Wraps libcrypto digest contexts in Hasher and runs one on a worker thread in ThreadedHasher. A
 * failed step sticks in failed_, later updates are skipped, and finish() reports it as an empty
 * result. Caller and worker share ring_, queued_ and hashed_ under the mutex in Sync. hasher_ is
 * used outside that lock: the worker touches it only while pieces are pending, and copy() and
 * finish() first wait until none are.
 */
#include "crypto/digest.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace zorv {

namespace {

// The algorithm fetched from its provider once: a digest started with the
// fetched one skips the look-up that each start with EVP_sha256() costs (a
// scan starts two a find).
const EVP_MD* mdOf(DigestAlgorithm algorithm) {
  static EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  static EVP_MD* const blake2b512 =
      EVP_MD_fetch(nullptr, "BLAKE2B-512", nullptr);
  switch (algorithm) {
    case DigestAlgorithm::Sha256:
      return sha256 != nullptr ? sha256 : EVP_sha256();
    case DigestAlgorithm::Blake2b512:
      return blake2b512 != nullptr ? blake2b512 : EVP_blake2b512();
  }
  return nullptr;
}

}  // namespace

std::size_t digestSize(DigestAlgorithm algorithm) {
  return algorithm == DigestAlgorithm::Sha256 ? 32 : 64;
}

Hasher::Hasher(DigestAlgorithm algorithm)
    : algorithm_(algorithm), context_(EVP_MD_CTX_new()) {
  start();
}

Hasher::~Hasher() { EVP_MD_CTX_free(context_); }

// The source is left with a null context and failed_ set, so its updates do nothing and its
// finish() returns empty.
Hasher::Hasher(Hasher&& other) noexcept
    : algorithm_(other.algorithm_),
      context_(std::exchange(other.context_, nullptr)),
      failed_(std::exchange(other.failed_, true)) {}

Hasher& Hasher::operator=(Hasher&& other) noexcept {
  if (this != &other) {
    EVP_MD_CTX_free(context_);
    algorithm_ = other.algorithm_;
    context_ = std::exchange(other.context_, nullptr);
    failed_ = std::exchange(other.failed_, true);
  }
  return *this;
}

Hasher Hasher::copy() const {
  Hasher other(algorithm_);
  // failed_ is set whenever a context is null, so the short circuit keeps null contexts away from
  // libcrypto. A copy of a failed hasher is failed too.
  other.failed_ = failed_ || other.failed_ ||
                  EVP_MD_CTX_copy_ex(other.context_, context_) != 1;
  return other;
}

void Hasher::start() {
  failed_ = context_ == nullptr ||
            EVP_DigestInit_ex2(context_, mdOf(algorithm_), nullptr) != 1;
}

void Hasher::update(const void* data, std::size_t size) {
  if (failed_ || size == 0) return;
  failed_ = EVP_DigestUpdate(context_, data, size) != 1;
}

std::optional<std::vector<std::uint8_t>> Hasher::finish() {
  std::vector<std::uint8_t> digest(EVP_MAX_MD_SIZE);
  unsigned int size = 0;
  const bool ok = !failed_ &&
                  EVP_DigestFinal_ex(context_, digest.data(), &size) == 1 &&
                  size == digestSize(algorithm_);
  // Restarting before the result is checked clears a failure, so one bad message does not spoil
  // the next.
  start();
  if (!ok) return std::nullopt;
  digest.resize(size);
  return digest;
}

struct ThreadedHasher::Sync {
  std::mutex mutex;
  std::condition_variable work;  // a piece is queued, or the end has come
  std::condition_variable done;  // a piece is hashed, or there is room
  std::thread thread;
};

ThreadedHasher::ThreadedHasher(DigestAlgorithm algorithm, std::size_t queued)
    : ThreadedHasher(Hasher(algorithm), queued) {}

// The ring has at least one slot: with none, update() would wait for room forever.
ThreadedHasher::ThreadedHasher(Hasher started, std::size_t queued)
    : hasher_(std::move(started)),
      ring_(std::max<std::size_t>(1, queued)),
      sync_(std::make_unique<Sync>()) {
  try {
    // Started last, since work() uses the members initialized above.
    sync_->thread = std::thread([this] { work(); });
  } catch (const std::system_error&) {
    sync_.reset();  // no thread: update() hashes on the caller's
  }
}

ThreadedHasher::~ThreadedHasher() {
  if (!sync_) return;
  {
    // Setting the flag under the lock keeps the worker from missing it between testing its
    // condition and going to sleep.
    const std::lock_guard lock(sync_->mutex);
    stopping_ = true;
  }
  sync_->work.notify_one();
  sync_->thread.join();
}

void ThreadedHasher::work() {
  std::unique_lock lock(sync_->mutex);
  for (;;) {
    sync_->work.wait(lock, [this] { return stopping_ || hashed_ < queued_; });
    if (hashed_ == queued_) return;  // stopping, nothing left
    const Piece piece = ring_[hashed_ % ring_.size()];
    // Hashing runs unlocked so that update() can queue more meanwhile. hashed_ advances only
    // afterwards, so waitFor() cannot return while the bytes are still being read.
    lock.unlock();
    hasher_.update(piece.data, piece.size);
    lock.lock();
    ++hashed_;
    // Callers waiting for room and for a ticket share this condition, so all are woken to test
    // their own.
    sync_->done.notify_all();
  }
}

std::uint64_t ThreadedHasher::update(const void* data, std::size_t size) {
  if (!sync_) {
    hasher_.update(data, size);
    // Tickets still count up, but waitFor() returns at once without a thread, as the bytes are
    // already hashed.
    return ++queued_;
  }
  std::uint64_t ticket = 0;
  {
    std::unique_lock lock(sync_->mutex);
    sync_->done.wait(lock, [this] { return queued_ - hashed_ < ring_.size(); });
    // With 8 slots and queued_ at 9, the piece goes into slot 1 and gets ticket 10; it is done
    // once hashed_ reaches 10.
    ring_[queued_ % ring_.size()] = {data, size};
    ticket = ++queued_;
  }
  sync_->work.notify_one();
  return ticket;
}

void ThreadedHasher::waitFor(std::uint64_t ticket) {
  if (!sync_) return;
  std::unique_lock lock(sync_->mutex);
  sync_->done.wait(lock, [this, ticket] { return hashed_ >= ticket; });
}

Hasher ThreadedHasher::copy() {
  // queued_ is read without the lock, which holds as long as no other thread calls update()
  // meanwhile.
  waitFor(queued_);
  return hasher_.copy();
}

std::optional<std::vector<std::uint8_t>> ThreadedHasher::finish() {
  waitFor(queued_);
  return hasher_.finish();
}

std::optional<std::vector<std::uint8_t>> digestOf(
    DigestAlgorithm algorithm, std::span<const std::uint8_t> bytes) {
  Hasher hasher(algorithm);
  hasher.update(bytes);
  return hasher.finish();
}

std::string hexOf(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(bytes.size() * 2, '0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // High half first: 0x3C becomes "3c".
    text[2 * i] = kDigits[bytes[i] >> 4];
    text[2 * i + 1] = kDigits[bytes[i] & 0x0F];
  }
  return text;
}

}  // namespace zorv
