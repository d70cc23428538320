#include "checkimage/signature_guard.hpp"

#include <cerrno>
#include <cstring>
#include <string>

#include "chain/check_stream.hpp"
#include "checkimage/signature_pass.hpp"
#include "io/descriptor.hpp"
#include "io/file_handle.hpp"

namespace zorv {

// The paths as the request names them.
// NOLINTBEGIN(bugprone-easily-swappable-parameters)
Verdict checkImageSignature(const char* imagePath,
                            const std::vector<std::string>& keyPaths,
                            const char* signaturePath, const CheckStreams& io,
                            ProgressObserver* progress) {
  // NOLINTEND(bugprone-easily-swappable-parameters)
  Result<Descriptor> opened = openForReading(imagePath);
  if (!opened) {
    return troubleLine(io, "cannot open", imagePath, opened.error().reason());
  }
  const int image = opened.value().get();
  // The image is read here for its signature and read again to write from
  // it: a pipe or a device would give that second read other bytes or none.
  if (regularFileSize(image) < 0) {
    return troubleLine(io, "cannot check the signature of", imagePath,
                       "not a regular file (--key with --extract or --unpack "
                       "reads IMAGE twice)");
  }
  SignaturePass pass;
  if (const auto unreadable =
          pass.load(keyPaths, signaturePathOf(imagePath, signaturePath))) {
    return troubleLine(io, *unreadable);
  }
  // A key or signature found wrong needs no read of the image.
  if (pass.checks()) {
    if (progress != nullptr) progress->nextPass();
    CheckOptions options;
    options.progress = progress;
    const CheckResult result = checkChain(image, pass, options);
    if (result.error) {
      return troubleLine(io, "cannot read", imagePath, result.error->reason());
    }
  }
  const SignatureOutcome outcome = pass.finish();
  if (signatureHolds(outcome)) return Verdict::Ok;
  io.err.print("%s: signature of '%s': %s\n", io.program, imagePath,
               signatureFault(outcome).c_str());
  return Verdict::Corrupt;
}

Verdict guardBySignature(const SignatureGuard& guard, const CheckStreams& io) {
  if (guard.keys.empty()) return Verdict::Ok;
  const Verdict verdict = checkImageSignature(
      guard.imagePath, guard.keys, guard.signaturePath, io, guard.progress);
  if (verdict == Verdict::Corrupt) {
    if (guard.force) return Verdict::Ok;
    io.err.print("%s: nothing written (--force writes it all the same)\n",
                 io.program);
  }
  return verdict;
}

}  // namespace zorv
