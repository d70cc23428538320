/*
 * Checks a detached signature while the image is read for another purpose, and words the lines
 * that tell of it. load() either sets up the check or leaves a failure in the outcome. bytes()
 * feeds each piece and keeps the state before it, so that chainBytes(), called for bytes of that
 * same piece, can mark where the chain may end. finish() tries the whole file first and, on a
 * mismatch alone, one of those marks. Passing the legacy bound drops the check and leaves a
 * refusal.
 */
#include "checkimage/signature_pass.hpp"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <utility>

#include "checkimage/chain_record.hpp"
#include "io/whole_file.hpp"

namespace zorv {
namespace {

const char* formName(SignatureForm form) {
  return form == SignatureForm::Legacy ? "legacy" : "prehashed";
}

}  // namespace

// The image's path and the name given, as the request holds them.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
std::string signaturePathOf(const char* imagePath, const char* named) {
  if (named != nullptr) return named;
  return std::string(imagePath) + ".minisig";
}

Verdict troubleLine(const CheckStreams& io, const UnreadableFile& file) {
  const SmallFileFailure failed = smallFileFailureOf(file.error);
  if (failed == SmallFileFailure::TooLarge) {
    // Indexed by the file's role, so the order here must follow that of SmallFileRole.
    static constexpr const char* kTooLarge[] = {
        "a public key (larger than a key file)",
        "a secret key (larger than a key file)",
        "a signature (larger than a signature file)",
        "a passphrase file (larger than 65536 bytes)",
    };
    io.err.print("%s: '%s' is not %s\n", io.program, file.path.c_str(),
                 kTooLarge[static_cast<int>(file.role)]);
    return Verdict::Trouble;
  }
  const bool opened = failed != SmallFileFailure::Open;
  return troubleLine(io, opened ? "cannot read" : "cannot open",
                     file.path.c_str(), file.error.reason());
}

Verdict cannotCheckLine(const CheckStreams& io, const char* imagePath,
                        const std::string& why) {
  return troubleLine(io, "cannot check the signature of", imagePath, why);
}

bool signatureHolds(const SignatureOutcome& outcome) {
  return outcome.good && outcome.mismatch.empty();
}

const std::string& signatureFault(const SignatureOutcome& outcome) {
  return outcome.good ? outcome.mismatch : outcome.failure;
}

std::optional<UnreadableFile> SignaturePass::load(
    const std::vector<std::string>& keyPaths,
    const std::string& signaturePath) {
  PublicKeys keys;
  if (auto unreadable = loadPublicKeys(keyPaths, keys)) return unreadable;
  if (!keys.fault.empty()) {
    outcome_.failure = keys.fault;
    return std::nullopt;
  }
  Result<std::string> signatureText =
      readSmallFile(signaturePath.c_str(), MINISIGN_FILE_MAX);
  if (!signatureText) {
    const Error& error = signatureText.error();
    if (smallFileFailureOf(error) == SmallFileFailure::Open &&
        error.error == ENOENT) {
      outcome_.failure = "no signature file '" + signaturePath + "'";
      return std::nullopt;
    }
    return UnreadableFile{signaturePath, error, SmallFileRole::Signature};
  }
  Result<Signature> signature = parseSignature(signatureText.value());
  if (!signature) {
    outcome_.failure =
        minisignFailureOf(signature.error()) == MinisignFailure::OtherKind
            ? "'" + signaturePath + "' is " + signature.error().message
            : signature.error().message;
    return std::nullopt;
  }
  outcome_.keyId = keyIdText(signature.value().keyId);
  outcome_.form = formName(signature.value().form);
  const NamedKey* key =
      keyNamed(keys, signature.value().keyId, outcome_.failure);
  if (key == nullptr) return std::nullopt;
  // keyNamed may hand back a key whose id differs from the signature's, so the ids are compared
  // here again.
  if (signature.value().keyId != key->key.keyId) {
    // The check of no bytes fails at the key id, which it takes first.
    outcome_.failure =
        SignatureCheck(key->key, signature.value()).finish()->message;
    return std::nullopt;
  }
  trustedComment_ = signature.value().trustedComment;
  check_.emplace(key->key, signature.value());
  return std::nullopt;
}

void SignaturePass::bound(std::int64_t size) {
  if (check_ && check_->keepsMessage() && size >= 0 &&
      static_cast<std::uint64_t>(size) > legacyMax_) {
    refuse();
  }
}

void SignaturePass::refuse() {
  refusal_ =
      "a legacy signature (minisign -l) is checked with the whole "
      "file in memory, at most " +
      std::to_string(legacyMax_) + " bytes; this file is larger";
  outcome_.failure = *refusal_;
  check_.reset();  // what it kept goes now
}

void SignaturePass::image(const ImageSummary& summary,
                          const std::vector<Finding>& /*findings*/) {
  images_.push_back(summary);
}

void SignaturePass::bytes(const std::uint8_t* data, std::size_t size) {
  if (!check_) return;
  // Adds the size of the previous piece, so fed_ is where the new one starts: after pieces of 100
  // and 50 bytes it is 100, and fed_ + pieceSize_ is the 150 fed so far.
  fed_ += pieceSize_;
  piece_ = data;
  pieceSize_ = size;
  // Tested before the update, so that the message held in memory does not grow past the bound.
  if (check_->keepsMessage() && fed_ + size > legacyMax_) {
    refuse();
    return;
  }
  // Until the chain's last possible end has gone by, the check's state
  // before each piece is kept, for a cut that falls inside it.
  if (part_ != ChainPart::After && !lost_) pieceStart_ = check_->mark();
  check_->update(data, size);
}

namespace {

// Whether every byte is `value`.
bool allOf(const std::uint8_t* data, std::size_t size, std::uint8_t value) {
  return std::all_of(data, data + size,
                     [value](std::uint8_t b) { return b == value; });
}

}  // namespace

void SignaturePass::markAt(Cut& cut, const std::uint8_t* at) {
  // The pointers may belong to different buffers, where a plain <= has no specified result;
  // std::less_equal orders them all the same.
  const std::less_equal<const std::uint8_t*> notAfter;
  if (!pieceStart_ || !notAfter(piece_, at) ||
      !notAfter(at, piece_ + pieceSize_)) {
    lost_ = true;  // the bytes the check takes are not those fed here
    return;
  }
  const auto into = static_cast<std::size_t>(at - piece_);
  // Works on a copy, as the running check has to go on over the whole file. For a piece starting
  // at 4096 and a cut 100 bytes into it, the copy takes those 100 bytes and the offset is 4196.
  cut.mark = pieceStart_->copy();
  check_->advance(*cut.mark, piece_, into);
  cut.offset = fed_ + into;
}

void SignaturePass::chainBytes(ChainPart part, const std::uint8_t* data,
                               std::size_t size) {
  if (!check_ || lost_ || size == 0) return;
  if (part != part_) {
    // Leaving the images marks imagesEnd_, leaving the part after them marks claimedEnd_. A chain
    // that goes straight from its images to After leaves claimedEnd_ without a mark.
    markAt(part_ == ChainPart::Image ? imagesEnd_ : claimedEnd_, data);
    part_ = part;
  }
  if (part == ChainPart::Image) return;
  // Runs after the marking above, so the first bytes past a cut count too. A flag once false stays
  // false, and its bytes are no longer scanned.
  for (Cut* cut : {&imagesEnd_, &claimedEnd_}) {
    if (!cut->mark) continue;
    if (cut->erased) cut->erased = allOf(data, size, 0xFF);
    if (cut->zeros) cut->zeros = allOf(data, size, 0x00);
  }
}

bool SignaturePass::coversChain(SignatureOutcome& outcome) {
  if (lost_ || !end_) return false;
  // Images ending at 1000 with 24 bytes counted after them give 1024 and the cut claimedEnd_; with
  // none counted the end is 1000 and the cut imagesEnd_.
  const std::uint64_t end = end_->offset + end_->counted;
  Cut& cut = end_->counted == 0 ? imagesEnd_ : claimedEnd_;
  // finishAt returns a failure when it has a value, so a set result means the signature does not
  // cover this cut either.
  if (!cut.mark || cut.offset != end || !(cut.erased || cut.zeros) ||
      check_->finishAt(*cut.mark)) {
    return false;
  }
  outcome.covers = {end, fed_ + pieceSize_ - end, cut.erased};
  return true;
}

SignatureOutcome SignaturePass::finish() {
  if (!check_) return std::move(outcome_);
  if (const Status failed = check_->finish()) {
    // Only a mismatch leads to the shorter reading; another failure stands as it is. When the
    // chain alone is covered, control falls through to the good outcome.
    if (failed->kind != static_cast<int>(MinisignFailure::SignatureMismatch) ||
        !coversChain(outcome_)) {
      outcome_.failure = failed->message;
      return std::move(outcome_);
    }
  }
  outcome_.good = true;
  outcome_.trustedComment = trustedComment_;
  outcome_.mismatch = recordMismatch(trustedComment_, images_);
  return std::move(outcome_);
}

}  // namespace zorv
