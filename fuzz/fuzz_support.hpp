// Helpers of the fuzz targets.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace zorv::fuzz {

// An in-memory file holding `size` bytes, its descriptor positioned at its
// start. Unlike a memory stream it behaves as a regular file does: it can
// be positioned past its end and copied by the kernel.
inline int memoryDescriptor(const void* data, std::size_t size) {
  const int fd = memfd_create("fuzz", 0);
  if (fd < 0) std::abort();
  if (size != 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
    std::abort();
  }
  if (lseek(fd, 0, SEEK_SET) != 0) std::abort();
  return fd;
}

// A stream over such a file.
inline std::FILE* memoryFile(const void* data, std::size_t size,
                             const char* mode) {
  std::FILE* file = fdopen(memoryDescriptor(data, size), mode);
  if (file == nullptr) std::abort();
  return file;
}

// The read end of a pipe that holds `size` bytes and then ends: an input
// that cannot be positioned. -1 when the pipe cannot be made large enough
// to hold them.
inline int pipeHolding(const void* data, std::size_t size) {
  int ends[2];
  if (pipe(ends) != 0) std::abort();
  if (size > 65536 && fcntl(ends[1], F_SETPIPE_SZ, static_cast<int>(size)) <
                          static_cast<int>(size)) {
    close(ends[0]);
    close(ends[1]);
    return -1;
  }
  if (size != 0 && write(ends[1], data, size) != static_cast<ssize_t>(size)) {
    std::abort();
  }
  close(ends[1]);
  return ends[0];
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
