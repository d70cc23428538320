// The public keys a check of a signature trusts (--key, given once or more):
// each names a minisign public key file, or a folder whose files named
// "*.pub" are keys. A signature is checked with the key its key id names.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "io/error.hpp"
#include "minisign/minisign.hpp"

namespace zorv {

// What a file that is read whole for a signature is to be: the words of
// the line that refuses one too large to be it.
enum class SmallFileRole { PublicKey, SecretKey, Signature, Passphrase };

// A file that the signature check needs and that could not be read: the
// run's trouble, where a key or a signature found wrong is a finding.
struct UnreadableFile {
  std::string path;
  Error error;  // kind: SmallFileFailure, as readSmallFile gives it
  SmallFileRole role = SmallFileRole::PublicKey;
};

struct NamedKey {
  std::string path;  // the file it was read from
  PublicKey key;
};

// The keys that `paths` name, in the order given, a folder's by their
// names in byte order.
struct PublicKeys {
  std::vector<NamedKey> keys;
  // A key file that is malformed or of another kind, or a folder with no
  // key: "public key 'a.pub': ...", "'a.key' is a minisign secret key, not
  // a public key", "no public key in the folder 'keys'". The keys are then
  // not to be used.
  std::string fault;
};

// Reads every key `paths` name. A file or folder that cannot be read is
// returned; what is read but wrong is `keys.fault`.
std::optional<UnreadableFile> loadPublicKeys(
    const std::vector<std::string>& paths, PublicKeys& keys);

// The key of `keys` whose key id is `id`: none when no key has it, or when
// keys that differ share it; `fault` then says which ("key id 0x... of the
// signature is none of the 3 public keys given"). With one key, that key
// (its check then tells a key id that differs).
const NamedKey* keyNamed(const PublicKeys& keys, const KeyId& id,
                         std::string& fault);

}  // namespace zorv
