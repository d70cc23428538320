// What failed in a piece of file work: the operation, the errno captured at
// the moment of the failure, and the byte offset where it is known.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zorv {

struct IoError {
  const char* operation = "";  // "open", "read", "write", "seek", "flush", ...
  int error = 0;               // errno at the failure; 0 when there is none
  std::optional<std::uint64_t> offset;

  // Captures errno now.
  static IoError fromErrno(const char* operation,
                           std::optional<std::uint64_t> offset = {});

  // The system's reason, for example "No space left on device".
  std::string reason() const;
};

// A step that may fail: empty on success.
using IoStatus = std::optional<IoError>;

}  // namespace zorv
