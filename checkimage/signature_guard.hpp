// What --extract and --unpack ask of the signature (--key) before they
// write: its check, as a read of its own ahead of theirs.
#pragma once

#include <string>
#include <vector>

#include "checkimage/check_streams.hpp"
#include "io/progress.hpp"

namespace zorv {

// The signature check alone: Ok when it holds; otherwise the finding goes
// on io.err ("<program>: signature of '<path>': <what failed>") and the
// verdict is Corrupt, or Trouble for a file that cannot be read, or for an
// image that is not a regular file (what is written is read again after
// the check). The read is a pass of its own for `progress`, when given.
Verdict checkImageSignature(const char* imagePath,
                            const std::vector<std::string>& keyPaths,
                            const char* signaturePath, const CheckStreams& io,
                            ProgressObserver* progress = nullptr);

struct SignatureGuard {
  const char* imagePath = nullptr;
  std::vector<std::string> keys;         // --key; none: nothing is checked
  const char* signaturePath = nullptr;   // --signature; else IMAGE.minisig
  bool force = false;                    // write even when it fails
  ProgressObserver* progress = nullptr;  // the run's progress line, if any
};

// Nothing is written from an image whose signature fails, unless forced.
// Ok: the writing may go on (no key, a signature that holds, or a forced
// run past one that fails). Any other verdict ends the run, after
// "<program>: nothing written (--force writes it all the same)" on io.err
// below the finding when the signature fails.
Verdict guardBySignature(const SignatureGuard& guard, const CheckStreams& io);

}  // namespace zorv
