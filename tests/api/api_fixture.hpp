// The fixture of the C interface's tests: a fresh directory with the
// programs at hand to compare with, owned handles, and the callbacks a
// caller of the interface writes (a writer into a string, a reader over
// bytes that may fail at a given offset).
#pragma once

#include <gtest/gtest.h>
#include <zorv/zorv.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "cli_fixture.hpp"

namespace zorv::test {

struct ApiDeleter {
  void operator()(zorv_input* p) const { zorv_input_free(p); }
  void operator()(zorv_output* p) const { zorv_output_free(p); }
  void operator()(zorv_result* p) const { zorv_result_free(p); }
  void operator()(zorv_error* p) const { zorv_error_free(p); }
  void operator()(zorv_check_options* p) const { zorv_check_options_free(p); }
  void operator()(zorv_scan_options* p) const { zorv_scan_options_free(p); }
  void operator()(zorv_create_options* p) const { zorv_create_options_free(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, ApiDeleter>;

// What a call came to: its status, result and error, owned.
struct Outcome {
  zorv_status status = ZORV_OK;
  Owned<zorv_result> result;
  Owned<zorv_error> error;

  std::string json() const {
    size_t len = 0;
    const char* text = zorv_result_json(result.get(), &len);
    return text == nullptr ? std::string() : std::string(text, len);
  }
  std::string text() const {
    size_t len = 0;
    const char* text = zorv_result_text(result.get(), &len);
    return text == nullptr ? std::string() : std::string(text, len);
  }
  std::string message() const { return zorv_error_message(error.get()); }
};

// A write callback that appends to a string; fails with `failWith` (an
// errno) once `room` bytes are taken.
struct StringWriter {
  std::string taken;
  std::size_t room = std::string::npos;
  int failWith = ENOSPC;

  static int write(void* user, const void* data, size_t len) {
    auto* self = static_cast<StringWriter*>(user);
    if (self->taken.size() + len > self->room) {
      errno = self->failWith;
      return -1;
    }
    self->taken.append(static_cast<const char*>(data), len);
    return 0;
  }
  Owned<zorv_output> output() {
    return Owned<zorv_output>(zorv_output_writer(write, this));
  }
};

// A read callback over `bytes` in pieces of at most `piece`; fails with
// `failWith` once `failAt` bytes are read.
struct BytesReader {
  std::string bytes;
  std::size_t piece = 1000;
  std::size_t failAt = std::string::npos;
  int failWith = EIO;
  std::size_t at = 0;

  static long long read(void* user, void* buf, size_t len) {
    auto* self = static_cast<BytesReader*>(user);
    if (self->at >= self->failAt) {
      errno = self->failWith;
      return -1;
    }
    std::size_t n = std::min({len, self->piece, self->bytes.size() - self->at,
                              self->failAt - self->at});
    std::memcpy(buf, self->bytes.data() + self->at, n);
    self->at += n;
    return static_cast<long long>(n);
  }
  Owned<zorv_input> input() {
    return Owned<zorv_input>(zorv_input_reader(read, this));
  }
};

class ApiTest : public CliTest {
 protected:
  Owned<zorv_input> pathInput(const std::string& name) const {
    return Owned<zorv_input>(zorv_input_path(path(name).c_str()));
  }
  static Outcome checked(const zorv_input* input,
                         const zorv_check_options* options = nullptr) {
    Outcome outcome;
    zorv_result* result = nullptr;
    zorv_error* error = nullptr;
    outcome.status = zorv_check(input, options, &result, &error);
    outcome.result.reset(result);
    outcome.error.reset(error);
    return outcome;
  }
};

}  // namespace zorv::test
