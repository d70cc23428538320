// The signature file of minisign, and the check and making of the
// signatures it holds; the key files are read in minisign_keys.cpp.
#include "minisign/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <string>

#include "minisign/minisign_codec.hpp"

namespace zorv {

using namespace minisign_codec;

// ---- Signature --------------------------------------------------------------

Result<Signature> parseSignature(std::string_view text) {
  const FileReader reader(FileKind::Signature, text, 4);
  Result<std::string_view> untrusted =
      reader.prefixed(1, UNTRUSTED_PREFIX, LINE_BYTES_MAX);
  if (!untrusted) return untrusted.error();
  Result<std::vector<std::uint8_t>> bytes = reader.bytes(2, SIGNATURE_BYTES);
  // A public or secret key file also starts with an untrusted comment, so a file of the wrong kind
  // passes the first check and fails here; orOtherKind() then names what the file is instead of
  // complaining about its bytes.
  if (!bytes) return reader.orOtherKind(bytes.error());
  Result<std::string_view> trusted =
      reader.prefixed(3, TRUSTED_PREFIX, TRUSTED_LINE_BYTES_MAX);
  if (!trusted) return trusted.error();
  // commentFault() refuses the same bytes when signing, so a comment accepted here could also have
  // been written by Signer::finish().
  if (trusted.value().find('\0') != std::string_view::npos) {
    return reader.malformed("its trusted comment holds a NUL byte");
  }
  if (trusted.value().find('\r') != std::string_view::npos) {
    return reader.malformed("its trusted comment holds a carriage return");
  }
  Result<std::vector<std::uint8_t>> global =
      reader.bytes(4, std::tuple_size_v<Ed25519Signature>);
  if (!global) return global.error();

  const std::uint8_t* p = bytes.value().data();
  Signature signature;
  // The case of the second letter alone picks the form, and the form decides whether the digest or
  // the file itself is checked later.
  if (isAlgorithm(p, "ED")) {
    signature.form = SignatureForm::Prehashed;
  } else if (isAlgorithm(p, "Ed")) {
    signature.form = SignatureForm::Legacy;
  } else {
    return reader.unknown("signature algorithm", p);
  }
  // The 74 decoded bytes are the algorithm at 0 to 1, the key id at 2 to 9 and the signature at 10
  // to 73.
  std::copy(p + 2, p + 10, signature.keyId.begin());
  std::copy(p + 10, p + 74, signature.signature.begin());
  // Both comments are copied into strings, so the Signature does not depend on `text` staying
  // alive.
  signature.untrustedComment = untrusted.value();
  signature.trustedComment = trusted.value();
  std::copy(global.value().begin(), global.value().end(),
            signature.globalSignature.begin());
  return signature;
}

// Writes the four lines that parseSignature() reads. The comments go in unchecked: one holding a
// line end would push the later lines out of place, so they must first pass the checks made in
// Signer::finish().
std::string formatSignature(const Signature& signature) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(SIGNATURE_BYTES);
  bytes.push_back('E');
  bytes.push_back(signature.form == SignatureForm::Prehashed ? 'D' : 'd');
  bytes.insert(bytes.end(), signature.keyId.begin(), signature.keyId.end());
  bytes.insert(bytes.end(), signature.signature.begin(),
               signature.signature.end());
  std::string text;
  text.append(UNTRUSTED_PREFIX).append(signature.untrustedComment) += '\n';
  text.append(encodeBase64(bytes)) += '\n';
  text.append(TRUSTED_PREFIX).append(signature.trustedComment) += '\n';
  text.append(encodeBase64(signature.globalSignature)) += '\n';
  return text;
}

namespace {

// What a comment holds that minisign could not read back, or empty.
std::optional<std::string> commentFault(std::string_view comment,
                                        std::size_t max) {
  // `max` counts the comment alone, without its prefix or line end.
  if (comment.size() > max) {
    return textOf("is %s bytes long, more than the %s minisign reads",
                  std::to_string(comment.size()), std::to_string(max), "");
  }
  // The length 3 is given because the literal holds a NUL, at which a view built from the bare
  // pointer would stop, leaving the NUL out of the search.
  if (comment.find_first_of(std::string_view("\n\r\0", 3)) !=
      std::string_view::npos) {
    return "holds a line end or a NUL byte";
  }
  return std::nullopt;
}

// The bytes the global signature covers.
std::vector<std::uint8_t> globallySigned(const Ed25519Signature& signature,
                                         std::string_view trustedComment) {
  // The comment follows the signature without its prefix or line end: a comment of 11 bytes gives
  // 64 + 11 = 75 bytes. Signing and checking both build the bytes here, so the two cannot drift
  // apart.
  std::vector<std::uint8_t> bytes(signature.begin(), signature.end());
  bytes.insert(bytes.end(), trustedComment.begin(), trustedComment.end());
  return bytes;
}

}  // namespace

// A comment of 8173 bytes passes and one of 8174 fails.
Status checkTrustedComment(std::string_view comment) {
  if (std::optional<std::string> fault =
          commentFault(comment, TRUSTED_COMMENT_MAX)) {
    return failure(SIGNATURE_OPERATION, MinisignFailure::BadComment,
                   "trusted comment " + *fault);
  }
  return std::nullopt;
}

// Defined here rather than in the header, which so does without sodium.h.
struct SignedMessage::Prehash {
  crypto_generichash_state state;
  // Stays false when the hash could not be set up; a constructor returns no error, so finish() and
  // finishAt() report it.
  bool started = false;
};

// The legacy form leaves prehash_ null, so the other methods look at the form, or at the pointer,
// before they use it.
SignedMessage::SignedMessage(SignatureForm form) : form_(form) {
  if (form_ != SignatureForm::Prehashed) return;
  prehash_ = std::make_unique<Prehash>();
  // No key is given, and the digest length must be the one finish() asks for. The hash is not
  // touched unless libsodium is ready.
  prehash_->started = sodiumReady() && crypto_generichash_init(
                                           &prehash_->state, nullptr, 0,
                                           crypto_generichash_BYTES_MAX) == 0;
}

// These are defined where Prehash is complete, as unique_ptr needs to delete it. A moved-from
// object keeps its form but loses its hash state: only assign to it or destroy it.
SignedMessage::~SignedMessage() = default;
SignedMessage::SignedMessage(SignedMessage&& other) noexcept = default;
SignedMessage& SignedMessage::operator=(SignedMessage&& other) noexcept =
    default;

void SignedMessage::update(const void* data, std::size_t size) {
  if (form_ == SignatureForm::Prehashed) {
    // Without a started hash the bytes are dropped, which loses nothing since finish() then fails.
    if (prehash_->started) {
      (void)crypto_generichash_update(
          &prehash_->state, static_cast<const std::uint8_t*>(data), size);
    }
    return;
  }
  // An allocation that fails here ends the program (its new-handler exits),
  // as any other does.
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // Growth may move the buffer, so a span from kept() holds only until the next update().
  message_.insert(message_.end(), bytes, bytes + size);
}

Result<std::vector<std::uint8_t>> SignedMessage::finish() {
  // The bytes are moved out, not copied, so kept() has nothing to show afterwards.
  if (form_ == SignatureForm::Legacy) return std::move(message_);
  std::vector<std::uint8_t> digest(crypto_generichash_BYTES_MAX);
  if (!prehash_->started ||
      crypto_generichash_final(&prehash_->state, digest.data(),
                               digest.size()) != 0) {
    return sodiumFailure(SIGNATURE_OPERATION);
  }
  return digest;
}

// Key and signature are copied, so the caller's may go before finish(). The message takes its form
// from the same signature, which keeps it in step with keepsMessage().
SignatureCheck::SignatureCheck(const PublicKey& key, const Signature& signature)
    : key_(key), signature_(signature), message_(signature.form) {}

SignedMessage::Mark::Mark() = default;
SignedMessage::Mark::~Mark() = default;
SignedMessage::Mark::Mark(Mark&& other) noexcept = default;
SignedMessage::Mark& SignedMessage::Mark::operator=(Mark&& other) noexcept =
    default;

SignedMessage::Mark SignedMessage::Mark::copy() const {
  Mark copied;
  // The hash state is plain data: a copy goes on apart.
  if (hash) copied.hash = std::make_unique<Prehash>(*hash);
  copied.size = size;
  return copied;
}

SignedMessage::Mark SignedMessage::mark() const {
  Mark mark;
  // The hash state is plain data: a copy goes on apart.
  if (form_ == SignatureForm::Prehashed) {
    // The copy carries `started` along, so a hash that failed to start still fails in finishAt().
    mark.hash = std::make_unique<Prehash>(*prehash_);
  }
  // Zero for the prehashed form, which keeps no bytes; only the legacy form's check reads this
  // count.
  mark.size = message_.size();
  return mark;
}

// Moves the mark only; the message itself is fed by update(). A legacy mark made at 1000 bytes and
// advanced by 24 stands for the first 1024 kept bytes, so those must have been fed before
// finishAt() is called.
void SignedMessage::advance(Mark& mark, const void* data,
                            std::size_t size) const {
  if (mark.hash && mark.hash->started) {
    (void)crypto_generichash_update(
        &mark.hash->state, static_cast<const std::uint8_t*>(data), size);
  }
  mark.size += size;
}

Result<std::vector<std::uint8_t>> SignedMessage::finishAt(Mark& mark) {
  std::vector<std::uint8_t> digest(crypto_generichash_BYTES_MAX);
  // A legacy mark has no hash and fails here; SignatureCheck::finishAt() handles that form before
  // it gets this far.
  if (!mark.hash || !mark.hash->started ||
      crypto_generichash_final(&mark.hash->state, digest.data(),
                               digest.size()) != 0) {
    return sodiumFailure(SIGNATURE_OPERATION);
  }
  return digest;
}

Status SignatureCheck::finish() {
  // Reads the kept bytes in place: message_.finish() would move them away and leave nothing for a
  // later finishAt().
  if (keepsMessage()) return verify(message_.kept());
  Result<std::vector<std::uint8_t>> digest = message_.finish();
  if (!digest) return digest.error();
  return verify(digest.value());
}

Status SignatureCheck::finishAt(SignedMessage::Mark& mark) const {
  // Needs mark.size to be no more than the bytes kept, as first() requires.
  if (keepsMessage()) return verify(message_.kept().first(mark.size));
  Result<std::vector<std::uint8_t>> digest = SignedMessage::finishAt(mark);
  if (!digest) return digest.error();
  return verify(digest.value());
}

Status SignatureCheck::verify(std::span<const std::uint8_t> signedBytes) const {
  // Neither signature covers the key id. Comparing it first tells a wrong key apart from a changed
  // file.
  if (signature_.keyId != key_.keyId) {
    return failure(SIGNATURE_OPERATION, MinisignFailure::KeyIdMismatch,
                   "key id " + keyIdText(signature_.keyId) +
                       " of the signature is not the public key's " +
                       keyIdText(key_.keyId));
  }
  // A pointer that is never null, for a message of no bytes.
  static constexpr std::uint8_t kNone = 0;
  // Three outcomes: empty when libsodium is not ready, false for a mismatch, true for a match.
  const std::optional<bool> holds =
      ed25519Verify(key_.key, signedBytes.empty() ? &kNone : signedBytes.data(),
                    signedBytes.size(), signature_.signature);
  if (!holds) return sodiumFailure(SIGNATURE_OPERATION);
  if (!*holds) {
    return failure(SIGNATURE_OPERATION, MinisignFailure::SignatureMismatch,
                   "signature does not match the image");
  }
  // Since these bytes start with the signature just checked, a trusted comment taken from another
  // file's signature by the same key does not pass.
  const std::vector<std::uint8_t> global =
      globallySigned(signature_.signature, signature_.trustedComment);
  const std::optional<bool> commentHolds = ed25519Verify(
      key_.key, global.data(), global.size(), signature_.globalSignature);
  if (!commentHolds) return sodiumFailure(SIGNATURE_OPERATION);
  if (!*commentHolds) {
    return failure(SIGNATURE_OPERATION, MinisignFailure::TrustedCommentMismatch,
                   "trusted comment signature does not match");
  }
  return std::nullopt;
}

Signer::Signer(const SecretKey& key, SignatureForm form)
    : key_(key), message_(form) {}

Result<Signature> Signer::finish(std::string_view trustedComment,
                                 std::string_view untrustedComment) {
  // Both comments are checked before message_.finish() uses up the message, so a refused comment
  // leaves the bytes fed intact.
  if (Status bad = checkTrustedComment(trustedComment)) return *bad;
  if (std::optional<std::string> fault =
          commentFault(untrustedComment, UNTRUSTED_COMMENT_MAX)) {
    return failure(SIGNATURE_OPERATION, MinisignFailure::BadComment,
                   "untrusted comment " + *fault);
  }
  Result<std::vector<std::uint8_t>> signedBytes = message_.finish();
  if (!signedBytes) return signedBytes.error();
  Signature signature;
  signature.form = message_.form();
  signature.keyId = key_.keyId;
  signature.untrustedComment = untrustedComment;
  signature.trustedComment = trustedComment;
  // For the prehashed form the message signed is the 64-byte digest, passed to plain Ed25519 like
  // any other message.
  Result<Ed25519Signature> signed_ = ed25519Sign(
      key_.seed, bytesOf(signedBytes.value()), signedBytes.value().size());
  if (!signed_) return signed_.error();
  signature.signature = signed_.value();
  // Comes after the first signature because it covers that signature's bytes.
  const std::vector<std::uint8_t> global =
      globallySigned(signature.signature, trustedComment);
  Result<Ed25519Signature> globalSigned =
      ed25519Sign(key_.seed, global.data(), global.size());
  if (!globalSigned) return globalSigned.error();
  signature.globalSignature = globalSigned.value();
  return signature;
}

}  // namespace zorv
