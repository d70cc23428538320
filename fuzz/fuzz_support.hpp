// Helpers of the fuzz targets.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace zorv::fuzz {

// A stream over an in-memory file holding `size` bytes, positioned at its
// start. Unlike a memory stream it behaves as a regular file does: it can
// be positioned past its end and copied by the kernel.
inline std::FILE* memoryFile(const void* data, std::size_t size,
                             const char* mode) {
  const int fd = memfd_create("fuzz", 0);
  if (fd < 0) std::abort();
  if (size != 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
    std::abort();
  }
  std::FILE* file = fdopen(fd, mode);
  if (file == nullptr || std::fseek(file, 0, SEEK_SET) != 0) std::abort();
  return file;
}

// Every byte of `file` from its start, its buffered writes flushed first.
inline std::string contentsOf(std::FILE* file) {
  if (std::fflush(file) != 0 || std::fseek(file, 0, SEEK_SET) != 0) {
    std::abort();
  }
  std::string bytes;
  char chunk[4096];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    bytes.append(chunk, n);
  }
  return bytes;
}

}  // namespace zorv::fuzz
