// Unpacking: an image or image chain taken apart into a directory of its
// own, once it has been checked: the contents of each image, the padding
// after the chain, and a shell script that makes the file again, byte for
// byte, with zorv-makeimage (see rebuild/rebuild_plan.hpp).
#pragma once

#include <functional>

#include "checkimage/check_streams.hpp"
#include "checkimage/expectation_pass.hpp"
#include "checkimage/signature_guard.hpp"
#include "io/progress.hpp"

namespace zorv {

struct UnpackRequest {
  const char* imagePath = nullptr;  // a file, a device or a pipe
  const char* directory = nullptr;  // made here, or found empty
  bool quiet = false;
  bool force = false;  // unpack a corrupt file too
  // Told of every read, in passes: the check, the copy of the parts.
  ProgressObserver* progress = nullptr;
  SignatureSource signature;  // --key, --signature: checked on the read
  // Every image held to them (--expect-*, --min-version): a miss makes the
  // file corrupt.
  Expectations expect;
  // Called once the file has been read, before any verdict or part:
  // nothing reads the file after it.
  std::function<void()> afterRead;
};

// The file is read once: its check, with a key its signature's check, and
// the contents of its images into an unnamed scratch file beside the
// directory, where they wait for the verdict. A file whose signature fails
// or that is corrupt is refused, with the findings on `io.err` and nothing
// written, unless `force`. A directory that exists and is not empty is
// refused before the file is read. The directory
// then receives every image's contents and the padding after the chain,
// and, when zorv-makeimage can make every byte of the file again, the
// script; otherwise each byte it cannot make is named on `io.err` and the
// verdict is Corrupt. A run that fails removes every file it wrote, and the
// directory when it made it.
Verdict unpackImage(const UnpackRequest& request, const CheckStreams& io);

}  // namespace zorv
