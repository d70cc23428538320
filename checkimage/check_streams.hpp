// What every command of zorv-checkimage comes to, and the streams it
// prints on: the program entry turns the verdict into the exit status.
#pragma once

#include <string>

#include "io/text_stream.hpp"

namespace zorv {

// What a check, a scan, an extraction or an unpacking came to.
enum class Verdict {
  Ok,       // every image checked is sound (warnings allowed)
  Corrupt,  // an image is corrupt
  Trouble,  // a file could not be opened, read or written
};

// The streams and the program name that messages begin with.
struct CheckStreams {
  TextStream& out;
  TextStream& err;
  const char* program;
};

// "<program>: <what> '<path>': <reason>" on the error stream, the line of
// a run that ends in trouble; returns Verdict::Trouble.
Verdict troubleLine(const CheckStreams& io, const char* what, const char* path,
                    const std::string& reason);

}  // namespace zorv
