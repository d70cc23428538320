// Extraction: the contents of one image of a chain, written to a file, a
// device, a FIFO or standard output the way `cp` writes, once the image has
// been checked.
#pragma once

#include <functional>

#include "checkimage/check_streams.hpp"
#include "checkimage/expectation_pass.hpp"
#include "checkimage/signature_guard.hpp"
#include "io/progress.hpp"

namespace zorv {

struct ExtractRequest {
  unsigned number = 1;  // 1 is the first image of the chain
  const char* imagePath = nullptr;
  const char* outputPath = nullptr;  // "-" for standard output
  bool quiet = false;
  bool force = false;  // write a corrupt image's contents, or past a
                       // signature that fails
  // Told of the read, and of the copy of the contents into an output that
  // is not given the scratch file itself, as passes of their own.
  ProgressObserver* progress = nullptr;
  SignatureSource signature;  // --key, --signature: checked on the read
  // Image N held to them (--expect-*, --min-version): a miss makes it
  // corrupt.
  Expectations expect;
  // Called once the image has been read, before any verdict or output:
  // nothing reads the image after it.
  std::function<void()> afterRead;
};

// The image file is read once: image N is checked (the images before it
// are found by their headers, their contents skipped where the image file
// can be positioned, unless a signature is checked), its contents go into
// a scratch file as they are checked, and, with a key, every byte of the
// file goes to the signature check. Only when the signature and the check
// hold (or --force) is anything written: OUTPUT, when it names nothing yet,
// becomes the scratch file itself (an unnamed file beside it, where the
// file system has them); anything else (an existing file, a device, a FIFO,
// standard output) receives a copy of the scratch file, which waits beside
// a regular OUTPUT and in $TMPDIR (else /tmp) otherwise. A refused
// extraction leaves OUTPUT as it was, and no run leaves a file of its own
// behind.
Verdict extractImage(const ExtractRequest& request, const CheckStreams& io);

}  // namespace zorv
