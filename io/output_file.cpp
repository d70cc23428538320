#include "io/output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace zorv {

OutputFile::~OutputFile() { discard(); }

IoStatus OutputFile::open(const std::string& path) {
  path_ = path;
  written_ = 0;
  if (path == "-") {
    fd_ = STDOUT_FILENO;
    standardOutput_ = true;
    return {};
  }
  // An existing file first, so that it is rewritten and never replaced;
  // then a new one. Another process may create or remove the name in
  // between: each step is tried again once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd_ >= 0) return {};
    if (errno != ENOENT) return IoError::fromErrno("open");
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      created_ = true;
      return {};
    }
    if (errno != EEXIST) return IoError::fromErrno("create");
    // A symbolic link to nothing: like cp, do not create a file elsewhere
    // through it.
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      return IoError{"open", ENOENT, {}};
    }
  }
  return IoError::fromErrno("open");
}

IoStatus writeAll(int fd, const void* data, std::size_t size,
                  std::uint64_t offset) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (size != 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return IoError::fromErrno("write", offset);
    }
    if (n == 0) return IoError{"write", ENOSPC, offset};
    p += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return {};
}

IoStatus OutputFile::write(const void* data, std::size_t size) {
  IoStatus status = writeAll(fd_, data, size, written_);
  if (status) {
    written_ = *status->offset;
  } else {
    written_ += size;
  }
  return status;
}

IoStatus OutputFile::finish() {
  if (fd_ < 0 || standardOutput_) {
    fd_ = -1;
    return {};
  }
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    IoStatus status = IoError::fromErrno("close");
    if (created_) unlink(path_.c_str());
    created_ = false;
    return status;
  }
  created_ = false;
  return {};
}

void OutputFile::discard() {
  if (fd_ >= 0 && !standardOutput_) ::close(fd_);
  fd_ = -1;
  if (created_) unlink(path_.c_str());
  created_ = false;
}

IoStatus openScratchFile(const std::string& nearPath, int& fd) {
  const std::size_t slash = nearPath.rfind('/');
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                       : nearPath.substr(0, slash);
  fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return {};
  // File systems without unnamed files: a named one, unlinked at once.
  std::string name = dir + "/.zorv-scratch-XXXXXX";
  fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return IoError::fromErrno("create scratch file");
  unlink(name.c_str());
  return {};
}

}  // namespace zorv
