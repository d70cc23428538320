// The one shape of a failure below the commands: what failed, the errno
// captured at the moment of the failure, the byte offset where it is known,
// and for input that is not what it should be (a malformed key, a signature
// that does not match) a message that says what is wrong. Status is a step
// that may fail; Result<T> a value or what kept it from being made.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace zorv {

struct Error {
  // "open", "read", "write", "seek", "flush", ..., or what was being done
  // with input found wrong ("signature", "key").
  const char* operation = "";
  int error = 0;  // errno at the failure; 0 when the system did not fail
  std::optional<std::uint64_t> offset;
  // Where the system did not fail: what is wrong, complete and lower-case.
  std::string message;
  // A layer's own kind of failure, for its callers to tell failures apart
  // without reading texts (see MinisignFailure); 0 when it has none.
  int kind = 0;

  // Captures errno now.
  static Error fromErrno(const char* operation,
                         std::optional<std::uint64_t> offset = {});
  // The system's failure `error` (an errno value), found other than by a
  // call that set errno.
  static Error system(const char* operation, int error,
                      std::optional<std::uint64_t> offset = {});
  // Input found wrong: no errno, the message says what.
  static Error invalid(const char* operation, std::string message, int kind = 0,
                       std::optional<std::uint64_t> offset = {});

  // The message, or the system's reason ("No space left on device").
  std::string reason() const;
};

// A step that may fail: empty on success.
using Status = std::optional<Error>;

// A value, or what kept it from being made.
template <typename T>
class Result {
 public:
  // Implicit both ways, so that a function returns either as it is.
  Result(T value) : state_(std::move(value)) {}
  Result(Error error) : state_(std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  // Valid only when ok().
  T& value() { return std::get<0>(state_); }
  const T& value() const { return std::get<0>(state_); }
  // Valid only when !ok().
  const Error& error() const { return std::get<1>(state_); }
  // The failure as a step's status: empty when ok().
  Status status() const {
    if (ok()) return std::nullopt;
    return error();
  }

 private:
  std::variant<T, Error> state_;
};

}  // namespace zorv
