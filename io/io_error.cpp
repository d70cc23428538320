/*
 * Copies errno into an error value at the failure, so that later calls cannot change the reason
 * reported.
 */
#include "io/io_error.hpp"

#include <cerrno>
#include <cstring>

namespace zorv {

IoError IoError::fromErrno(const char* operation,
                           std::optional<std::uint64_t> offset) {
  return IoError{operation, errno, offset};
}

std::string IoError::reason() const {
  return error != 0 ? std::strerror(error) : "unexpected end of data";
}

}  // namespace zorv
