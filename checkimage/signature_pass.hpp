// The check of a detached signature as a pass that rides on the one read
// of a check: the public key and the signature are loaded once, every
// piece read is fed to the signature check, and the outcome, once the read
// is over, holds the check and the comparison of the trusted comment's
// record (chainRecord) with the chain that was read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chain/listener.hpp"
#include "chain/outcomes.hpp"
#include "checkimage/check_streams.hpp"
#include "io/error.hpp"
#include "minisign/minisign.hpp"

namespace zorv {

// Where a signature of `imagePath` is looked for and written: `named`
// (--signature), or else "IMAGE.minisig".
std::string signaturePathOf(const char* imagePath, const char* named = nullptr);

// A file that the signature check needs and that could not be read: the
// run's trouble, where a key or a signature found wrong is a finding.
struct UnreadableFile {
  std::string path;
  Error error;  // from readSmallFile
};

// "<program>: cannot open '<path>': <reason>" (or "cannot read", for a
// file that opened); returns Verdict::Trouble.
Verdict troubleLine(const CheckStreams& io, const UnreadableFile& file);

// Whether the signature holds and its trusted comment agrees with the
// chain; and if not, what failed ("signature does not match the image",
// "no signature file 'a.rom.minisig'", "the trusted comment records
// another chain: ...").
bool signatureHolds(const SignatureOutcome& outcome);
const std::string& signatureFault(const SignatureOutcome& outcome);

class SignaturePass final : public ChainListener {
 public:
  // Reads the public key and the signature file, before the read of the
  // image. A file that cannot be read is returned. A key or a signature
  // that is malformed, and a signature file that does not exist, are the
  // pass's finding instead: it then checks nothing, and finish() tells it.
  std::optional<UnreadableFile> load(const char* keyPath,
                                     const std::string& signaturePath);

  // A signature was loaded: the bytes fed are checked. When not, the
  // outcome is the finding already.
  bool checks() const { return check_.has_value(); }

  void image(const ImageSummary& summary,
             const std::vector<Finding>& findings) override;
  void bytes(const std::uint8_t* data, std::size_t size) override {
    if (check_) check_->update(data, size);
  }

  // Once every byte of the file has been fed (may be called once).
  SignatureOutcome finish();

 private:
  std::optional<SignatureCheck> check_;
  std::string trustedComment_;
  std::vector<ImageSummary> images_;
  SignatureOutcome outcome_;
};

}  // namespace zorv
