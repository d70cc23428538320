// The pieces that minisign's key files and signature file are made of,
// shared by their readers and writers (minisign_keys.cpp, minisign.cpp):
// little-endian numbers, lines and base64, the messages of failures, and
// Ed25519: signing through libcrypto, verification through libsodium's
// strict check. Internal to the library.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "io/error.hpp"
#include "minisign/minisign_types.hpp"

namespace zorv::minisign_codec {

// ---- Byte order: minisign's integers are little-endian -------------------

std::uint64_t loadLe64(const std::uint8_t* p);
void storeLe64(std::uint8_t* p, std::uint64_t value);

// ---- Sizes of the decoded lines -----------------------------------------

inline constexpr std::size_t PUBLIC_KEY_BYTES = 2 + 8 + 32;
inline constexpr std::size_t SECRET_KEY_BYTES = 2 + 2 + 2 + 32 + 8 + 8 + 104;
inline constexpr std::size_t SIGNATURE_BYTES = 2 + 8 + 64;
// minisign reads lines into buffers of 1024 bytes, line end and NUL
// included, the trusted comment's into one of 8192.
inline constexpr std::size_t LINE_BYTES_MAX = 1022;
inline constexpr std::size_t TRUSTED_LINE_BYTES_MAX = 8190;
inline constexpr std::string_view UNTRUSTED_PREFIX = "untrusted comment: ";
inline constexpr std::string_view TRUSTED_PREFIX = "trusted comment: ";
// N·r·p of libsodium's strongest scrypt preset (N = 2^20, r = 8, p = 32).
inline constexpr std::uint64_t SCRYPT_WORK_MAX = std::uint64_t{1} << 28;

// The operations of the library's failures: what was being done with the
// input found wrong.
inline constexpr const char* KEY_OPERATION = "key";
inline constexpr const char* SIGNATURE_OPERATION = "signature";

// A failure of `kind` (Error::kind) during `operation`.
Error failure(const char* operation, MinisignFailure kind, std::string message);

// An algorithm's two bytes as text: "Ed", or 0x0000 when not printable.
std::string algorithmText(const std::uint8_t* p);
bool isAlgorithm(const std::uint8_t* p, const char* name);

// A message from a format and three texts, formatted whole: a message
// built by concatenation is inlined in pieces whose fragments read as
// misspelt words to Debian's package checker.
std::string textOf(const char* format, const std::string& a,
                   const std::string& b, const std::string& c);

// ---- Lines and base64 ----------------------------------------------------

struct Line {
  std::string_view text;  // without its line end
  std::size_t length;     // as minisign's reader counts it: "\r" included
};

// The first `count` lines of `text`; fewer when it has fewer. The last line
// may lack its "\n"; carriage returns before a line end are dropped.
std::vector<Line> firstLines(std::string_view text, std::size_t count);

// Standard base64 with its padding, nothing else on the line. The unused
// low bits of the last digit are not looked at, as minisign does not.
std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text);
std::string encodeBase64(std::span<const std::uint8_t> bytes);

enum class FileKind { PublicKey, SecretKey, Signature };

// The kind of file `text` is shaped as, whatever it is read as: an
// untrusted comment line, then a line of the base64 of a public key's 42
// bytes, a secret key's 158 or a signature's 74, each starting with its
// algorithm ("Ed", or "ED" for a prehashed signature). None when it is
// shaped as none of them.
std::optional<FileKind> shapeOf(std::string_view text);

// Reads the lines of one kind of file, in its words.
class FileReader {
 public:
  FileReader(FileKind kind, std::string_view text, std::size_t lines)
      : kind_(kind),
        text_(text),
        operation_(kind == FileKind::Signature ? SIGNATURE_OPERATION
                                               : KEY_OPERATION),
        what_(kind == FileKind::PublicKey   ? "public key file"
              : kind == FileKind::SecretKey ? "secret key file"
                                            : "signature file"),
        lines_(firstLines(text, lines)) {}

  Error malformed(const std::string& why) const {
    return failure(operation_, MinisignFailure::Malformed,
                   std::string(what_) + " is malformed: " + why);
  }

  // Line `number` (from 1), at most `max` bytes long.
  Result<std::string_view> line(std::size_t number, std::size_t max) const {
    if (number > lines_.size()) {
      return malformed("line " + std::to_string(number) + " is missing");
    }
    const Line& line = lines_[number - 1];
    if (line.length > max) {
      return malformed("line " + std::to_string(number) + " is longer than " +
                       std::to_string(max) + " bytes");
    }
    return line.text;
  }

  // Line `number` decoded: exactly `size` bytes.
  Result<std::vector<std::uint8_t>> bytes(std::size_t number,
                                          std::size_t size) const {
    Result<std::string_view> text = line(number, LINE_BYTES_MAX);
    if (!text) return text.error();
    std::optional<std::vector<std::uint8_t>> bytes = decodeBase64(text.value());
    if (!bytes) {
      return malformed("line " + std::to_string(number) + " is not base64");
    }
    if (bytes->size() != size) {
      return malformed("line " + std::to_string(number) + " holds " +
                       std::to_string(bytes->size()) + " bytes, not " +
                       std::to_string(size));
    }
    return std::move(*bytes);
  }

  // Line `number`'s text after `prefix`.
  Result<std::string_view> prefixed(std::size_t number, std::string_view prefix,
                                    std::size_t max) const {
    Result<std::string_view> text = line(number, max);
    if (!text) return text.error();
    if (text.value().substr(0, prefix.size()) != prefix) {
      return malformed("line " + std::to_string(number) +
                       " does not start with \"" +
                       std::string(prefix.substr(0, prefix.size() - 1)) + "\"");
    }
    return text.value().substr(prefix.size());
  }

  Error unknown(const std::string& what, const std::uint8_t* algorithm) const {
    return failure(operation_, MinisignFailure::UnknownAlgorithm,
                   textOf("%s uses the unknown %s %s", what_, what,
                          algorithmText(algorithm)));
  }

  // `error`, the failure of the file as its own kind; or, when the file is
  // shaped as another kind, the failure that names it (OtherKind): "a
  // minisign secret key, not a public key".
  Error orOtherKind(Error error) const;

 private:
  FileKind kind_;
  std::string_view text_;
  const char* operation_;
  const char* what_;
  std::vector<Line> lines_;
};

// ---- Ed25519 through libcrypto and libsodium --------------------------------

// libcrypto's reason for its latest failure; its error queue is emptied.
std::string libcryptoReason();
Error cryptoFailure(const char* operation, const char* step);

// libsodium, made ready once (its choice of the fastest code for this
// processor); false when it could not be.
bool sodiumReady();
Error sodiumFailure(const char* operation);

// A pointer that is never null, for messages of no bytes.
const std::uint8_t* bytesOf(const std::vector<std::uint8_t>& bytes);

// True when `signature` holds, as libsodium's strict check (minisign's)
// judges it: a public key or R of small order, or one not canonically
// encoded, and an S not below the group order, never hold. Empty when
// libsodium could not be made ready.
std::optional<bool> ed25519Verify(const Ed25519PublicKey& key,
                                  const std::uint8_t* message, std::size_t size,
                                  const Ed25519Signature& signature);
Result<Ed25519Signature> ed25519Sign(const std::array<std::uint8_t, 32>& seed,
                                     const std::uint8_t* message,
                                     std::size_t size);
Result<Ed25519PublicKey> ed25519PublicOf(
    const std::array<std::uint8_t, 32>& seed);
// Whether `key` is a point a signer's seed can give: canonically encoded,
// on the curve, of the prime order subgroup (not of small order).
std::optional<bool> ed25519ValidKey(const Ed25519PublicKey& key);

}  // namespace zorv::minisign_codec
