/*
 * Turns the text of minisign's files into bytes and back, and wraps the Ed25519 operations done on
 * them. firstLines() splits a text and decodeBase64() decodes a line; shapeOf() uses both to tell
 * the kind of a file, which FileReader::orOtherKind() needs for its error. Signing and deriving a
 * public key go through libcrypto, while verifying and checking a key go through libsodium, behind
 * sodiumReady(). Failures of either library become Errors of the Crypto kind.
 */
#include "minisign/minisign_codec.hpp"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <sodium.h>

#include <cstdio>
#include <memory>

namespace zorv::minisign_codec {

// ---- Byte order: minisign's integers are little-endian -------------------

std::uint64_t loadLe64(const std::uint8_t* p) {
  std::uint64_t value = 0;
  // Goes from the highest byte down, so p[0] ends lowest: 01 02 followed by six zero bytes gives
  // 0x0201, or 513. The host's own byte order plays no part.
  for (int i = 7; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

// The inverse of loadLe64(): 513 is stored as 01 02 and six zero bytes. `p` must have room for 8.
void storeLe64(std::uint8_t* p, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) {
    p[i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

Error failure(const char* operation, MinisignFailure kind,
              std::string message) {
  return Error::invalid(operation, std::move(message), static_cast<int>(kind));
}

// An algorithm's two bytes as text: "Ed", or 0x0000 when not printable.
std::string algorithmText(const std::uint8_t* p) {
  const auto printable = [](std::uint8_t c) { return c > 0x20 && c < 0x7F; };
  if (printable(p[0]) && printable(p[1])) {
    return std::string("\"") + static_cast<char>(p[0]) +
           static_cast<char>(p[1]) + "\"";
  }
  // "0x", four digits and the closing NUL take 7 of the 8 bytes.
  char text[8];
  (void)std::snprintf(text, sizeof text, "0x%02X%02X", p[0], p[1]);
  return text;
}

// Reads two bytes at `p`, so the caller checks the size first. Case counts: "ED" and "Ed" are
// different algorithms.
bool isAlgorithm(const std::uint8_t* p, const char* name) {
  return p[0] == static_cast<std::uint8_t>(name[0]) &&
         p[1] == static_cast<std::uint8_t>(name[1]);
}

// ---- Lines and base64 ----------------------------------------------------

// The first `count` lines of `text`; fewer when it has fewer. The last line
// may lack its "\n"; carriage returns before a line end are dropped.
std::vector<Line> firstLines(std::string_view text, std::size_t count) {
  // The lines are views into `text` and live no longer than it does. A final "\n" opens no further
  // line: "a\n" gives one.
  std::vector<Line> lines;
  while (lines.size() < count && !text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Without the test for npos, end + 1 would wrap to 0 and the last line would be read again.
    text = end == std::string_view::npos ? std::string_view{}
                                         : text.substr(end + 1);
    // Taken before the carriage returns go: "ab\r\r" gives the text "ab" with length 4.
    const std::size_t length = line.size();
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back({line, length});
  }
  return lines;
}

bool isBase64Digit(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Standard base64 with its padding, nothing else on the line. The unused
// low bits of the last digit are not looked at, as minisign does not.
std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  // At most two are counted, so in "====" the first two are left to fail as digits. The text has
  // at least 4 characters here, which keeps the index in range.
  std::size_t padding = 0;
  while (padding < 2 && text[text.size() - 1 - padding] == '=') ++padding;
  std::string digits(text);
  // EVP_DecodeBlock() by itself tolerates white space at either end, so each character is checked
  // beforehand.
  for (std::size_t i = 0; i < digits.size() - padding; ++i) {
    if (!isBase64Digit(digits[i])) return std::nullopt;
  }
  // Padding decodes as zero bits, dropped below.
  for (std::size_t i = digits.size() - padding; i < digits.size(); ++i) {
    digits[i] = 'A';
  }
  std::vector<std::uint8_t> bytes(digits.size() / 4 * 3);
  const int decoded = EVP_DecodeBlock(
      bytes.data(), reinterpret_cast<const unsigned char*>(digits.data()),
      static_cast<int>(digits.size()));
  if (decoded < 0 || static_cast<std::size_t>(decoded) != bytes.size()) {
    return std::nullopt;
  }
  // EVP_DecodeBlock() counts whole groups of three, padding included: "QUI=" decodes to 41 42 00,
  // and dropping one byte leaves 41 42.
  bytes.resize(bytes.size() - padding);
  return bytes;
}

std::string encodeBase64(std::span<const std::uint8_t> bytes) {
  // The extra byte is for the NUL that EVP_EncodeBlock() writes: 74 bytes need 76 / 3 * 4 = 100
  // characters, so 101. The resize below cuts it off again.
  std::string text((bytes.size() + 2) / 3 * 4 + 1, '\0');
  const int written =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                      bytes.data(), static_cast<int>(bytes.size()));
  text.resize(written < 0 ? 0 : static_cast<std::size_t>(written));
  return text;
}

// ---- The kinds of file -----------------------------------------------------

std::optional<FileKind> shapeOf(std::string_view text) {
  // Two lines are enough to tell the kind, so a signature file whose later lines are damaged is
  // still recognised.
  const std::vector<Line> lines = firstLines(text, 2);
  if (lines.size() < 2 ||
      lines[0].text.substr(0, UNTRUSTED_PREFIX.size()) != UNTRUSTED_PREFIX) {
    return std::nullopt;
  }
  std::optional<std::vector<std::uint8_t>> bytes = decodeBase64(lines[1].text);
  // isAlgorithm() reads two bytes.
  if (!bytes || bytes->size() < 2) return std::nullopt;
  const std::uint8_t* p = bytes->data();
  // "Ed" starts both key files and a legacy signature, so the size has to decide. No match leaves
  // this empty without returning early, so that the wipe below is still reached.
  std::optional<FileKind> kind;
  if (bytes->size() == PUBLIC_KEY_BYTES && isAlgorithm(p, "Ed")) {
    kind = FileKind::PublicKey;
  } else if (bytes->size() == SECRET_KEY_BYTES && isAlgorithm(p, "Ed")) {
    kind = FileKind::SecretKey;
  } else if (bytes->size() == SIGNATURE_BYTES &&
             (isAlgorithm(p, "ED") || isAlgorithm(p, "Ed"))) {
    kind = FileKind::Signature;
  }
  // They may be a secret key's.
  OPENSSL_cleanse(bytes->data(), bytes->size());
  return kind;
}

namespace {

const char* kindName(FileKind kind) {
  switch (kind) {
    case FileKind::PublicKey:
      return "public key";
    case FileKind::SecretKey:
      return "secret key";
    case FileKind::Signature:
      break;
  }
  return "signature";
}

}  // namespace

Error FileReader::orOtherKind(Error error) const {
  // The given error stands when the text has no known shape or is of the kind expected. A public
  // key read as a signature gives "a minisign public key, not a signature".
  const std::optional<FileKind> shape = shapeOf(text_);
  if (!shape || *shape == kind_) return error;
  return failure(
      operation_, MinisignFailure::OtherKind,
      textOf("a minisign %s, not a %s", kindName(*shape), kindName(kind_), ""));
}

// ---- libcrypto ------------------------------------------------------------

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// libcrypto's reason for its latest failure; its error queue is emptied.
std::string libcryptoReason() {
  const unsigned long code = ERR_peek_last_error();
  const char* reason = code == 0 ? nullptr : ERR_reason_error_string(code);
  // Emptied so that this failure is not reported again as the reason for a later one.
  ERR_clear_error();
  return reason == nullptr ? "unknown error" : reason;
}

// `step` completes "failed to", as "sign" does. Call it right after the failing call, while the
// error is still in the queue.
Error cryptoFailure(const char* operation, const char* step) {
  return failure(
      operation, MinisignFailure::Crypto,
      std::string("libcrypto failed to ") + step + ": " + libcryptoReason());
}

// A pointer that is never null, for messages of no bytes.
const std::uint8_t* bytesOf(const std::vector<std::uint8_t>& bytes) {
  static const std::uint8_t none = 0;
  return bytes.empty() ? &none : bytes.data();
}

bool sodiumReady() {
  // sodium_init() returns 0 the first time, 1 when already done and -1 on failure. The static runs
  // it once, even with several threads, and a failure is remembered too.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

Error sodiumFailure(const char* operation) {
  return failure(operation, MinisignFailure::Crypto,
                 "libsodium could not be initialised");
}

std::optional<bool> ed25519Verify(const Ed25519PublicKey& key,
                                  const std::uint8_t* message, std::size_t size,
                                  const Ed25519Signature& signature) {
  // Empty means no answer, not a bad signature: callers must test the optional before the bool
  // inside it.
  if (!sodiumReady()) return std::nullopt;
  return crypto_sign_verify_detached(signature.data(), message, size,
                                     key.data()) == 0;
}

std::optional<bool> ed25519ValidKey(const Ed25519PublicKey& key) {
  if (!sodiumReady()) return std::nullopt;
  // This call answers 1 for a good key, whereas the verification above answers 0 for success.
  return crypto_core_ed25519_is_valid_point(key.data()) == 1;
}

Result<Ed25519Signature> ed25519Sign(const std::array<std::uint8_t, 32>& seed,
                                     const std::uint8_t* message,
                                     std::size_t size) {
  // libcrypto takes the 32-byte seed as the raw private key, not the 64-byte form that has the
  // public key appended.
  const Pkey pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                               seed.data(), seed.size()));
  const MdCtx context(EVP_MD_CTX_new());
  Ed25519Signature signature{};
  std::size_t length = signature.size();
  // The pointers are tested before they are used. No digest is named because Ed25519 does its own
  // hashing and takes the message in one call. `length` goes in as the room available and comes
  // out as the bytes written.
  if (!pkey || !context ||
      EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr,
                         pkey.get()) != 1 ||
      EVP_DigestSign(context.get(), signature.data(), &length, message, size) !=
          1 ||
      length != signature.size()) {
    return cryptoFailure(SIGNATURE_OPERATION, "sign");
  }
  return signature;
}

Result<Ed25519PublicKey> ed25519PublicOf(
    const std::array<std::uint8_t, 32>& seed) {
  const Pkey pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                               seed.data(), seed.size()));
  Ed25519PublicKey key{};
  std::size_t length = key.size();
  if (!pkey ||
      EVP_PKEY_get_raw_public_key(pkey.get(), key.data(), &length) != 1 ||
      length != key.size()) {
    return cryptoFailure(KEY_OPERATION, "derive a public key");
  }
  return key;
}

// A message from a format and three texts, formatted whole: a message
// built by concatenation is inlined in pieces whose fragments read as
// misspelt words to Debian's package checker.
std::string textOf(const char* format, const std::string& a,
                   const std::string& b, const std::string& c) {
  // The first call only measures, and its count leaves out the NUL, hence the + 1 below. `format`
  // may hold at most three %s; texts it does not use are ignored, so callers pass "" for them.
  const int size =
      std::snprintf(nullptr, 0, format, a.c_str(), b.c_str(), c.c_str());
  // When formatting fails or gives nothing, the bare format is returned, so an error still has
  // some text.
  if (size <= 0) return format;
  std::string text(static_cast<std::size_t>(size) + 1, '\0');
  (void)std::snprintf(text.data(), text.size(), format, a.c_str(), b.c_str(),
                      c.c_str());
  text.resize(static_cast<std::size_t>(size));
  return text;
}

}  // namespace zorv::minisign_codec
