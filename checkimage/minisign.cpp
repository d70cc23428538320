/*
 * Parses, writes, checks and makes minisign's public keys, secret keys and signature files on top
 * of libcrypto. A file's text is split into lines by FileReader, decoded from base64 to an exact
 * size and then cut into fields at fixed offsets, with the algorithm bytes checked before the
 * fields are used. A secret key goes through unseal, which removes the scrypt mask and proves the
 * result by deriving the public key again. For signatures, SignedMessage takes the image piece by
 * piece and finish turns it into the bytes that Ed25519 covers, so all updates must come before
 * the one call of finish. Failures travel back as MinisignError values, and a MinisignStatus that
 * tests true is a failure.
 */
#include "checkimage/minisign.hpp"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "io/file_handle.hpp"

namespace zorv {

namespace {

// ---- Byte order: minisign's integers are little-endian -------------------

std::uint64_t loadLe64(const std::uint8_t* p) {
  // Starts at the highest byte, p[7], so that p[0] ends in the low bits: the bytes 01 02 followed
  // by six zeros give 0x0201.
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

// The inverse of loadLe64. The cast keeps the low eight bits of each shifted value, so 0x0201 is
// stored as 01 02 and six zeros, whatever the byte order of the host.
void storeLe64(std::uint8_t* p, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) {
    p[i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

// ---- Sizes of the decoded lines -----------------------------------------

constexpr std::size_t PUBLIC_KEY_BYTES = 2 + 8 + 32;
// 158 bytes: three two-byte algorithm names, the salt, opslimit, memlimit and the 104 sealed
// bytes. The offsets in parseSecretKey and formatSecretKey (6, 38, 46, 54) follow from this order
// and must change with it.
constexpr std::size_t SECRET_KEY_BYTES = 2 + 2 + 2 + 32 + 8 + 8 + 104;
// 74 bytes: algorithm, key id, Ed25519 signature. The global signature has a line of its own and
// is not counted here.
constexpr std::size_t SIGNATURE_BYTES = 2 + 8 + 64;
// minisign reads lines into buffers of 1024 bytes, line end and NUL
// included, the trusted comment's into one of 8192.
constexpr std::size_t LINE_BYTES_MAX = 1022;
constexpr std::size_t TRUSTED_LINE_BYTES_MAX = 8190;
constexpr std::string_view UNTRUSTED_PREFIX = "untrusted comment: ";
constexpr std::string_view TRUSTED_PREFIX = "trusted comment: ";
// N·r·p of libsodium's strongest scrypt preset (N = 2^20, r = 8, p = 32).
constexpr std::uint64_t SCRYPT_WORK_MAX = std::uint64_t{1} << 28;

MinisignError failure(MinisignFailure kind, std::string message) {
  return MinisignError{kind, std::move(message)};
}

// An algorithm's two bytes as text: "Ed", or 0x0000 when not printable.
std::string algorithmText(const std::uint8_t* p) {
  // A space counts as not printable, so that a blank in an error message cannot be taken for part
  // of the name.
  const auto printable = [](std::uint8_t c) { return c > 0x20 && c < 0x7F; };
  if (printable(p[0]) && printable(p[1])) {
    return std::string("\"") + static_cast<char>(p[0]) +
           static_cast<char>(p[1]) + "\"";
  }
  // The hexadecimal form takes six characters and a NUL, which fits in eight.
  char text[8];
  (void)std::snprintf(text, sizeof text, "0x%02X%02X", p[0], p[1]);
  return text;
}

// Compares exactly two bytes and regards case, which matters: "Ed" and "ED" name two different
// signature forms. `name` must hold at least two characters.
bool isAlgorithm(const std::uint8_t* p, const char* name) {
  return p[0] == static_cast<std::uint8_t>(name[0]) &&
         p[1] == static_cast<std::uint8_t>(name[1]);
}

// ---- Lines and base64 ----------------------------------------------------

struct Line {
  std::string_view text;  // without its line end
  std::size_t length;     // as minisign's reader counts it: "\r" included
};

// The first `count` lines of `text`; fewer when it has fewer. The last line
// may lack its "\n"; carriage returns before a line end are dropped.
std::vector<Line> firstLines(std::string_view text, std::size_t count) {
  // The views point into `text`, so the caller's buffer must outlive the result. A final "\n" does
  // not open another line, while an empty line in the middle counts as one. For example, "a\r\n"
  // gives one line with the text "a" and the length 2.
  std::vector<Line> lines;
  while (lines.size() < count && !text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{}
                                         : text.substr(end + 1);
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
  // The empty text must be refused here: the padding loop below reads the last two characters,
  // which a length of at least four guarantees.
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  while (padding < 2 && text[text.size() - 1 - padding] == '=') ++padding;
  // EVP_DecodeBlock skips blanks around its input, so the alphabet is checked here first. An "="
  // anywhere but in the last two places fails this check as well.
  std::string digits(text);
  for (std::size_t i = 0; i < digits.size() - padding; ++i) {
    if (!isBase64Digit(digits[i])) return std::nullopt;
  }
  // Padding decodes as zero bits, dropped below.
  for (std::size_t i = digits.size() - padding; i < digits.size(); ++i) {
    digits[i] = 'A';
  }
  // The block decoder yields three bytes for each four digits and counts padding as data. "QQ=="
  // becomes "QQAA", decodes to 41 00 00 and is cut by its padding of two to the single byte 41.
  std::vector<std::uint8_t> bytes(digits.size() / 4 * 3);
  const int decoded = EVP_DecodeBlock(
      bytes.data(), reinterpret_cast<const unsigned char*>(digits.data()),
      static_cast<int>(digits.size()));
  if (decoded < 0 || static_cast<std::size_t>(decoded) != bytes.size()) {
    return std::nullopt;
  }
  bytes.resize(bytes.size() - padding);
  return bytes;
}

std::string encodeBase64(std::span<const std::uint8_t> bytes) {
  // The extra byte is for the NUL that EVP_EncodeBlock writes after the digits; its return value
  // leaves the NUL out, so the resize drops it. The 74 bytes of a signature need 100 digits and so
  // a buffer of 101.
  std::string text((bytes.size() + 2) / 3 * 4 + 1, '\0');
  const int written =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                      bytes.data(), static_cast<int>(bytes.size()));
  text.resize(written < 0 ? 0 : static_cast<std::size_t>(written));
  return text;
}

// Reads the lines of one kind of file, in its words.
class FileReader {
 public:
  // Keeps the `what` pointer and views into `text`, so both must outlive the reader. Lines past
  // `lines` are neither kept nor looked at, which lets a file carry more text after the part that
  // is parsed.
  FileReader(const char* what, std::string_view text, std::size_t lines)
      : what_(what), lines_(firstLines(text, lines)) {}

  MinisignError malformed(const std::string& why) const {
    return failure(MinisignFailure::Malformed,
                   std::string(what_) + " is malformed: " + why);
  }

  // Line `number` (from 1), at most `max` bytes long.
  MinisignResult<std::string_view> line(std::size_t number,
                                        std::size_t max) const {
    // Also reached when a caller asks for more lines than it gave the constructor, so that count
    // must cover the highest line number used.
    if (number > lines_.size()) {
      return malformed("line " + std::to_string(number) + " is missing");
    }
    const Line& line = lines_[number - 1];
    // The length with its carriage returns is compared, not the size of the text: a line that fits
    // only once they are dropped is still refused.
    if (line.length > max) {
      return malformed("line " + std::to_string(number) + " is longer than " +
                       std::to_string(max) + " bytes");
    }
    return line.text;
  }

  // Line `number` decoded: exactly `size` bytes.
  MinisignResult<std::vector<std::uint8_t>> bytes(std::size_t number,
                                                  std::size_t size) const {
    MinisignResult<std::string_view> text = line(number, LINE_BYTES_MAX);
    if (!text) return text.error();
    std::optional<std::vector<std::uint8_t>> bytes = decodeBase64(text.value());
    if (!bytes) {
      return malformed("line " + std::to_string(number) + " is not base64");
    }
    // Callers read fixed offsets from the result without further bounds checks, so the size must
    // match exactly. This is what makes p + 158 in parseSecretKey a valid end.
    if (bytes->size() != size) {
      return malformed("line " + std::to_string(number) + " holds " +
                       std::to_string(bytes->size()) + " bytes, not " +
                       std::to_string(size));
    }
    return std::move(*bytes);
  }

  // Line `number`'s text after `prefix`.
  MinisignResult<std::string_view> prefixed(std::size_t number,
                                            std::string_view prefix,
                                            std::size_t max) const {
    MinisignResult<std::string_view> text = line(number, max);
    if (!text) return text.error();
    // A line shorter than the prefix gives a shorter substr, which compares unequal, so it is
    // refused without a check of its own. The message leaves out the prefix's final space.
    if (text.value().substr(0, prefix.size()) != prefix) {
      return malformed("line " + std::to_string(number) +
                       " does not start with \"" +
                       std::string(prefix.substr(0, prefix.size() - 1)) + "\"");
    }
    return text.value().substr(prefix.size());
  }

  MinisignError unknown(const std::string& what,
                        const std::uint8_t* algorithm) const {
    return failure(MinisignFailure::UnknownAlgorithm,
                   std::string(what_) + " uses the unknown " + what + " " +
                       algorithmText(algorithm));
  }

 private:
  const char* what_;
  std::vector<Line> lines_;
};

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
  // The code is read before the queue is emptied, since clearing loses it. Emptying it keeps an
  // old failure from being reported as the reason for a later one.
  const unsigned long code = ERR_peek_last_error();
  const char* reason = code == 0 ? nullptr : ERR_reason_error_string(code);
  ERR_clear_error();
  return reason == nullptr ? "unknown error" : reason;
}

MinisignError cryptoFailure(const char* step) {
  return failure(MinisignFailure::Crypto, std::string("libcrypto failed to ") +
                                              step + ": " + libcryptoReason());
}

// A pointer that is never null, for messages of no bytes.
const std::uint8_t* bytesOf(const std::vector<std::uint8_t>& bytes) {
  static const std::uint8_t none = 0;
  return bytes.empty() ? &none : bytes.data();
}

// True when `signature` holds; empty when libcrypto failed.
std::optional<bool> ed25519Verify(const Ed25519PublicKey& key,
                                  const std::uint8_t* message, std::size_t size,
                                  const Ed25519Signature& signature) {
  // Ed25519 takes the whole message in one call and hashes inside the algorithm. That is why no
  // digest is named in the init call and why a legacy signature needs the full image in memory.
  const Pkey pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                              key.data(), key.size()));
  const MdCtx context(EVP_MD_CTX_new());
  if (!pkey || !context ||
      EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr,
                           pkey.get()) != 1) {
    ERR_clear_error();
    return std::nullopt;
  }
  // A result other than 1, negative ones included, counts as a signature that does not hold. Only
  // a failure to set up the key or the context gives the empty result.
  const int verdict = EVP_DigestVerify(context.get(), signature.data(),
                                       signature.size(), message, size);
  // A mismatch can leave an entry in the error queue, which a later libcryptoReason would
  // otherwise report as its own.
  ERR_clear_error();
  return verdict == 1;
}

MinisignResult<Ed25519Signature> ed25519Sign(
    const std::array<std::uint8_t, 32>& seed, const std::uint8_t* message,
    std::size_t size) {
  const Pkey pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                               seed.data(), seed.size()));
  const MdCtx context(EVP_MD_CTX_new());
  Ed25519Signature signature{};
  // Goes in as the room available and comes back as the bytes written. It is compared afterwards,
  // so a partly filled signature is never returned.
  std::size_t length = signature.size();
  if (!pkey || !context ||
      EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr,
                         pkey.get()) != 1 ||
      EVP_DigestSign(context.get(), signature.data(), &length, message, size) !=
          1 ||
      length != signature.size()) {
    return cryptoFailure("sign");
  }
  return signature;
}

MinisignResult<Ed25519PublicKey> ed25519PublicOf(
    const std::array<std::uint8_t, 32>& seed) {
  // Ed25519's public key follows from the seed alone, which lets unseal tell a correct key from a
  // wrongly unmasked one.
  const Pkey pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                               seed.data(), seed.size()));
  Ed25519PublicKey key{};
  std::size_t length = key.size();
  if (!pkey ||
      EVP_PKEY_get_raw_public_key(pkey.get(), key.data(), &length) != 1 ||
      length != key.size()) {
    return cryptoFailure("derive a public key");
  }
  return key;
}

// ---- Secret key sealing ----------------------------------------------------

using Sealed = std::array<std::uint8_t, 104>;

// A message from a format and three texts, formatted whole: a message
// built by concatenation is inlined in pieces whose fragments read as
// misspelt words to Debian's package checker.
std::string textOf(const char* format, const std::string& a,
                   const std::string& b, const std::string& c) {
  // The first pass only measures. `format` may take up to three %s; callers that need two pass ""
  // for the last, which printf ignores.
  const int size =
      std::snprintf(nullptr, 0, format, a.c_str(), b.c_str(), c.c_str());
  if (size <= 0) return format;
  // One byte more than the text, since snprintf ends with a NUL; the resize below takes it off
  // again.
  std::string text(static_cast<std::size_t>(size) + 1, '\0');
  (void)std::snprintf(text.data(), text.size(), format, a.c_str(), b.c_str(),
                      c.c_str());
  text.resize(static_cast<std::size_t>(size));
  return text;
}

std::string mebibytes(std::uint64_t bytes) {
  // Rounds up, so that a need just above a limit does not print as equal to it: 1073744896 bytes,
  // 3072 above 1024 MiB, reads "1025 MiB".
  return std::to_string((bytes + (std::uint64_t{1} << 20) - 1) >> 20) + " MiB";
}

// XORs `bytes` with scrypt(passphrase, salt) under the file's limits.
// The limits come as the key file stores them, each under its own name.
// NOLINTBEGIN(bugprone-easily-swappable-parameters)
MinisignStatus applyScrypt(Sealed& bytes, std::string_view passphrase,
                           const std::array<std::uint8_t, 32>& salt,
                           std::uint64_t opslimit, std::uint64_t memlimit,
                           std::uint64_t maxMemory) {
  // NOLINTEND(bugprone-easily-swappable-parameters)
  const ScryptParameters parameters = scryptParametersOf(opslimit, memlimit);
  // The parameters come from the key file, so their cost is worked out and held against both
  // limits before scrypt runs. Otherwise a damaged or extreme file could claim the machine's time
  // and memory.
  const std::uint64_t memory = scryptMemoryOf(parameters);
  const std::string named =
      "the secret key's scrypt parameters (N=" + std::to_string(parameters.n) +
      ", r=" + std::to_string(parameters.r) +
      ", p=" + std::to_string(parameters.p) + ")";
  // Dividing the bound avoids the overflow that N·r·p could reach. p is a divisor, so zero has to
  // be ruled out first. With r = 8 and p = 1 the largest N let through is 2^25.
  if (parameters.p == 0 ||
      parameters.n > SCRYPT_WORK_MAX / parameters.r / parameters.p) {
    return failure(MinisignFailure::KeyDerivation,
                   named + " ask for more work than this program allows");
  }
  if (memory > maxMemory) {
    return failure(MinisignFailure::KeyDerivation,
                   textOf("%s need %s of memory, more than the %s allowed",
                          named, mebibytes(memory), mebibytes(maxMemory)));
  }
  SecretBytes<104> stream;
  // libcrypto refuses when its need exceeds the memory argument, and its default is too low for
  // strong keys. The exact need from scryptMemoryOf is passed, so that formula must agree with
  // libcrypto's own count.
  if (EVP_PBE_scrypt(passphrase.data(), passphrase.size(), salt.data(),
                     salt.size(), parameters.n, parameters.r, parameters.p,
                     memory, stream.data(), stream.size()) != 1) {
    // Must be read before libcryptoReason, which empties the error queue.
    const bool refused =
        ERR_GET_REASON(ERR_peek_last_error()) == ERR_R_MALLOC_FAILURE;
    const std::string reason = libcryptoReason();
    return failure(
        MinisignFailure::KeyDerivation,
        refused ? textOf("%s need %s of memory, which the system refused",
                         named, mebibytes(memory), "")
                : textOf("%s need %s of memory; scrypt failed: %s", named,
                         mebibytes(memory), reason));
  }
  // XOR is its own inverse, so the same call seals and unseals. It comes last: on a failure
  // `bytes` are as they were.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] ^= stream[i];
  return std::nullopt;
}

// The file's 104 bytes in the clear, their public half checked against
// their seed.
MinisignStatus unseal(const SecretKeyFile& file, std::string_view passphrase,
                      std::uint64_t maxMemory, Sealed& plain) {
  // Works in the caller's buffer. After a failure it may hold bytes unmasked with a wrong
  // passphrase, so callers use it only when the status is empty.
  plain = file.sealed;
  if (file.encrypted) {
    if (MinisignStatus failed =
            applyScrypt(plain, passphrase, file.salt, file.opslimit,
                        file.memlimit, maxMemory)) {
      return failed;
    }
  }
  SecretBytes<32> seed;
  // In the clear the 104 bytes begin with the key id (0 to 7), the seed (8 to 39) and the public
  // key (40 to 71).
  std::copy(plain.begin() + 8, plain.begin() + 40, seed.begin());
  const MinisignResult<Ed25519PublicKey> derived = ed25519PublicOf(seed);
  if (!derived) return derived.error();
  // A wrong passphrase is not noticed by scrypt: it merely gives another mask, and so a seed and a
  // public key that do not belong together. The same mismatch in an unencrypted file cannot be the
  // passphrase's fault, hence the two kinds of failure.
  if (!std::equal(derived.value().begin(), derived.value().end(),
                  plain.begin() + 40)) {
    return file.encrypted
               ? failure(MinisignFailure::WrongPassphrase,
                         "wrong passphrase or damaged secret key")
               : failure(MinisignFailure::Malformed,
                         "secret key file is malformed: its public key is "
                         "not the one its seed gives");
  }
  return std::nullopt;
}

// The decoded bytes of a key file: a comment line, then `size` bytes in
// base64.
MinisignResult<std::vector<std::uint8_t>> keyFileBytes(const FileReader& reader,
                                                       std::size_t size) {
  // The comment must be there and fit minisign's buffer, but its wording is not checked, unlike
  // the prefixes of a signature file.
  if (MinisignResult<std::string_view> comment = reader.line(1, LINE_BYTES_MAX);
      !comment) {
    return comment.error();
  }
  return reader.bytes(2, size);
}

}  // namespace

// OPENSSL_cleanse is used because a plain memset of memory that is not read again may be optimised
// away.
void wipeBytes(void* data, std::size_t size) { OPENSSL_cleanse(data, size); }

std::uint64_t keyIdNumber(const KeyId& id) { return loadLe64(id.data()); }

std::string keyIdText(const KeyId& id) {
  // "0x", sixteen digits and the NUL take 19 bytes. The id is printed as a number, so its first
  // byte in the file comes last: 01 followed by seven zeros gives 0x0000000000000001.
  char text[24];
  (void)std::snprintf(text, sizeof text, "0x%016llX",
                      static_cast<unsigned long long>(keyIdNumber(id)));
  return text;
}

// ---- Public key -----------------------------------------------------------

MinisignResult<PublicKey> parsePublicKey(std::string_view text) {
  const FileReader reader("public key file", text, 2);
  MinisignResult<std::vector<std::uint8_t>> bytes =
      keyFileBytes(reader, PUBLIC_KEY_BYTES);
  if (!bytes) return bytes.error();
  const std::uint8_t* p = bytes.value().data();
  if (!isAlgorithm(p, "Ed")) return reader.unknown("key algorithm", p);
  PublicKey key;
  // Bytes 2 to 9 are the key id and 10 to 41 the key. The id is what SignatureCheck compares
  // before it verifies anything.
  std::copy(p + 2, p + 10, key.keyId.begin());
  std::copy(p + 10, p + 42, key.key.begin());
  return key;
}

// ---- scrypt's parameters ----------------------------------------------------

ScryptParameters scryptParametersOf(std::uint64_t opslimit,
                                    std::uint64_t memlimit) {
  // libsodium's rule: r is 8; opslimit counts salsa20/8 cores, at least
  // 32768. Where the work is what bounds, p is 1 and N as large as that work
  // allows; else N is as large as the memory allows and p uses the work
  // left. N is the least power of two, from 2 on, above half its bound.
  constexpr std::uint64_t r = 8;
  opslimit = std::max<std::uint64_t>(opslimit, 32768);
  // Says which limit decides N. When the work does, N is at most opslimit / 32, which is below
  // memlimit / 1024, so the memory limit holds without a check. With opslimit 32768 and memlimit
  // 16777216, 32768 is below 524288, and N is 1024 with p = 1.
  const bool workBound = opslimit < memlimit / 32;
  const std::uint64_t maxN =
      workBound ? opslimit / (r * 4) : memlimit / (r * 128);
  // Stops at the first power above half of maxN, and so at the largest one not above maxN once
  // maxN is 2 or more. The bound of 63 keeps the shift within 64 bits.
  unsigned log2 = 1;
  while (log2 < 63 && (std::uint64_t{1} << log2) <= maxN / 2) ++log2;
  ScryptParameters parameters{std::uint64_t{1} << log2, r, 1};
  if (!workBound) {
    // The cap keeps r·p below 2^30, which scrypt itself demands, and lets p fit in 32 bits. With
    // opslimit 2^25 and memlimit 2^30, maxN and N are 2^20, (2^25 / 4) >> 20 is 8, and p is 1.
    const std::uint64_t maxRP =
        std::min<std::uint64_t>((opslimit / 4) >> log2, 0x3FFFFFFF);
    parameters.p = static_cast<std::uint32_t>(maxRP / r);
  }
  return parameters;
}

std::uint64_t scryptMemoryOf(const ScryptParameters& parameters) {
  // libcrypto's scrypt: a block of 128·r bytes for each of p lanes and
  // N + 2 more.
  const std::uint64_t block = std::uint64_t{128} * parameters.r;
  // For N = 2^20, r = 8 and p = 1 this is 1048579 blocks of 1024 bytes, 1073744896 in all:
  // slightly more than the memlimit of 2^30 that led to them. A maximum set to exactly memlimit
  // would therefore refuse the key.
  const std::uint64_t blocks = parameters.n + 2 + parameters.p;
  // A product too large for 64 bits becomes the largest value instead of wrapping to a small one
  // that would pass the memory limit in applyScrypt.
  if (block != 0 && blocks > UINT64_MAX / block) return UINT64_MAX;
  return block * blocks;
}

// ---- Secret key -------------------------------------------------------------

MinisignResult<SecretKeyFile> parseSecretKey(std::string_view text) {
  const FileReader reader("secret key file", text, 2);
  MinisignResult<std::vector<std::uint8_t>> bytes =
      keyFileBytes(reader, SECRET_KEY_BYTES);
  if (!bytes) return bytes.error();
  std::vector<std::uint8_t>& raw = bytes.value();
  const std::uint8_t* p = raw.data();
  SecretKeyFile file;
  if (!isAlgorithm(p, "Ed")) return reader.unknown("key algorithm", p);
  // "Sc" means sealed with scrypt and two zero bytes mean stored in the clear. Anything else is
  // refused, since its sealed bytes could not be interpreted.
  if (isAlgorithm(p + 2, "Sc")) {
    file.encrypted = true;
  } else if (p[2] != 0 || p[3] != 0) {
    return reader.unknown("key derivation", p + 2);
  }
  if (!isAlgorithm(p + 4, "B2")) return reader.unknown("checksum", p + 4);
  std::copy(p + 6, p + 38, file.salt.begin());
  file.opslimit = loadLe64(p + 38);
  file.memlimit = loadLe64(p + 46);
  // Still masked when the file is encrypted: no passphrase is needed up to here, and a wrong one
  // shows only in unseal.
  std::copy(p + 54, p + 158, file.sealed.begin());
  // For an unencrypted key these bytes include the seed itself, so the decoded buffer is wiped
  // once its fields are copied out.
  OPENSSL_cleanse(raw.data(), raw.size());
  return file;
}

std::string formatSecretKey(const SecretKeyFile& file) {
  // Starts as zeros, so bytes 2 and 3 already say "no key derivation" when the key is not
  // encrypted.
  std::vector<std::uint8_t> bytes(SECRET_KEY_BYTES, 0);
  bytes[0] = 'E';
  bytes[1] = 'd';
  if (file.encrypted) {
    bytes[2] = 'S';
    bytes[3] = 'c';
  }
  bytes[4] = 'B';
  bytes[5] = '2';
  std::copy(file.salt.begin(), file.salt.end(), bytes.begin() + 6);
  storeLe64(bytes.data() + 38, file.opslimit);
  storeLe64(bytes.data() + 46, file.memlimit);
  std::copy(file.sealed.begin(), file.sealed.end(), bytes.begin() + 54);
  // The same comment line is written for an unencrypted key; parseSecretKey goes by the derivation
  // bytes, not by this text. The returned text carries the seed in readable form in that case, so
  // the caller must treat it as secret.
  std::string text = "untrusted comment: minisign encrypted secret key\n" +
                     encodeBase64(bytes) + "\n";
  OPENSSL_cleanse(bytes.data(), bytes.size());
  return text;
}

MinisignResult<SecretKey> openSecretKey(const SecretKeyFile& file,
                                        std::string_view passphrase,
                                        std::uint64_t maxMemory) {
  SecretBytes<104> plain;
  // On failure nothing of `plain` reaches a SecretKey, so a key that is returned has a public half
  // that matches its seed.
  if (MinisignStatus failed = unseal(file, passphrase, maxMemory, plain)) {
    return *failed;
  }
  SecretKey key;
  std::copy(plain.begin(), plain.begin() + 8, key.keyId.begin());
  std::copy(plain.begin() + 8, plain.begin() + 40, key.seed.begin());
  std::copy(plain.begin() + 40, plain.begin() + 72, key.publicKey.begin());
  return key;
}

// The old and the new passphrase, and the limits, each under its own name.
// NOLINTBEGIN(bugprone-easily-swappable-parameters)
MinisignResult<SecretKeyFile> resealSecretKey(
    const SecretKeyFile& file, std::string_view passphrase,
    std::string_view newPassphrase, const std::array<std::uint8_t, 32>& salt,
    std::uint64_t opslimit, std::uint64_t memlimit, std::uint64_t maxMemory) {
  // NOLINTEND(bugprone-easily-swappable-parameters)
  SecretKeyFile sealed;
  // Unseals straight into the new file's field, then masks it again in place. The old passphrase
  // is thus proved before the new one is applied, and key id, seed and public key stay the same.
  if (MinisignStatus failed =
          unseal(file, passphrase, maxMemory, sealed.sealed)) {
    return *failed;
  }
  // An empty new passphrase leaves the bytes in the clear and takes over neither the salt nor the
  // limits, so the result is an unencrypted key file.
  if (!newPassphrase.empty()) {
    sealed.encrypted = true;
    sealed.salt = salt;
    sealed.opslimit = opslimit;
    sealed.memlimit = memlimit;
    if (MinisignStatus failed = applyScrypt(sealed.sealed, newPassphrase, salt,
                                            opslimit, memlimit, maxMemory)) {
      return *failed;
    }
  }
  return sealed;
}

std::string_view passphraseOf(std::string_view fileText) {
  // Without a "\n", find gives npos and the whole text is the line. The result is a view into
  // `fileText`, which must outlive it.
  std::string_view line = fileText.substr(0, fileText.find('\n'));
  // Drops one carriage return only, as firstLines does not: "abc\r\nrest" gives "abc", while in
  // "abc\r\r\n" the first "\r" stays part of the passphrase. Blanks are kept too.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// ---- Signature --------------------------------------------------------------

MinisignResult<Signature> parseSignature(std::string_view text) {
  const FileReader reader("signature file", text, 4);
  MinisignResult<std::string_view> untrusted =
      reader.prefixed(1, UNTRUSTED_PREFIX, LINE_BYTES_MAX);
  if (!untrusted) return untrusted.error();
  MinisignResult<std::vector<std::uint8_t>> bytes =
      reader.bytes(2, SIGNATURE_BYTES);
  if (!bytes) return bytes.error();
  MinisignResult<std::string_view> trusted =
      reader.prefixed(3, TRUSTED_PREFIX, TRUSTED_LINE_BYTES_MAX);
  if (!trusted) return trusted.error();
  // The global signature covers this comment byte for byte. Trailing carriage returns are gone by
  // now, so the check below finds those inside the line.
  if (trusted.value().find('\0') != std::string_view::npos) {
    return reader.malformed("its trusted comment holds a NUL byte");
  }
  if (trusted.value().find('\r') != std::string_view::npos) {
    return reader.malformed("its trusted comment holds a carriage return");
  }
  MinisignResult<std::vector<std::uint8_t>> global =
      reader.bytes(4, std::tuple_size_v<Ed25519Signature>);
  if (!global) return global.error();

  // The algorithm is looked at only after all four lines have passed, so a malformed line is
  // reported ahead of an unknown algorithm.
  const std::uint8_t* p = bytes.value().data();
  Signature signature;
  if (isAlgorithm(p, "ED")) {
    signature.form = SignatureForm::Prehashed;
  } else if (isAlgorithm(p, "Ed")) {
    signature.form = SignatureForm::Legacy;
  } else {
    return reader.unknown("signature algorithm", p);
  }
  std::copy(p + 2, p + 10, signature.keyId.begin());
  std::copy(p + 10, p + 74, signature.signature.begin());
  signature.untrustedComment = untrusted.value();
  signature.trustedComment = trusted.value();
  std::copy(global.value().begin(), global.value().end(),
            signature.globalSignature.begin());
  return signature;
}

// Writes the fields as they stand and checks none of them. A line end in a comment would shift the
// lines after it, so the comments must have passed the checks that Signer::finish makes.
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
  if (comment.size() > max) {
    return textOf("is %s bytes long, more than the %s minisign reads",
                  std::to_string(comment.size()), std::to_string(max), "");
  }
  // The length 3 is given because the set contains a NUL, at which a plain C string would end.
  if (comment.find_first_of(std::string_view("\n\r\0", 3)) !=
      std::string_view::npos) {
    return "holds a line end or a NUL byte";
  }
  return std::nullopt;
}

// The bytes the global signature covers.
std::vector<std::uint8_t> globallySigned(const Ed25519Signature& signature,
                                         std::string_view trustedComment) {
  // The signature's bytes come first, then the comment without its prefix or line end. This ties
  // the comment to one signature: moved to another, it no longer verifies.
  std::vector<std::uint8_t> bytes(signature.begin(), signature.end());
  bytes.insert(bytes.end(), trustedComment.begin(), trustedComment.end());
  return bytes;
}

}  // namespace

MinisignStatus checkTrustedComment(std::string_view comment) {
  if (std::optional<std::string> fault =
          commentFault(comment, TRUSTED_COMMENT_MAX)) {
    return failure(MinisignFailure::BadComment, "trusted comment " + *fault);
  }
  return std::nullopt;
}

void SignedMessage::update(const void* data, std::size_t size) {
  // The prehashed form needs only the hash state, however large the image. The legacy form signs
  // the image itself, so its bytes pile up in memory until finish.
  if (form_ == SignatureForm::Prehashed) {
    hasher_.update(data, size);
    return;
  }
  if (outOfMemory_) return;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  try {
    message_.insert(message_.end(), bytes, bytes + size);
  } catch (const std::bad_alloc&) {
    // From here on later pieces are ignored, since a message with a gap is useless. The caller
    // learns of it from outOfMemory() and must ask before finish, which would hand back an empty
    // message as if it were the image.
    outOfMemory_ = true;
    message_ = {};
  }
}

MinisignResult<std::vector<std::uint8_t>> SignedMessage::finish() {
  // Moves the message out, so finish can be called once only. In the other form the result is the
  // BLAKE2b-512 digest, and a hashing failure comes to light here rather than in update.
  if (form_ == SignatureForm::Legacy) return std::move(message_);
  std::optional<std::vector<std::uint8_t>> digest = hasher_.finish();
  if (!digest) return cryptoFailure("compute BLAKE2b-512");
  return std::move(*digest);
}

// The form decides whether the image is hashed or collected, so the signature must be parsed
// before the first byte of the image is passed on.
SignatureCheck::SignatureCheck(const PublicKey& key, const Signature& signature)
    : key_(key), signature_(signature), message_(signature.form) {}

MinisignStatus SignatureCheck::finish() {
  // Compared first so that the wrong key is reported as such; verifying would fail as well, but
  // would blame the image.
  if (signature_.keyId != key_.keyId) {
    return failure(MinisignFailure::KeyIdMismatch,
                   "key id " + keyIdText(signature_.keyId) +
                       " of the signature is not the public key's " +
                       keyIdText(key_.keyId));
  }
  if (message_.outOfMemory()) {
    return failure(MinisignFailure::Crypto,
                   "out of memory holding the image for its legacy "
                   "signature");
  }
  MinisignResult<std::vector<std::uint8_t>> signedBytes = message_.finish();
  if (!signedBytes) return signedBytes.error();
  // An empty image under a legacy signature is a message of no bytes, whose vector may have a null
  // pointer; bytesOf supplies a valid one.
  const std::optional<bool> holds =
      ed25519Verify(key_.key, bytesOf(signedBytes.value()),
                    signedBytes.value().size(), signature_.signature);
  if (!holds) return cryptoFailure("verify an Ed25519 signature");
  if (!*holds) {
    return failure(MinisignFailure::SignatureMismatch,
                   "signature does not match the image");
  }
  // Built from the signature just verified. It holds at least that signature's bytes, so it is
  // never empty and needs no bytesOf. Both signatures must hold before the status is empty.
  const std::vector<std::uint8_t> global =
      globallySigned(signature_.signature, signature_.trustedComment);
  const std::optional<bool> commentHolds = ed25519Verify(
      key_.key, global.data(), global.size(), signature_.globalSignature);
  if (!commentHolds) return cryptoFailure("verify an Ed25519 signature");
  if (!*commentHolds) {
    return failure(MinisignFailure::TrustedCommentMismatch,
                   "trusted comment signature does not match");
  }
  return std::nullopt;
}

Signer::Signer(const SecretKey& key, SignatureForm form)
    : key_(key), message_(form) {}

MinisignResult<Signature> Signer::finish(std::string_view trustedComment,
                                         std::string_view untrustedComment) {
  // Both comments are checked before any signing, so that no signature is made that minisign could
  // not read back.
  if (MinisignStatus bad = checkTrustedComment(trustedComment)) return *bad;
  if (std::optional<std::string> fault =
          commentFault(untrustedComment, UNTRUSTED_COMMENT_MAX)) {
    return failure(MinisignFailure::BadComment, "untrusted comment " + *fault);
  }
  if (message_.outOfMemory()) {
    return failure(MinisignFailure::Crypto,
                   "out of memory holding the image for a legacy signature");
  }
  MinisignResult<std::vector<std::uint8_t>> signedBytes = message_.finish();
  if (!signedBytes) return signedBytes.error();
  Signature signature;
  // Taken from the message, not from the caller, so the algorithm written to the file is the one
  // by which the image was gathered.
  signature.form = message_.form();
  signature.keyId = key_.keyId;
  signature.untrustedComment = untrustedComment;
  signature.trustedComment = trustedComment;
  MinisignResult<Ed25519Signature> signed_ = ed25519Sign(
      key_.seed, bytesOf(signedBytes.value()), signedBytes.value().size());
  if (!signed_) return signed_.error();
  signature.signature = signed_.value();
  // Needs the finished signature as input, so the order of the two signings is fixed. Both use the
  // same seed, and a failure of either returns no Signature at all.
  const std::vector<std::uint8_t> global =
      globallySigned(signature.signature, trustedComment);
  MinisignResult<Ed25519Signature> globalSigned =
      ed25519Sign(key_.seed, global.data(), global.size());
  if (!globalSigned) return globalSigned.error();
  signature.globalSignature = globalSigned.value();
  return signature;
}

// ---- Files ------------------------------------------------------------------

std::variant<std::string, IoError> readMinisignFile(const char* path) {
  FileHandle file = FileHandle::open(path, "rb");
  if (!file) return IoError::fromErrno("open");
  std::string text;
  char chunk[4096];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
    // Checked before the append, so the text never grows past the limit. A file of exactly
    // MINISIGN_FILE_MAX bytes is accepted, and one byte more gives EFBIG.
    if (text.size() + n > MINISIGN_FILE_MAX) {
      return IoError{"read", EFBIG, MINISIGN_FILE_MAX};
    }
    text.append(chunk, n);
  }
  // fread returns 0 at the end of the file and on an error alike; ferror tells them apart, so that
  // a cut-off read is not taken for a short file.
  if (std::ferror(file.get())) return IoError::fromErrno("read", text.size());
  return text;
}

}  // namespace zorv
