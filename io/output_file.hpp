// The writer behind extraction. It writes where `cp SRC OUTPUT` would: an
// existing file is truncated and rewritten in place (its inode, owner, mode
// and hard links stay), a symbolic link is written through, devices and
// FIFOs are written into, a new file is created with the mode that the
// umask allows, and "-" is standard output, as is every other name of it
// (io/standard_output.hpp): written through descriptor 1, never opened again
// and emptied. Nothing is renamed, and a file that this run created is
// removed again when the run gives it up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "io/error.hpp"

namespace zorv {

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // An output that was not kept is discarded.
  ~OutputFile();

  Status open(const std::string& path);
  // Gives the unnamed file `fd` (from openUnnamedFile) the name `path`, which
  // must not exist yet, and makes it this output, `size` bytes written: a new
  // file, made whole before it had a name. Takes `fd` over when it succeeds; on
  // failure `path` is left alone.
  Status name(int fd, const std::string& path, std::uint64_t size);
  // Writes every byte, or fails with the offset where the write failed.
  Status write(const void* data, std::size_t size);
  // Closes the output (standard output is left open for its owner). On
  // failure the output is discarded. A file this run created stays its own
  // until keep(): discard() still removes it, so that a caller can tell of
  // the output once it is whole and take it back when the telling fails.
  Status close();
  // Keeps a closed output for good.
  void keep();
  // Closes the output and removes it when this run created it.
  void discard();

  int fd() const { return fd_; }
  std::uint64_t written() const { return written_; }
  bool isStandardOutput() const { return standardOutput_; }

 private:
  std::string path_;
  int fd_ = -1;
  bool standardOutput_ = false;
  bool created_ = false;
  std::uint64_t written_ = 0;
};

// An unnamed file in the directory of `nearPath` (so that it sits on the
// output's file system), open for reading and writing, that only
// OutputFile::name can make visible: whatever ends the run before that, it
// leaves nothing behind. It has the mode a new file gets (0666 less the
// umask). Fails where the file system has no unnamed files.
Status openUnnamedFile(const std::string& nearPath, int& fd);

// A scratch file beside `nearPath`, never visible under a name of its own:
// an unnamed file where the file system has them (`linkable` then), else a
// named one that is removed at once and can never be named again.
Status openScratchFile(const std::string& nearPath, int& fd, bool& linkable);

// A path named `name` in the directory of temporary files: $TMPDIR, else
// /tmp. Where a scratch file goes that belongs beside no output.
std::string inTemporaryDirectory(const std::string& name);

// A scratch file that its owner writes and reads back, closed with it
// unless its descriptor was handed on.
class ScratchFile {
 public:
  ScratchFile() = default;
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  ~ScratchFile() { close(); }

  // A scratch file beside `nearPath`, as openScratchFile makes it.
  Status open(const std::string& nearPath);
  // An unnamed file beside `nearPath` that OutputFile::name can make
  // visible, as openUnnamedFile makes it.
  Status openUnnamed(const std::string& nearPath);
  // Appends `size` bytes; the failure carries the offset where it failed.
  Status write(const std::uint8_t* data, std::size_t size);
  // The descriptor, no longer this object's to close.
  int release();
  void close();

  int fd() const { return fd_; }
  // It can be given a name (it is an unnamed file).
  bool linkable() const { return linkable_; }
  std::uint64_t size() const { return size_; }

 private:
  int fd_ = -1;
  bool linkable_ = false;
  std::uint64_t size_ = 0;  // bytes written so far
};

// Writes `data` to `fd` whole, going on after short writes and
// interruptions. The failure carries `offset` plus the bytes written.
Status writeAll(int fd, std::span<const std::uint8_t> data,
                std::uint64_t offset);

}  // namespace zorv
