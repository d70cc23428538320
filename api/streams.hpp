// The streams the commands print on when the C interface runs them: text
// kept in memory, a caller's write callback, a file named by the caller,
// and the message of a run's failure taken from what it printed.
#pragma once

#include <zorv/zorv.h>

#include <cstdio>
#include <memory>
#include <string>

#include "io/error.hpp"
#include "io/text_stream.hpp"

namespace zorv::api {

// A text stream whose bytes are kept in memory (open_memstream).
class MemoryText {
 public:
  MemoryText();
  MemoryText(const MemoryText&) = delete;
  MemoryText& operator=(const MemoryText&) = delete;
  ~MemoryText();

  // False when the stream could not be made (no memory).
  bool ok() const { return file_ != nullptr; }
  TextStream& stream() { return *stream_; }
  // Everything written so far.
  std::string text();

 private:
  char* buffer_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* file_ = nullptr;
  std::unique_ptr<TextStream> stream_;
};

// A stdio stream over `output`: its write callback (fopencookie), or its
// file created or truncated. Empty, with the failure, when it cannot be
// opened.
struct OutputStream {
  std::FILE* file = nullptr;
  std::unique_ptr<TextStream> stream;
  Error failure;

  explicit OutputStream(const zorv_output& output);
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;
  ~OutputStream();
  // Flushes and closes: the first failure of any write, or of the close.
  Status close();
};

// Hands the whole file open at `fd` (from its start) to `output`'s write
// callback, or copies it to `output`'s path.
Status copyToOutput(int fd, const zorv_output& output);

// The message of what `program` printed on its error stream: without the
// "<program>: " at its start and without the last line end.
std::string messageOf(std::string printed, const char* program);

}  // namespace zorv::api
