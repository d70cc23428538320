// Streaming digests through libcrypto: SHA-256 (what --digest shows) and
// BLAKE2b-512 (what a prehashed minisign signature covers). A hasher is fed
// the bytes piece by piece as the checks read them, so that hashing takes
// no pass of its own over the file.
#pragma once

#include <cstddef>
#include <cstdint>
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

// The digest of `bytes` in one call; empty when libcrypto failed.
std::optional<std::vector<std::uint8_t>> digestOf(
    DigestAlgorithm algorithm, std::span<const std::uint8_t> bytes);

// Lower-case hexadecimal, two digits a byte, as sha256sum prints digests.
std::string hexOf(std::span<const std::uint8_t> bytes);

}  // namespace zorv
