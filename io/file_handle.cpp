/*
 * Wraps stdio streams in an owner that closes them, and answers questions about open files through
 * fstat, stat and lseek. The stream overloads reduce to the descriptor ones through fileno, whose
 * -1 for a memory stream the descriptor checks turn into false or -1.
 */
#include "io/file_handle.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zorv {

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    if (file_ != nullptr) (void)std::fclose(file_);
    file_ = other.file_;
    other.file_ = nullptr;
  }
  return *this;
}

FileHandle::~FileHandle() {
  if (file_ != nullptr) (void)std::fclose(file_);
}

FileHandle FileHandle::open(const char* path, const char* mode) {
  return FileHandle(std::fopen(path, mode));
}

bool FileHandle::close() {
  if (file_ == nullptr) return true;
  std::FILE* file = file_;
  // Emptied before fclose, because the stream is gone even when fclose fails and the destructor
  // must not close it again.
  file_ = nullptr;
  return std::fclose(file) == 0;
}

FileHandle openInputStream(const char* path) {
  FileHandle file = FileHandle::open(path, "rb");
  if (file && isDirectory(fileno(file.get()))) {
    (void)file.close();
    // Set after the close, which may change errno itself.
    errno = EISDIR;
  }
  return file;
}

bool isDirectory(int fd) {
  struct stat st {};
  return fd >= 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

bool isSameFile(std::FILE* file, const char* path) {
  return isSameFile(fileno(file), path);
}

bool isSameFile(int fd, const char* path) {
  struct stat opened {};
  struct stat named {};
  if (fd < 0 || fstat(fd, &opened) != 0 || stat(path, &named) != 0) {
    return false;
  }
  // Inode numbers are unique only within one device, so both must match.
  return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

bool isSameOpenFile(int a, int b) {
  struct stat first {};
  struct stat second {};
  if (a < 0 || b < 0 || fstat(a, &first) != 0 || fstat(b, &second) != 0) {
    return false;
  }
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::int64_t regularFileSize(int fd) {
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

std::int64_t regularFileSize(std::FILE* file) {
  return regularFileSize(fileno(file));
}

// Moving by 0 from the current position tests for seeking without changing where the next read
// starts.
bool canSeek(int fd) { return fd >= 0 && lseek(fd, 0, SEEK_CUR) != -1; }

bool canSeek(std::FILE* file) { return canSeek(fileno(file)); }

}  // namespace zorv
