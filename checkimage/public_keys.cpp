/*
 * Loads minisign public keys from files and folders into one list, then picks the key that a
 * signature's key id names. Loading stops at the first trouble and tells it in one of two ways:
 * what cannot be read is returned, while readable content that is wrong goes into the fault
 * string. Keys loaded before that stay in the list, so a caller has to look at both before it
 * selects a key.
 */
#include "checkimage/public_keys.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "io/whole_file.hpp"

namespace zorv {
namespace {

Error openFailure(const char* operation) {
  Error error = Error::fromErrno(operation);
  // The kind becomes a SmallFileFailure, so a folder's error can be handled like one from
  // readSmallFile.
  error.kind = static_cast<int>(SmallFileFailure::Open);
  return error;
}

// The names ending in ".pub" in the folder at `path`, in byte order.
Result<std::vector<std::string>> keyFilesIn(const std::string& path) {
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(path.c_str()),
                                                closedir);
  if (!dir) return openFailure("open");
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on failure; only errno tells them apart, so it is
    // cleared before each call.
    errno = 0;
    const dirent* entry = readdir(dir.get());
    if (entry == nullptr) break;
    const std::string name = entry->d_name;
    // A name that is just ".pub" is skipped, and the length test keeps the subtraction from
    // wrapping.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pub") == 0) {
      names.push_back(name);
    }
  }
  if (errno != 0) {
    Error error = Error::fromErrno("read");
    error.kind = static_cast<int>(SmallFileFailure::Read);
    return error;
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Reads the key file at `path` into `keys`.
std::optional<UnreadableFile> loadKeyFile(const std::string& path,
                                          PublicKeys& keys) {
  Result<std::string> text = readSmallFile(path.c_str(), MINISIGN_FILE_MAX);
  if (!text) return UnreadableFile{path, text.error()};
  Result<PublicKey> key = parsePublicKey(text.value());
  // A secret key given in its place is wiped like one.
  wipeBytes(text.value().data(), text.value().size());
  if (!key) {
    keys.fault = (minisignFailureOf(key.error()) == MinisignFailure::OtherKind
                      ? "'" + path + "' is "
                      : "public key '" + path + "': ") +
                 key.error().message;
  } else {
    keys.keys.push_back({path, key.value()});
  }
  return std::nullopt;
}

}  // namespace

std::optional<UnreadableFile> loadPublicKeys(
    const std::vector<std::string>& paths, PublicKeys& keys) {
  for (const std::string& path : paths) {
    struct stat st {};
    // A path that stat fails on goes to loadKeyFile too, whose read then gives the error.
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      if (auto unreadable = loadKeyFile(path, keys)) return unreadable;
      if (!keys.fault.empty()) return std::nullopt;
      continue;
    }
    Result<std::vector<std::string>> names = keyFilesIn(path);
    if (!names) return UnreadableFile{path, names.error()};
    if (names.value().empty()) {
      keys.fault = "no public key in the folder '" + path + "'";
      return std::nullopt;
    }
    // The path is not empty here, as stat fails on an empty one, so back() is valid.
    const std::string folder =
        path.back() == '/' ? path : path + std::string("/");
    for (const std::string& name : names.value()) {
      if (auto unreadable = loadKeyFile(folder + name, keys)) return unreadable;
      if (!keys.fault.empty()) return std::nullopt;
    }
  }
  return std::nullopt;
}

// The result points into `keys.keys`, so it holds only until that vector changes.
const NamedKey* keyNamed(const PublicKeys& keys, const KeyId& id,
                         std::string& fault) {
  if (keys.keys.size() == 1) return &keys.keys.front();
  const NamedKey* found = nullptr;
  for (const NamedKey& key : keys.keys) {
    if (key.key.keyId != id) continue;
    // The same key given twice is no conflict; the first entry is kept.
    if (found != nullptr && found->key.key != key.key.key) {
      fault = "key id " + keyIdText(id) + " names two public keys: '" +
              found->path + "' and '" + key.path + "'";
      return nullptr;
    }
    if (found == nullptr) found = &key;
  }
  if (found == nullptr) {
    fault = "key id " + keyIdText(id) + " of the signature is none of the " +
            std::to_string(keys.keys.size()) + " public keys given";
  }
  return found;
}

}  // namespace zorv
