// The key files of minisign: the public key, and the secret key, plain
// or sealed with a passphrase through scrypt (libsodium's), checked whole
// by their BLAKE2b-256 checksum.
#include <openssl/crypto.h>
#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "minisign/minisign.hpp"
#include "minisign/minisign_codec.hpp"

namespace zorv {

using namespace minisign_codec;

namespace {

using Sealed = std::array<std::uint8_t, 104>;

std::string mebibytes(std::uint64_t bytes) {
  return std::to_string((bytes + (std::uint64_t{1} << 20) - 1) >> 20) + " MiB";
}

// XORs `bytes` with scrypt(passphrase, salt) under the file's limits.
// The limits come as the key file stores them, each under its own name.
// NOLINTBEGIN(bugprone-easily-swappable-parameters)
Status applyScrypt(Sealed& bytes, std::string_view passphrase,
                   const std::array<std::uint8_t, 32>& salt,
                   std::uint64_t opslimit, std::uint64_t memlimit,
                   std::uint64_t maxMemory) {
  // NOLINTEND(bugprone-easily-swappable-parameters)
  const ScryptParameters parameters = scryptParametersOf(opslimit, memlimit);
  const std::uint64_t memory = scryptMemoryOf(parameters);
  const std::string named =
      "the secret key's scrypt parameters (N=" + std::to_string(parameters.n) +
      ", r=" + std::to_string(parameters.r) +
      ", p=" + std::to_string(parameters.p) + ")";
  if (parameters.p == 0 ||
      parameters.n > SCRYPT_WORK_MAX / parameters.r / parameters.p) {
    return failure(KEY_OPERATION, MinisignFailure::KeyDerivation,
                   named + " ask for more work than this program allows");
  }
  if (memory > maxMemory) {
    return failure(KEY_OPERATION, MinisignFailure::KeyDerivation,
                   textOf("%s need %s of memory, more than the %s allowed",
                          named, mebibytes(memory), mebibytes(maxMemory)));
  }
  if (!sodiumReady()) return sodiumFailure(KEY_OPERATION);
  SecretBytes<104> stream;
  static const char none = 0;
  if (crypto_pwhash_scryptsalsa208sha256_ll(
          reinterpret_cast<const std::uint8_t*>(
              passphrase.empty() ? &none : passphrase.data()),
          passphrase.size(), salt.data(), salt.size(), parameters.n,
          parameters.r, parameters.p, stream.data(), stream.size()) != 0) {
    const int error = errno;
    return failure(
        KEY_OPERATION, MinisignFailure::KeyDerivation,
        error == ENOMEM
            ? textOf("%s need %s of memory, which the system refused", named,
                     mebibytes(memory), "")
            : textOf("%s need %s of memory; scrypt failed: %s", named,
                     mebibytes(memory), std::strerror(error)));
  }
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] ^= stream[i];
  return std::nullopt;
}

// Where the checksum lies in the 104 bytes: after the key id and the
// secret key.
constexpr std::size_t CHECKSUM_AT = 72;

// minisign's checksum of a key in the clear: BLAKE2b-256 of the signature
// algorithm, the key id and the Ed25519 secret key.
Result<SecretBytes<32>> checksumOf(const Sealed& plain) {
  if (!sodiumReady()) return sodiumFailure(KEY_OPERATION);
  SecretBytes<2 + CHECKSUM_AT> covered;
  covered[0] = 'E';
  covered[1] = 'd';
  std::copy(plain.begin(), plain.begin() + CHECKSUM_AT, covered.begin() + 2);
  SecretBytes<32> checksum;
  if (crypto_generichash(checksum.data(), checksum.size(), covered.data(),
                         covered.size(), nullptr, 0) != 0) {
    return sodiumFailure(KEY_OPERATION);
  }
  return checksum;
}

// A key whose bytes do not hold together: for a sealed key, that is all a
// wrong passphrase shows too.
Error damagedKey(const SecretKeyFile& file, const char* why) {
  return file.encrypted
             ? failure(KEY_OPERATION, MinisignFailure::WrongPassphrase,
                       "wrong passphrase or damaged secret key")
             : failure(KEY_OPERATION, MinisignFailure::Malformed,
                       std::string("secret key file is malformed: ") + why);
}

// The file's 104 bytes in the clear, checked whole: their checksum (which
// minisign -G -W leaves zero in a key in the clear), and their public half
// against their seed.
Status unseal(const SecretKeyFile& file, std::string_view passphrase,
              std::uint64_t maxMemory, Sealed& plain) {
  plain = file.sealed;
  if (file.encrypted) {
    if (Status failed = applyScrypt(plain, passphrase, file.salt, file.opslimit,
                                    file.memlimit, maxMemory)) {
      return failed;
    }
  }
  const auto stored = plain.begin() + CHECKSUM_AT;
  const bool checksummed =
      file.encrypted ||
      std::any_of(stored, plain.end(), [](std::uint8_t b) { return b != 0; });
  if (checksummed) {
    const Result<SecretBytes<32>> checksum = checksumOf(plain);
    if (!checksum) return checksum.error();
    if (sodium_memcmp(checksum.value().data(), &*stored,
                      checksum.value().size()) != 0) {
      return damagedKey(file, "its checksum does not match its key");
    }
  }
  SecretBytes<32> seed;
  std::copy(plain.begin() + 8, plain.begin() + 40, seed.begin());
  const Result<Ed25519PublicKey> derived = ed25519PublicOf(seed);
  if (!derived) return derived.error();
  if (!std::equal(derived.value().begin(), derived.value().end(),
                  plain.begin() + 40)) {
    return damagedKey(file, "its public key is not the one its seed gives");
  }
  return std::nullopt;
}

// The decoded bytes of a key file: a comment line, then `size` bytes in
// base64.
Result<std::vector<std::uint8_t>> keyFileBytes(const FileReader& reader,
                                               std::size_t size) {
  if (Result<std::string_view> comment = reader.line(1, LINE_BYTES_MAX);
      !comment) {
    return comment.error();
  }
  return reader.bytes(2, size);
}

}  // namespace

void wipeBytes(void* data, std::size_t size) { OPENSSL_cleanse(data, size); }

std::uint64_t keyIdNumber(const KeyId& id) { return loadLe64(id.data()); }

std::string keyIdText(const KeyId& id) {
  char text[24];
  (void)std::snprintf(text, sizeof text, "0x%016llX",
                      static_cast<unsigned long long>(keyIdNumber(id)));
  return text;
}

// ---- Public key -----------------------------------------------------------

Result<PublicKey> parsePublicKey(std::string_view text) {
  const FileReader reader(FileKind::PublicKey, text, 2);
  Result<std::vector<std::uint8_t>> bytes =
      keyFileBytes(reader, PUBLIC_KEY_BYTES);
  if (!bytes) return reader.orOtherKind(bytes.error());
  const std::uint8_t* p = bytes.value().data();
  if (!isAlgorithm(p, "Ed")) return reader.unknown("key algorithm", p);
  PublicKey key;
  std::copy(p + 2, p + 10, key.keyId.begin());
  std::copy(p + 10, p + 42, key.key.begin());
  const std::optional<bool> valid = ed25519ValidKey(key.key);
  if (!valid) return sodiumFailure(KEY_OPERATION);
  if (!*valid) {
    return reader.malformed(
        "its Ed25519 key is not a point a secret key gives (of small "
        "order, or not canonically encoded)");
  }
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
  const bool workBound = opslimit < memlimit / 32;
  const std::uint64_t maxN =
      workBound ? opslimit / (r * 4) : memlimit / (r * 128);
  unsigned log2 = 1;
  while (log2 < 63 && (std::uint64_t{1} << log2) <= maxN / 2) ++log2;
  ScryptParameters parameters{std::uint64_t{1} << log2, r, 1};
  if (!workBound) {
    const std::uint64_t maxRP =
        std::min<std::uint64_t>((opslimit / 4) >> log2, 0x3FFFFFFF);
    parameters.p = static_cast<std::uint32_t>(maxRP / r);
  }
  return parameters;
}

std::uint64_t scryptMemoryOf(const ScryptParameters& parameters) {
  // libsodium's scrypt: a block of 128·r bytes for each of p lanes and N
  // more, and 256·r + 64 bytes of work space.
  const std::uint64_t block = std::uint64_t{128} * parameters.r;
  const std::uint64_t blocks = parameters.n + parameters.p;
  const std::uint64_t work = std::uint64_t{256} * parameters.r + 64;
  if (block != 0 && blocks > (UINT64_MAX - work) / block) return UINT64_MAX;
  return block * blocks + work;
}

// ---- Secret key -------------------------------------------------------------

Result<SecretKeyFile> parseSecretKey(std::string_view text) {
  const FileReader reader(FileKind::SecretKey, text, 2);
  Result<std::vector<std::uint8_t>> bytes =
      keyFileBytes(reader, SECRET_KEY_BYTES);
  if (!bytes) return reader.orOtherKind(bytes.error());
  std::vector<std::uint8_t>& raw = bytes.value();
  const std::uint8_t* p = raw.data();
  SecretKeyFile file;
  if (!isAlgorithm(p, "Ed")) return reader.unknown("key algorithm", p);
  if (isAlgorithm(p + 2, "Sc")) {
    file.encrypted = true;
  } else if (p[2] != 0 || p[3] != 0) {
    return reader.unknown("key derivation", p + 2);
  }
  if (!isAlgorithm(p + 4, "B2")) return reader.unknown("checksum", p + 4);
  std::copy(p + 6, p + 38, file.salt.begin());
  file.opslimit = loadLe64(p + 38);
  file.memlimit = loadLe64(p + 46);
  std::copy(p + 54, p + 158, file.sealed.begin());
  OPENSSL_cleanse(raw.data(), raw.size());
  return file;
}

std::string formatSecretKey(const SecretKeyFile& file) {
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
  std::string text = "untrusted comment: minisign encrypted secret key\n" +
                     encodeBase64(bytes) + "\n";
  OPENSSL_cleanse(bytes.data(), bytes.size());
  return text;
}

Result<SecretKey> openSecretKey(const SecretKeyFile& file,
                                std::string_view passphrase,
                                std::uint64_t maxMemory) {
  SecretBytes<104> plain;
  if (Status failed = unseal(file, passphrase, maxMemory, plain)) {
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
Result<SecretKeyFile> resealSecretKey(
    const SecretKeyFile& file, std::string_view passphrase,
    std::string_view newPassphrase, const std::array<std::uint8_t, 32>& salt,
    std::uint64_t opslimit, std::uint64_t memlimit, std::uint64_t maxMemory) {
  // NOLINTEND(bugprone-easily-swappable-parameters)
  SecretKeyFile sealed;
  if (Status failed = unseal(file, passphrase, maxMemory, sealed.sealed)) {
    return *failed;
  }
  // A sealed key carries its checksum, one in the clear none, as minisign
  // writes them.
  const auto stored = sealed.sealed.begin() + CHECKSUM_AT;
  std::fill(stored, sealed.sealed.end(), 0);
  if (!newPassphrase.empty()) {
    const Result<SecretBytes<32>> checksum = checksumOf(sealed.sealed);
    if (!checksum) return checksum.error();
    std::copy(checksum.value().begin(), checksum.value().end(), stored);
    sealed.encrypted = true;
    sealed.salt = salt;
    sealed.opslimit = opslimit;
    sealed.memlimit = memlimit;
    if (Status failed = applyScrypt(sealed.sealed, newPassphrase, salt,
                                    opslimit, memlimit, maxMemory)) {
      return *failed;
    }
  }
  return sealed;
}

bool holdsMinisignKey(std::string_view text) {
  return static_cast<bool>(parsePublicKey(text)) ||
         static_cast<bool>(parseSecretKey(text));
}

std::string_view passphraseOf(std::string_view fileText) {
  std::string_view line = fileText.substr(0, fileText.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace zorv
