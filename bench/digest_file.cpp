// Digest throughput of the streaming hashers on a real file, read in the
// checks' 256 KiB pieces, for comparison with `openssl dgst` on the same
// file (bench/compare_digest.sh):
//   zorv_digest_file sha256|blake2b512|both FILE
// prints each digest as `openssl dgst -r` does and the time spent, read
// included, on standard error.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/digest.hpp"
#include "io/file_handle.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    (void)std::fprintf(stderr,
                       "usage: zorv_digest_file sha256|blake2b512|both FILE\n");
    return 2;
  }
  const std::string which = argv[1];
  std::vector<zorv::Hasher> hashers;
  if (which == "sha256" || which == "both") {
    hashers.emplace_back(zorv::DigestAlgorithm::Sha256);
  }
  if (which == "blake2b512" || which == "both") {
    hashers.emplace_back(zorv::DigestAlgorithm::Blake2b512);
  }
  zorv::FileHandle file = zorv::FileHandle::open(argv[2], "rb");
  if (hashers.empty() || !file) {
    (void)std::fprintf(stderr, "zorv_digest_file: bad algorithm or file\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  std::vector<unsigned char> piece(std::size_t{256} << 10);
  std::size_t n;
  std::uint64_t total = 0;
  while ((n = std::fread(piece.data(), 1, piece.size(), file.get())) > 0) {
    for (zorv::Hasher& hasher : hashers) hasher.update(piece.data(), n);
    total += n;
  }
  if (std::ferror(file.get())) {
    (void)std::fprintf(stderr, "zorv_digest_file: read failed\n");
    return 1;
  }
  for (zorv::Hasher& hasher : hashers) {
    const auto digest = hasher.finish();
    if (!digest) {
      (void)std::fprintf(stderr, "zorv_digest_file: libcrypto failed\n");
      return 1;
    }
    (void)std::printf("%s *%s\n", zorv::hexOf(*digest).c_str(), argv[2]);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  (void)std::fprintf(stderr, "%s: %.3f s, %.0f MiB/s\n", which.c_str(), seconds,
                     static_cast<double>(total) / seconds / (1 << 20));
  return 0;
}
