#include "io/output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "io/standard_output.hpp"

namespace zorv {

OutputFile::~OutputFile() { discard(); }

Status OutputFile::open(const std::string& path) {
  path_ = path;
  written_ = 0;
  // Standard output under any name is written through its descriptor:
  // opened again it would be emptied, even where the shell appends to it.
  if (path == "-" || namesStandardOutput(path)) {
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
    if (errno != ENOENT) return Error::fromErrno("open");
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      created_ = true;
      return {};
    }
    if (errno != EEXIST) return Error::fromErrno("create");
    // A symbolic link to nothing: like cp, do not create a file elsewhere
    // through it.
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      return Error::system("open", ENOENT);
    }
  }
  return Error::fromErrno("open");
}

Status OutputFile::name(int fd, const std::string& path, std::uint64_t size) {
  // Through the descriptor itself where the process may (it needs the
  // right to search any directory), else through its /proc entry.
  if (linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) != 0) {
    if (errno == EEXIST) return Error::fromErrno("link");
    const std::string entry = "/proc/self/fd/" + std::to_string(fd);
    if (linkat(AT_FDCWD, entry.c_str(), AT_FDCWD, path.c_str(),
               AT_SYMLINK_FOLLOW) != 0) {
      return Error::fromErrno("link");
    }
  }
  path_ = path;
  fd_ = fd;
  standardOutput_ = false;
  created_ = true;
  written_ = size;
  return {};
}

Status writeAll(int fd, std::span<const std::uint8_t> data,
                std::uint64_t offset) {
  const std::uint8_t* p = data.data();
  std::size_t size = data.size();
  while (size != 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::fromErrno("write", offset);
    }
    if (n == 0) return Error::system("write", ENOSPC, offset);
    p += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return {};
}

Status OutputFile::write(const void* data, std::size_t size) {
  Status status =
      writeAll(fd_, {static_cast<const std::uint8_t*>(data), size}, written_);
  if (status) {
    written_ = *status->offset;
  } else {
    written_ += size;
  }
  return status;
}

Status OutputFile::close() {
  if (fd_ < 0 || standardOutput_) {
    fd_ = -1;
    return {};
  }
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    Status status = Error::fromErrno("close");
    discard();
    return status;
  }
  return {};
}

void OutputFile::keep() { created_ = false; }

void OutputFile::discard() {
  if (fd_ >= 0 && !standardOutput_) ::close(fd_);
  fd_ = -1;
  if (created_) unlink(path_.c_str());
  created_ = false;
}

namespace {

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "."
         : slash == 0               ? "/"
                                    : path.substr(0, slash);
}

}  // namespace

Status openUnnamedFile(const std::string& nearPath, int& fd) {
  // Created as open(2) creates a new file, so that a name given later
  // shows the mode a file created under that name would have.
  fd = ::open(directoryOf(nearPath).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC,
              0666);
  if (fd < 0) return Error::fromErrno("create unnamed file");
  return {};
}

std::string inTemporaryDirectory(const std::string& name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/" +
         name;
}

Status openScratchFile(const std::string& nearPath, int& fd, bool& linkable) {
  linkable = !openUnnamedFile(nearPath, fd);
  if (linkable) return {};
  // File systems without unnamed files: a named one, unlinked at once.
  std::string name = directoryOf(nearPath) + "/.zorv-scratch-XXXXXX";
  fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return Error::fromErrno("create scratch file");
  unlink(name.c_str());
  return {};
}

Status ScratchFile::open(const std::string& nearPath) {
  close();
  if (Status status = openScratchFile(nearPath, fd_, linkable_)) {
    fd_ = -1;
    return status;
  }
  return {};
}

Status ScratchFile::openUnnamed(const std::string& nearPath) {
  close();
  if (Status status = openUnnamedFile(nearPath, fd_)) {
    fd_ = -1;
    return status;
  }
  linkable_ = true;
  return {};
}

Status ScratchFile::write(const std::uint8_t* data, std::size_t size) {
  Status status = writeAll(fd_, {data, size}, size_);
  size_ += size;
  return status;
}

int ScratchFile::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void ScratchFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  linkable_ = false;
  size_ = 0;
}

}  // namespace zorv
