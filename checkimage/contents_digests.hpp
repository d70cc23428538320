// The SHA-256 digests of each image's contents for --digest, taken from
// what the checks hand on, so that hashing takes no pass of its own over
// the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "crypto/background_hasher.hpp"
#include "crypto/digest.hpp"

namespace zorv {

// SHA-256 of each image's contents, fed as ChainListener::contents() hands
// them on: an image's digest is taken once the next image's contents start,
// or at finish().
class ContentsDigests {
 public:
  void contents(unsigned image, const std::uint8_t* data, std::size_t size);
  // The digests in image order, lower-case hexadecimal (empty where
  // libcrypto failed); a new run starts.
  std::vector<std::pair<unsigned, std::string>> finish();

 private:
  void finishImage();

  // A long image's contents are hashed on a thread of their own.
  std::optional<BackgroundHasher> hasher_;
  unsigned image_ = 0;
  std::vector<std::pair<unsigned, std::string>> digests_;
};

// The digest in lower-case hexadecimal; empty where libcrypto failed.
std::string hexOrEmpty(const std::optional<std::vector<std::uint8_t>>& digest);

}  // namespace zorv
