/*
 * Formats the trouble line in one place; the Error overload first copies the error out for the
 * caller, then passes its reason text to the other.
 */
#include "checkimage/check_streams.hpp"

namespace zorv {

Verdict troubleLine(const CheckStreams& io, const char* what, const char* path,
                    const std::string& reason) {
  io.err.print("%s: %s '%s': %s\n", io.program, what, path, reason.c_str());
  return Verdict::Trouble;
}

Verdict troubleLine(const CheckStreams& io, const char* what, const char* path,
                    const Error& error) {
  if (io.failure != nullptr) *io.failure = error;
  return troubleLine(io, what, path, error.reason());
}

}  // namespace zorv
