#include "checkimage/signature_pass.hpp"

#include <cerrno>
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
  const bool opened = smallFileFailureOf(file.error) != SmallFileFailure::Open;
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
    const char* keyPath, const std::string& signaturePath) {
  Result<std::string> keyText = readSmallFile(keyPath, MINISIGN_FILE_MAX);
  if (!keyText) return UnreadableFile{keyPath, keyText.error()};
  Result<PublicKey> key = parsePublicKey(keyText.value());
  if (!key) {
    outcome_.failure =
        "public key '" + std::string(keyPath) + "': " + key.error().message;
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
    return UnreadableFile{signaturePath, error};
  }
  Result<Signature> signature = parseSignature(signatureText.value());
  if (!signature) {
    outcome_.failure = signature.error().message;
    return std::nullopt;
  }
  outcome_.keyId = keyIdText(signature.value().keyId);
  outcome_.form = formName(signature.value().form);
  if (signature.value().keyId != key.value().keyId) {
    // The check of no bytes fails at the key id, which it takes first.
    outcome_.failure =
        SignatureCheck(key.value(), signature.value()).finish()->message;
    return std::nullopt;
  }
  trustedComment_ = signature.value().trustedComment;
  check_.emplace(key.value(), signature.value());
  return std::nullopt;
}

void SignaturePass::bytes(const std::uint8_t* data, std::size_t size) {
  if (!check_) return;
  if (check_->keepsMessage()) {
    fed_ += size;
    if (fed_ > legacyMax_) {
      refuse();
      return;
    }
  }
  check_->update(data, size);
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

SignatureOutcome SignaturePass::finish() {
  if (!check_) return std::move(outcome_);
  if (const Status failed = check_->finish()) {
    outcome_.failure = failed->message;
    return std::move(outcome_);
  }
  outcome_.good = true;
  outcome_.trustedComment = trustedComment_;
  outcome_.mismatch = recordMismatch(trustedComment_, images_);
  return std::move(outcome_);
}

}  // namespace zorv
