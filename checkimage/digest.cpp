/*
 * Wraps a libcrypto digest context as a hasher that can be fed in pieces and used again. start()
 * readies the context, update() feeds it, and finish() takes the digest and calls start() for the
 * next message. One flag, failed_, carries a failure at any step through to finish(), which then
 * returns nothing.
 */
#include "checkimage/digest.hpp"

#include <openssl/evp.h>

#include <utility>

namespace zorv {

namespace {

const EVP_MD* mdOf(DigestAlgorithm algorithm) {
  switch (algorithm) {
    case DigestAlgorithm::Sha256:
      return EVP_sha256();
    case DigestAlgorithm::Blake2b512:
      return EVP_blake2b512();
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

void Hasher::start() {
  failed_ = context_ == nullptr ||
            EVP_DigestInit_ex2(context_, mdOf(algorithm_), nullptr) != 1;
}

void Hasher::update(const void* data, std::size_t size) {
  // After a failure the rest of the message is ignored; a later success must not clear the flag.
  if (failed_ || size == 0) return;
  failed_ = EVP_DigestUpdate(context_, data, size) != 1;
}

std::optional<std::vector<std::uint8_t>> Hasher::finish() {
  std::vector<std::uint8_t> digest(EVP_MAX_MD_SIZE);
  unsigned int size = 0;
  const bool ok = !failed_ &&
                  EVP_DigestFinal_ex(context_, digest.data(), &size) == 1 &&
                  size == digestSize(algorithm_);
  // The restart comes after ok is taken, because start() overwrites failed_.
  start();
  if (!ok) return std::nullopt;
  digest.resize(size);
  return digest;
}

std::optional<std::vector<std::uint8_t>> digestOf(
    DigestAlgorithm algorithm, std::span<const std::uint8_t> bytes) {
  Hasher hasher(algorithm);
  hasher.update(bytes);
  return hasher.finish();
}

std::string hexOf(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    // High half first: 0xA7 gives 'a' from 10, then '7'.
    text += kDigits[b >> 4];
    text += kDigits[b & 0x0F];
  }
  return text;
}

}  // namespace zorv
