#include "checkimage/signature_pass.hpp"

#include <cerrno>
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
  trustedComment_ = signature.value().trustedComment;
  check_.emplace(key.value(), signature.value());
  return std::nullopt;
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
