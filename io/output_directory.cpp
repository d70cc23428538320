#include "io/output_directory.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zorv {
namespace {

// Whether the directory open at `fd` holds no entry but "." and "..".
IoStatus emptyDirectory(int fd) {
  const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return IoError::fromErrno("open directory");
  DIR* dir = fdopendir(copy);
  if (dir == nullptr) {
    IoStatus status = IoError::fromErrno("open directory");
    ::close(copy);
    return status;
  }
  IoStatus status;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) status = IoError::fromErrno("read directory");
      break;
    }
    if (std::strcmp(entry->d_name, ".") != 0 &&
        std::strcmp(entry->d_name, "..") != 0) {
      status = IoError{"open directory", ENOTEMPTY, {}};
      break;
    }
  }
  closedir(dir);
  return status;
}

IoStatus openEmptyDirectory(const std::string& path, int& fd) {
  fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return IoError::fromErrno("open directory");
  IoStatus status = emptyDirectory(fd);
  if (status) {
    ::close(fd);
    fd = -1;
  }
  return status;
}

}  // namespace

OutputDirectory::~OutputDirectory() { discard(); }

IoStatus OutputDirectory::check(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    // A name not taken yet is made later. A link to nothing is not
    // followed to make a directory elsewhere.
    if (errno != ENOENT) return IoError::fromErrno("open directory");
    if (lstat(path.c_str(), &st) == 0) return IoError{"open", EEXIST, {}};
    return {};
  }
  if (!S_ISDIR(st.st_mode)) return IoError{"open directory", ENOTDIR, {}};
  int fd = -1;
  IoStatus status = openEmptyDirectory(path, fd);
  if (fd >= 0) ::close(fd);
  return status;
}

IoStatus OutputDirectory::open(const std::string& path) {
  discard();
  path_ = path;
  if (mkdir(path.c_str(), 0777) == 0) {
    made_ = true;
    fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ >= 0) return {};
    IoStatus status = IoError::fromErrno("open directory");
    discard();
    return status;
  }
  if (errno != EEXIST) return IoError::fromErrno("create directory");
  if (IoStatus status = check(path)) return status;
  return openEmptyDirectory(path, fd_);
}

IoStatus OutputDirectory::create(const std::string& name, mode_t mode,
                                 int& fd) {
  fd = openat(fd_, name.c_str(),
              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return IoError::fromErrno("create");
  created_.push_back(name);
  return {};
}

void OutputDirectory::keep() {
  created_.clear();
  made_ = false;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void OutputDirectory::discard() {
  for (const std::string& name : created_) unlinkat(fd_, name.c_str(), 0);
  created_.clear();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  // Left where something else has come into it meanwhile.
  if (made_) rmdir(path_.c_str());
  made_ = false;
}

std::string OutputDirectory::pathOf(const std::string& name) const {
  if (!path_.empty() && path_.back() == '/') return path_ + name;
  return path_ + "/" + name;
}

}  // namespace zorv
