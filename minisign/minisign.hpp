// Detached signatures in minisign's file formats, read and written so that
// Debian's minisign 0.11 and zorv-checkimage take each other's files: the
// public key file, the secret key file (plain, or sealed with a passphrase
// through scrypt), and the signature file with its trusted comment.
//
// The image is fed to a check or a signer piece by piece, in the same pass
// that checks it. A prehashed signature ("ED", what minisign writes by
// default and what Signer writes) covers the BLAKE2b-512 digest of the
// file, which is streamed. A legacy signature ("Ed", minisign -l) covers the
// file itself, and Ed25519 needs the whole message at once to verify it: its
// check keeps every byte fed, so its memory grows with the file. Read the
// signature file first: keepsMessage() tells which of the two it is.
//
// The files come and go as bytes: reading and writing them is the caller's.
// Key generation stays with `minisign -G`. Nothing here prints or exits;
// every failure comes back as an Error of a MinisignFailure kind whose
// message says what failed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "io/error.hpp"
#include "minisign/minisign_types.hpp"

namespace zorv {

// The key id as minisign names it: its 8 bytes read as a little-endian
// number.
std::uint64_t keyIdNumber(const KeyId& id);
// "0x5477CCA8A3342FC4": that number in upper-case hexadecimal.
std::string keyIdText(const KeyId& id);

// What minisign's verifier reads at most, line ends excluded: a comment
// line of 1022 bytes, so 1003 after "untrusted comment: ", and a trusted
// comment line of 8190, so 8173 after "trusted comment: ".
inline constexpr std::size_t UNTRUSTED_COMMENT_MAX = 1003;
inline constexpr std::size_t TRUSTED_COMMENT_MAX = 8173;

// Wipes `size` bytes at `data`, in a way no optimiser leaves out.
void wipeBytes(void* data, std::size_t size);

// Bytes of a secret, zero at first and wiped when they go.
template <std::size_t N>
struct SecretBytes : std::array<std::uint8_t, N> {
  SecretBytes() : std::array<std::uint8_t, N>{} {}
  SecretBytes(const SecretBytes&) = default;
  SecretBytes& operator=(const SecretBytes&) = default;
  ~SecretBytes() { wipeBytes(this->data(), N); }
};

// ---- Public key file ----------------------------------------------------
// A comment line, then the base64 of "Ed", the key id and the Ed25519 key.
struct PublicKey {
  KeyId keyId{};
  Ed25519PublicKey key{};
};

// Refuses a key that no secret key gives, as minisign's verification
// would: a point of small order, or one not canonically encoded.
Result<PublicKey> parsePublicKey(std::string_view text);

// ---- Secret key file ----------------------------------------------------
// scrypt's cost as libsodium's crypto_pwhash_scryptsalsa208sha256 picks it
// from a key file's opslimit and memlimit.
struct ScryptParameters {
  std::uint64_t n = 0;
  std::uint32_t r = 0;
  std::uint32_t p = 0;
  bool operator==(const ScryptParameters&) const = default;
};
ScryptParameters scryptParametersOf(std::uint64_t opslimit,
                                    std::uint64_t memlimit);
// The bytes libsodium's scrypt allocates for them.
std::uint64_t scryptMemoryOf(const ScryptParameters& parameters);

// What opening a sealed secret key may take: minisign's own keys need 1 GiB
// and a little more.
inline constexpr std::uint64_t SCRYPT_MEMORY_MAX = std::uint64_t{2} << 30;

// A secret key file as stored. `sealed` holds the key id (8 bytes), the
// Ed25519 secret key (64: seed, then public key) and a checksum (32:
// BLAKE2b-256 of "Ed", the key id and the secret key), XORed with
// scrypt(passphrase, salt) when `encrypted`; a key made with
// `minisign -G -W` has them in the clear, its salt, limits and checksum
// zero.
struct SecretKeyFile {
  bool encrypted = false;
  std::array<std::uint8_t, 32> salt{};
  std::uint64_t opslimit = 0;
  std::uint64_t memlimit = 0;
  SecretBytes<104> sealed;
};

Result<SecretKeyFile> parseSecretKey(std::string_view text);
// The file's text, as minisign writes it.
std::string formatSecretKey(const SecretKeyFile& file);

// The usable key; its seed is wiped when it goes.
struct SecretKey {
  KeyId keyId{};
  SecretBytes<32> seed;
  Ed25519PublicKey publicKey{};
};

// Unseals the key with `passphrase` (ignored for a key in the clear) and
// checks it whole, as minisign does: its checksum must be that of its key
// id and secret key, so that a wrong passphrase, or damage anywhere in the
// sealed bytes, salt or limits, fails with WrongPassphrase; a key in the
// clear is checked so unless its checksum is zero (as minisign -G -W
// writes it). Its public half must be the one its seed gives. Fails with
// KeyDerivation when scrypt would need more than `maxMemory`
// bytes (or its work goes past that of libsodium's strongest preset), or
// when its memory is refused.
Result<SecretKey> openSecretKey(const SecretKeyFile& file,
                                std::string_view passphrase,
                                std::uint64_t maxMemory = SCRYPT_MEMORY_MAX);

// The same key sealed anew, as `minisign -C` does: opened with
// `passphrase`, then sealed with `newPassphrase` under `salt` and the
// limits given; an empty `newPassphrase` leaves it in the clear. The
// sealed key carries its checksum, the one in the clear a zero one.
Result<SecretKeyFile> resealSecretKey(
    const SecretKeyFile& file, std::string_view passphrase,
    std::string_view newPassphrase, const std::array<std::uint8_t, 32>& salt,
    std::uint64_t opslimit, std::uint64_t memlimit,
    std::uint64_t maxMemory = SCRYPT_MEMORY_MAX);

// Whether `text` reads as a minisign public or secret key file.
bool holdsMinisignKey(std::string_view text);

// The passphrase a passphrase file holds: its first line without the line
// end ("\n" or "\r\n"), as minisign reads one from standard input.
std::string_view passphraseOf(std::string_view fileText);

// ---- Signature file -----------------------------------------------------
enum class SignatureForm {
  Prehashed,  // "ED": over the BLAKE2b-512 digest of the file
  Legacy,     // "Ed": over the file itself
};

// Four lines: "untrusted comment: ...", the base64 of the algorithm, key id
// and signature, "trusted comment: ...", and the base64 of the global
// signature, which covers the signature followed by the trusted comment.
struct Signature {
  SignatureForm form = SignatureForm::Prehashed;
  KeyId keyId{};
  Ed25519Signature signature{};
  std::string untrustedComment;  // after "untrusted comment: "; never trusted
  // After "trusted comment: "; to be shown only once a check has passed.
  std::string trustedComment;
  Ed25519Signature globalSignature{};
};

Result<Signature> parseSignature(std::string_view text);
// The file's text, as minisign writes it.
std::string formatSignature(const Signature& signature);

// Whether minisign's verifier can read `comment` back as the trusted
// comment: no line end or NUL byte, at most TRUSTED_COMMENT_MAX bytes.
Status checkTrustedComment(std::string_view comment);

// The bytes a signature covers, taken as the image is fed: for a
// prehashed signature their BLAKE2b-512 digest (libsodium's, as
// minisign's), for a legacy one the bytes
// themselves, every one kept.
class SignedMessage {
 public:
  explicit SignedMessage(SignatureForm form);
  ~SignedMessage();
  SignedMessage(SignedMessage&& other) noexcept;
  SignedMessage& operator=(SignedMessage&& other) noexcept;
  SignedMessage(const SignedMessage&) = delete;
  SignedMessage& operator=(const SignedMessage&) = delete;

  SignatureForm form() const { return form_; }
  // Takes the bytes that follow those fed so far.
  void update(const void* data, std::size_t size);
  // What the signature covers, once every byte has been fed; fails only
  // when libsodium does. May be called once.
  Result<std::vector<std::uint8_t>> finish();

  // Where libsodium's BLAKE2b-512, the one minisign hashes with, stands.
  struct Prehash;
  // A point in the bytes fed, for a signature that may cover only the
  // bytes before it: there the prehashed form copies its hash state, the
  // legacy form (which keeps every byte anyway) counts.
  struct Mark {
    Mark();
    ~Mark();
    Mark(Mark&& other) noexcept;
    Mark& operator=(Mark&& other) noexcept;
    // A mark at the same point that goes on apart.
    Mark copy() const;
    std::unique_ptr<Prehash> hash;
    std::size_t size = 0;
  };
  Mark mark() const;
  // `mark` moved on over `size` bytes, the next of those fed after it.
  void advance(Mark& mark, const void* data, std::size_t size) const;
  // What the signature covers of the bytes before `mark`, for the
  // prehashed form; may be called once a mark.
  static Result<std::vector<std::uint8_t>> finishAt(Mark& mark);
  // The legacy form's bytes, every one fed.
  std::span<const std::uint8_t> kept() const { return message_; }

 private:
  SignatureForm form_;
  std::unique_ptr<Prehash> prehash_;
  std::vector<std::uint8_t> message_;
};

// Checks a signature over the bytes fed to it, in minisign's order: the key
// id, the signature, then the global signature.
class SignatureCheck {
 public:
  SignatureCheck(const PublicKey& key, const Signature& signature);

  // True for a legacy signature: every byte fed is kept until finish().
  bool keepsMessage() const { return signature_.form == SignatureForm::Legacy; }
  // Takes the bytes that follow those fed so far.
  void update(const void* data, std::size_t size) {
    message_.update(data, size);
  }
  // Empty when the signature and its trusted comment hold for the bytes
  // fed; may be called once.
  Status finish();

  // The same for the bytes fed before a point: mark() it while the bytes
  // are fed, move it on with advance(), and check the signature over the
  // bytes before it with finishAt(), before or after finish().
  SignedMessage::Mark mark() const { return message_.mark(); }
  void advance(SignedMessage::Mark& mark, const void* data,
               std::size_t size) const {
    message_.advance(mark, data, size);
  }
  Status finishAt(SignedMessage::Mark& mark) const;

 private:
  // The key id, the signature over `signedBytes`, the global signature.
  Status verify(std::span<const std::uint8_t> signedBytes) const;

  PublicKey key_;
  Signature signature_;
  SignedMessage message_;
};

// The untrusted comment of the signatures this program writes.
inline constexpr std::string_view SIGNATURE_UNTRUSTED_COMMENT =
    "signature from zorv-checkimage secret key";

// Signs the bytes fed to it. Signatures are prehashed unless asked
// otherwise; the legacy form keeps every byte until finish().
class Signer {
 public:
  explicit Signer(const SecretKey& key,
                  SignatureForm form = SignatureForm::Prehashed);

  void update(const void* data, std::size_t size) {
    message_.update(data, size);
  }
  // The signature of the bytes fed, with `trustedComment` (see
  // checkTrustedComment) and `untrustedComment`; formatSignature() makes
  // the file. May be called once.
  Result<Signature> finish(
      std::string_view trustedComment,
      std::string_view untrustedComment = SIGNATURE_UNTRUSTED_COMMENT);

 private:
  SecretKey key_;
  SignedMessage message_;
};

// The largest key, signature or passphrase file that is read: a signature
// with the longest trusted comment minisign reads fits several times over.
inline constexpr std::size_t MINISIGN_FILE_MAX = 64 << 10;

}  // namespace zorv
