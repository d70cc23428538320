// What the opaque handles of the C interface hold: inputs, outputs,
// options, results and errors, and the guard every entry runs its work in
// so that nothing thrown crosses into the caller.
#pragma once

#include <zorv/zorv.h>

#include <cstddef>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "checkimage/expectation_pass.hpp"
#include "image/image_rules.hpp"
#include "io/error.hpp"

struct zorv_input {
  enum class Kind { Path, Fd, Memory, Reader };
  Kind kind = Kind::Path;
  std::string path;            // Path
  int fd = -1;                 // Fd
  const void* data = nullptr;  // Memory
  std::size_t size = 0;
  zorv_read_fn read = nullptr;  // Reader
  void* user = nullptr;
  // What reports and messages call it: the path, or "-".
  std::string name;
};

struct zorv_output {
  std::string path;  // empty for a writer
  zorv_write_fn write = nullptr;
  void* user = nullptr;
};

struct zorv_error {
  zorv_status code = ZORV_TROUBLE;
  std::string message;
  long long offset = -1;
  int error = 0;
};

struct zorv_result {
  zorv_status status = ZORV_OK;
  std::optional<std::string> json;
  std::optional<std::string> text;
};

struct Progress {
  zorv_progress_fn call = nullptr;
  void* user = nullptr;
};

struct zorv_check_options {
  std::vector<std::string> keys;
  std::optional<std::string> signature;
  bool digest = false;
  zorv::Expectations expect;
  Progress progress;
};

struct zorv_scan_options {
  bool listRejected = false;
  bool digest = false;
  std::optional<std::string> carve;
  std::optional<std::string> map;
  Progress progress;
  zorv_output* json = nullptr;
};

struct zorv_create_options {
  zorv::CreateSettings settings;
};

namespace zorv::api {

// Sets *to (when `to` is given) to a new error; returns `code`.
zorv_status fail(zorv_error** to, zorv_status code, std::string message,
                 const Error* cause = nullptr);
// The error of a NULL or wrong argument.
zorv_status usage(zorv_error** to, const char* message);
// Clears *to, when given: the call succeeded or finished with a report.
void clear(zorv_error** to);

// Runs `work`, an entry's body: what it throws becomes ZORV_E_NOMEM or
// ZORV_TROUBLE (in *error when `error` is given).
template <typename Work>
zorv_status guarded(zorv_error** error, Work&& work) noexcept {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    return fail(error, ZORV_E_NOMEM, "out of memory");
  } catch (...) {
    return fail(error, ZORV_TROUBLE, "internal failure");
  }
}

// The same for an entry that returns a handle: NULL for what is thrown.
template <typename Work>
auto guardedNew(Work&& work) noexcept -> decltype(work()) {
  try {
    return work();
  } catch (...) {
    return nullptr;
  }
}

// A copy of the text at `text`, for a setter; false for NULL or empty.
bool givenText(const char* text);

}  // namespace zorv::api
