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

// "<program>: cannot check the signature of '<imagePath>': <why>", the
// line of a SignaturePass::refusal(); returns Verdict::Trouble.
Verdict cannotCheckLine(const CheckStreams& io, const char* imagePath,
                        const std::string& why);

// Whether the signature holds and its trusted comment agrees with the
// chain; and if not, what failed ("signature does not match the image",
// "no signature file 'a.rom.minisig'", "the trusted comment records
// another chain: ...").
bool signatureHolds(const SignatureOutcome& outcome);
const std::string& signatureFault(const SignatureOutcome& outcome);

// The most bytes a legacy signature ("Ed", minisign -l) is checked over:
// Ed25519 takes its message whole, so the check holds every byte of the
// file in memory.
inline constexpr std::uint64_t LEGACY_SIGNED_MAX = std::uint64_t{1} << 30;

class SignaturePass final : public ChainListener {
 public:
  SignaturePass() = default;
  // With another bound on what a legacy signature is checked over.
  explicit SignaturePass(std::uint64_t legacyMax) : legacyMax_(legacyMax) {}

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
  void bytes(const std::uint8_t* data, std::size_t size) override;

  // A file of `size` bytes (a regular file's, before its read; negative
  // when not known) is more than a legacy signature is checked over: the
  // check is given up, and refusal() tells it.
  void bound(std::int64_t size);
  // Why the signature could not be checked: a legacy signature over more
  // than the bound, told before the read of a regular file, or once the
  // bytes fed pass it, when they are no longer kept. The run's trouble,
  // not a finding about the file: finish() then says it too.
  const std::optional<std::string>& refusal() const { return refusal_; }

  // Once every byte of the file has been fed (may be called once).
  SignatureOutcome finish();

 private:
  void refuse();

  std::uint64_t legacyMax_ = LEGACY_SIGNED_MAX;
  std::uint64_t fed_ = 0;  // bytes fed to a legacy signature's check
  std::optional<std::string> refusal_;
  std::optional<SignatureCheck> check_;
  std::string trustedComment_;
  std::vector<ImageSummary> images_;
  SignatureOutcome outcome_;
};

}  // namespace zorv
