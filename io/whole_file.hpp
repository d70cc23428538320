// Small files taken whole: read whole under a cap on their size, and
// replaced whole or not at all (a key, a signature, a passphrase file).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "io/error.hpp"

namespace zorv {

// The step of readSmallFile that failed, as its Error's kind.
enum class SmallFileFailure {
  Open = 1,  // "open", with its errno
  Read,      // "read", with its errno and the offset
  TooLarge,  // "read", EFBIG, the offset the cap
};

// The step an Error of readSmallFile tells of.
SmallFileFailure smallFileFailureOf(const Error& error);

// The whole of the file at `path`, read to its end, at most `maxBytes`
// bytes: a file with more fails as TooLarge (EFBIG, "File too large") once
// its reads go past the cap, so that a device or a pipe without an end is
// refused as well.
Result<std::string> readSmallFile(const char* path, std::size_t maxBytes);

// Replaces the file at a path whole or not at all: the bytes go into a
// scratch file beside it, which is given the mode a new file gets (0666
// less the umask), synced and renamed over the path. Until commit()
// succeeds the path keeps what it held (or stays absent); on any failure,
// and when the replacement goes without a commit, the scratch file is
// removed again.
class FileReplacement {
 public:
  explicit FileReplacement(std::string path) : path_(std::move(path)) {}
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;
  ~FileReplacement() { discard(); }

  // Creates the scratch file ("create"): "PATH.XXXXXX", the X's made
  // unique.
  Status open();
  // The scratch file's name, once open() has tried it (whether or not it
  // was made).
  const std::string& scratchPath() const { return scratch_; }
  // Appends every byte ("write", the offset where it failed).
  Status write(std::span<const std::uint8_t> bytes);
  // Sets the mode, syncs and closes the scratch file and renames it over
  // the path ("chmod", "fsync", "close", "rename").
  Status commit();
  // Closes and removes the scratch file, unless committed.
  void discard();

 private:
  std::string path_;
  std::string scratch_;
  int fd_ = -1;
  bool created_ = false;  // the scratch file is this object's to remove
  std::uint64_t written_ = 0;
};

}  // namespace zorv
