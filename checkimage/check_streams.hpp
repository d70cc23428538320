// The streams every command of zorv-checkimage prints on, and the line of
// a run that ends in trouble; the program entry turns the verdict into the
// exit status.
#pragma once

#include <string>

#include "chain/outcomes.hpp"
#include "io/text_stream.hpp"

namespace zorv {

// The streams and the program name that messages begin with.
struct CheckStreams {
  TextStream& out;
  TextStream& err;
  const char* program;
  // When given, told the failure behind a trouble line that has one (its
  // errno and offset), for a caller that reads more than the line.
  Error* failure = nullptr;
};

// "<program>: <what> '<path>': <reason>" on the error stream, the line of
// a run that ends in trouble; returns Verdict::Trouble.
Verdict troubleLine(const CheckStreams& io, const char* what, const char* path,
                    const std::string& reason);
// The same line for `error`, which `io.failure` is told of.
Verdict troubleLine(const CheckStreams& io, const char* what, const char* path,
                    const Error& error);

}  // namespace zorv
