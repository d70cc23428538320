// Extraction: the contents of one image of a chain, written to a file, a
// device, a FIFO or standard output the way `cp` writes, once the image has
// been checked.
#pragma once

#include "checkimage/check_streams.hpp"
#include "checkimage/expectation_pass.hpp"
#include "io/progress.hpp"

namespace zorv {

struct ExtractRequest {
  unsigned number = 1;  // 1 is the first image of the chain
  const char* imagePath = nullptr;
  const char* outputPath = nullptr;  // "-" for standard output
  bool quiet = false;
  bool force = false;  // write a corrupt image's contents too
  // Told of every read: the check, and the second read of the contents
  // where there is one, as passes of their own.
  ProgressObserver* progress = nullptr;
  // Image N held to them (--expect-*, --min-version): a miss makes it
  // corrupt.
  Expectations expect;
};

// Only image N is checked: the images before it are found by their headers
// (their contents are skipped where the image file can be positioned).
// When the image file can be read twice (a regular file or a block device),
// or the output can take the bytes back (a regular file, or a name that
// does not exist yet), the image is checked before OUTPUT is opened: a
// refused extraction leaves OUTPUT as it was, and no run leaves a file of
// its own behind. A name not taken yet is given, once the verdict is in, to
// an unnamed file beside it that took the contents while they were checked
// (where the file system has unnamed files): the image file is read once.
// Into anything else from a file that can be read twice, the contents are
// read again after the check, and a file that changed in between is
// refused. Only for a pipe read into standard output, a FIFO or a device do
// the bytes go out before the verdict; the verdict then follows on `io.err`
// and in the result.
Verdict extractImage(const ExtractRequest& request, const CheckStreams& io);

}  // namespace zorv
