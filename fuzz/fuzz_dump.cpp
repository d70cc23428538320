// Fuzzing of the dump's header walk over arbitrary file contents, held in an
// in-memory file that behaves like a regular one (seeks past the end too).
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "ops/image_ops.hpp"

namespace {

std::FILE* report = nullptr;

}  // namespace

// The short-read message of a truncated chain goes to standard error; run
// with -close_fd_mask=2 to keep it out of the fuzzer's log.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  report = std::fopen("/dev/null", "w");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int fd = memfd_create("image", 0);
  if (fd < 0) std::abort();
  if (size != 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
    std::abort();
  }
  std::FILE* image = fdopen(fd, "rb");
  if (image == nullptr || std::fseek(image, 0, SEEK_SET) != 0) std::abort();
  const bool ok = zorv::dumpImageHeaders(image, report);
  // A file of fewer than 256 bytes never yields a report.
  if (ok && size < zorv::IMAGE_HEADER_SIZE) std::abort();
  std::fclose(image);
  return 0;
}
