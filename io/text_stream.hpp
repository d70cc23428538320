// A text stream whose every write is checked: the first failure is kept,
// with the errno of that moment, until the owner asks for it. Reports and
// messages go through it so that a full disk or a closed pipe on standard
// output is never taken for success.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string_view>

#include "io/error.hpp"

namespace zorv {

class TextStream {
 public:
  explicit TextStream(std::FILE* file) : file_(file) {}
  TextStream(const TextStream&) = delete;
  TextStream& operator=(const TextStream&) = delete;

  // printf-style output; the user's text goes in as an argument.
  void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // `text` and a newline, as puts writes it.
  void line(std::string_view text);
  void put(std::string_view text);
  void bytes(const void* data, std::size_t size);

  // Flushes the stream. The first failure of any write so far, or of this
  // flush; empty when every byte was handed to the system.
  Status flush();
  const Status& error() const { return error_; }
  bool ok() const { return !error_; }
  std::FILE* file() const { return file_; }
  // Called before each write: a progress line on the same terminal is
  // taken away first.
  void setBeforeWrite(std::function<void()> hook) {
    beforeWrite_ = std::move(hook);
  }

 private:
  void check(bool ok, const char* operation);

  std::FILE* file_;
  Status error_;
  std::function<void()> beforeWrite_;
};

// Keeps descriptors 0, 1 and 2 from being taken by files the program opens
// when it was started with one of them closed: each closed one is held by
// /dev/null, open the wrong way round, so that using it fails as before.
void guardStandardDescriptors();

// The end of standard output: flushes `out` and closes the stream, so that
// a failure of the last write or of the close is seen. The first failure of
// the whole run, with its reason.
Status closeStandardOutput(TextStream& out);

}  // namespace zorv
