/*
 * Builds failures with either an errno or a message, and picks between the two when a text is
 * asked for.
 */
#include "io/error.hpp"

#include <cerrno>
#include <cstring>

namespace zorv {

Error Error::fromErrno(const char* operation,
                       std::optional<std::uint64_t> offset) {
  return Error{operation, errno, offset, {}, 0};
}

Error Error::system(const char* operation, int error,
                    std::optional<std::uint64_t> offset) {
  return Error{operation, error, offset, {}, 0};
}

Error Error::invalid(const char* operation, std::string message, int kind,
                     std::optional<std::uint64_t> offset) {
  return Error{operation, 0, offset, std::move(message), kind};
}

// An errno outranks the message; with neither set, the failure reads as input that ended too
// early.
std::string Error::reason() const {
  if (error != 0) return std::strerror(error);
  return message.empty() ? "unexpected end of data" : message;
}

}  // namespace zorv
