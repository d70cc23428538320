// zorv_sign: the signing command over an input of the C interface. A
// signature for a write callback is written, whole or not at all, in a
// folder of the run's own and handed over once written.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "api/handles.hpp"
#include "api/input_source.hpp"
#include "api/run.hpp"
#include "api/streams.hpp"
#include "checkimage/sign_command.hpp"
#include "io/descriptor.hpp"
#include "io/read.hpp"

namespace zorv::api {
namespace {

// A folder of the run's own in $TMPDIR (else /tmp), removed with what it
// holds.
class ScratchFolder {
 public:
  Status make() {
    const char* dir = std::getenv("TMPDIR");
    // mkdtemp replaces the six X's in place, so the pattern must be a writable string.
    std::string pattern =
        std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") +
        "/zorv-sign-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return Error::fromErrno("mkdir");
    // Set only once the folder exists: the destructor and sign() both take an empty path to mean
    // that there is no folder.
    path_ = pattern;
    return {};
  }
  // Removal failures go into the error code and are dropped, as a destructor has no way to return
  // them.
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The secret key's file, and its passphrase (NULL for none).
struct KeyGiven {
  const char* path;
  const char* passphrase;
};

// Signs in one of three ways: to a scratch file later handed to the write callback, straight to
// the caller's path, or, with no output given, with the request's signature path left as it is.
// The verdict is then mapped to a status, and the scratch folder goes away on every return.
zorv_status sign(const zorv_input& image, const KeyGiven& key,
                 zorv_output* signature, zorv_error** error) {
  // Only inputs that are not paths are refused here; a path spelled "-" is let through.
  if (signature == nullptr && image.kind != zorv_input::Kind::Path &&
      image.name == "-") {
    return usage(error,
                 "zorv_sign: no signature output for an image without a name");
  }
  CommandRun run(kCheckProgram);
  if (Status opened = run.open(image))
    return run.cannotOpen(image, *opened, error);
  ScratchFolder scratch;
  std::string signaturePath;
  // The command writes to a file name, so a callback needs a file in between; a path can be used
  // directly.
  if (signature != nullptr && signature->write != nullptr) {
    if (Status failed = scratch.make()) {
      return fail(error, ZORV_TROUBLE,
                  "cannot make a temporary folder: " + failed->reason(),
                  &*failed);
    }
    signaturePath = scratch.path() + "/signature.minisig";
  } else if (signature != nullptr) {
    signaturePath = signature->path;
  }
  SignRequest request;
  request.imagePath = image.name.c_str();
  request.imageFd = run.source().fd();
  request.secretKeyPath = key.path;
  // Points into signaturePath, which must not change or go away before signImageFile returns.
  if (!signaturePath.empty()) request.signaturePath = signaturePath.c_str();
  request.quiet = true;
  request.askPassphrase = [passphrase =
                               key.passphrase]() -> std::optional<std::string> {
    // A null passphrase is answered with no value, so the command can tell it from one that was
    // given.
    if (passphrase == nullptr) return std::nullopt;
    return std::string(passphrase);
  };
  const Verdict verdict = signImageFile(request, run.streams());
  // A corrupt image has its own status and takes its message from the error stream alone;
  // trouble() also passes on the recorded failure.
  if (verdict == Verdict::Corrupt) {
    return fail(error, ZORV_CORRUPT,
                messageOf(run.err().text(), kCheckProgram));
  }
  if (verdict == Verdict::Trouble) return run.trouble(error);
  // Only the callback route made a folder. The callback is reached after signing succeeded, so it
  // gets no bytes from a failed run.
  if (!scratch.path().empty()) {
    Result<Descriptor> written = openForReading(signaturePath.c_str());
    Status failed = written.status();
    // value() may be used only when the file was opened, hence the check first.
    if (!failed) failed = copyToOutput(written.value().get(), *signature);
    if (failed) {
      return fail(error, ZORV_TROUBLE,
                  "cannot write the signature: " + failed->reason(), &*failed);
    }
  }
  clear(error);
  return ZORV_OK;
}

}  // namespace
}  // namespace zorv::api

using namespace zorv::api;

extern "C" zorv_status zorv_sign(const zorv_input* image,
                                 const char* secret_key_path,
                                 const char* passphrase, zorv_output* signature,
                                 zorv_error** error) {
  // The signature and the passphrase may both be null; sign() gives each of those cases a meaning.
  if (image == nullptr || !givenText(secret_key_path)) {
    return usage(error, "zorv_sign: no image or no secret key");
  }
  return guarded(error, [&] {
    return sign(*image, {secret_key_path, passphrase}, signature, error);
  });
}
