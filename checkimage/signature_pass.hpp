// The check of a detached signature as a pass that rides on the one read
// of a check: the public keys and the signature are loaded once, every
// piece read is fed to the signature check, and the outcome, once the read
// is over, holds the check and the comparison of the trusted comment's
// record (chainRecord) with the chain that was read.
//
// A partition read back from flash holds the chain and then erased flash:
// a signature that does not cover the whole file holds all the same when
// it covers the bytes from the start to the chain's end (ChainEnd: the end
// of the last image, and the padding the remaining lengths count, as
// --carve writes a chain) and every byte after that end is 0xFF, or every
// one 0x00. The outcome then tells how far it covers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chain/listener.hpp"
#include "chain/outcomes.hpp"
#include "checkimage/check_streams.hpp"
#include "checkimage/public_keys.hpp"
#include "io/error.hpp"
#include "minisign/minisign.hpp"

namespace zorv {

// Where a signature of `imagePath` is looked for and written: `named`
// (--signature), or else "IMAGE.minisig".
std::string signaturePathOf(const char* imagePath, const char* named = nullptr);

// "<program>: cannot open '<path>': <reason>" (or "cannot read", for a
// file that opened); for a file larger than any file of its role,
// "<program>: '<path>' is not a public key (larger than a key file)" and
// the like. Returns Verdict::Trouble.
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

  // Reads the public keys (see loadPublicKeys) and the signature file,
  // before the read of the image; the signature's key id picks the key. A
  // file that cannot be read is returned. A key or a signature that is
  // malformed, a signature file that does not exist and a key id that no
  // key given has, or that differs from the one key's, are the pass's
  // finding instead: it then checks nothing, and finish() tells it.
  std::optional<UnreadableFile> load(const std::vector<std::string>& keyPaths,
                                     const std::string& signaturePath);

  // A signature was loaded: the bytes fed are checked. When not, the
  // outcome is the finding already.
  bool checks() const { return check_.has_value(); }

  void image(const ImageSummary& summary,
             const std::vector<Finding>& findings) override;
  void bytes(const std::uint8_t* data, std::size_t size) override;
  void chainBytes(ChainPart part, const std::uint8_t* data,
                  std::size_t size) override;
  void end(const ChainEnd& end) override { end_ = end; }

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
  // Where the chain may end: where the images end, and where the padding
  // that the first header counts ends. Which of the two is known at the
  // chain's end; the bytes after each are judged as they come.
  struct Cut {
    std::optional<SignedMessage::Mark> mark;
    std::uint64_t offset = 0;
    bool erased = true;  // every byte after it so far is 0xFF
    bool zeros = true;   // ... or 0x00
  };
  // Marks `cut` at `at`, a byte of the piece last fed.
  void markAt(Cut& cut, const std::uint8_t* at);
  // Whether the signature covers the chain alone, with nothing but
  // padding after it.
  bool coversChain(SignatureOutcome& outcome);
  void refuse();

  std::uint64_t legacyMax_ = LEGACY_SIGNED_MAX;
  std::optional<std::string> refusal_;
  std::optional<SignatureCheck> check_;
  // The piece last fed: where it starts in the file, its bytes, and the
  // check as it stood before it, while a cut may still fall in it.
  std::uint64_t fed_ = 0;
  const std::uint8_t* piece_ = nullptr;
  std::size_t pieceSize_ = 0;
  std::optional<SignedMessage::Mark> pieceStart_;
  ChainPart part_ = ChainPart::Image;
  Cut imagesEnd_;      // after the last image
  Cut claimedEnd_;     // after the padding the first header counts
  bool lost_ = false;  // a cut could not be placed: none is tried
  std::optional<ChainEnd> end_;
  std::string trustedComment_;
  std::vector<ImageSummary> images_;
  SignatureOutcome outcome_;
};

}  // namespace zorv
