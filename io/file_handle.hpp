// Ownership of C stdio streams, and the file identity test that keeps an
// output from overwriting one of the files it is made from.
#pragma once

#include <cstdint>
#include <cstdio>

namespace zorv {

// Owns one std::FILE*. The destructor closes without looking at the result;
// callers that must know whether buffered data reached the file call close().
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(std::FILE* file) : file_(file) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  FileHandle(FileHandle&& other) noexcept : file_(other.file_) {
    other.file_ = nullptr;
  }
  FileHandle& operator=(FileHandle&& other) noexcept;
  ~FileHandle();

  static FileHandle open(const char* path, const char* mode);

  std::FILE* get() const { return file_; }
  explicit operator bool() const { return file_ != nullptr; }

  // Gives up ownership without closing.
  std::FILE* release() {
    std::FILE* file = file_;
    file_ = nullptr;
    return file;
  }

  // Closes the stream; false when the close (and so the last flush) failed.
  // The handle is empty afterwards either way.
  bool close();

 private:
  std::FILE* file_ = nullptr;
};

// Opens `path` for reading ("rb") as an input of create or combine mode: a
// folder, which fopen opens and every read then fails on, is refused
// (errno EISDIR).
FileHandle openInputStream(const char* path);

// Whether the file open at `fd` is a folder.
bool isDirectory(int fd);

// True when `path` names the same file (device and inode, links followed) as
// the open stream `file`. A path that does not exist names no open file.
bool isSameFile(std::FILE* file, const char* path);
// The same for the file open at the descriptor `fd`.
bool isSameFile(int fd, const char* path);

// True when the open descriptors `a` and `b` are the same file (device and
// inode): an output named by a path such as /dev/stdout, or standard output
// that the shell opened on the input itself.
bool isSameOpenFile(int a, int b);

// The size of the regular file open at `fd`, or -1 when it is no regular
// file (a pipe, a device).
std::int64_t regularFileSize(int fd);
// The same for the stream `file` (-1 for a memory stream too).
std::int64_t regularFileSize(std::FILE* file);

// Whether the file open at `fd` can be positioned (a regular file or a
// block device can; a pipe, a FIFO, a socket or a terminal cannot).
bool canSeek(int fd);
// The same for the stream `file` (a memory stream cannot).
bool canSeek(std::FILE* file);

}  // namespace zorv
