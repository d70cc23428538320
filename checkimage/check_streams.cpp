/*
 * Prints the one line that explains a failed run and supplies its verdict.
 */
#include "checkimage/check_streams.hpp"

namespace zorv {

Verdict troubleLine(const CheckStreams& io, const char* what, const char* path,
                    const std::string& reason) {
  io.err.print("%s: %s '%s': %s\n", io.program, what, path, reason.c_str());
  return Verdict::Trouble;
}

}  // namespace zorv
