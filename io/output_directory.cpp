#include "io/output_directory.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zorv {
namespace {

// Whether the directory open at `fd` holds no entry but "." and "..".
Status emptyDirectory(int fd) {
  const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return Error::fromErrno("open directory");
  DIR* dir = fdopendir(copy);
  if (dir == nullptr) {
    Status status = Error::fromErrno("open directory");
    ::close(copy);
    return status;
  }
  Status status;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) status = Error::fromErrno("read directory");
      break;
    }
    if (std::strcmp(entry->d_name, ".") != 0 &&
        std::strcmp(entry->d_name, "..") != 0) {
      status = Error::system("open directory", ENOTEMPTY);
      break;
    }
  }
  closedir(dir);
  return status;
}

Status openEmptyDirectory(const std::string& path, int& fd) {
  fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Error::fromErrno("open directory");
  Status status = emptyDirectory(fd);
  if (status) {
    ::close(fd);
    fd = -1;
  }
  return status;
}

}  // namespace

OutputDirectory::~OutputDirectory() { discard(); }

Status OutputDirectory::check(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    // A name not taken yet is made later. A link to nothing is not
    // followed to make a directory elsewhere.
    if (errno != ENOENT) return Error::fromErrno("open directory");
    if (lstat(path.c_str(), &st) == 0) return Error::system("open", EEXIST);
    return {};
  }
  if (!S_ISDIR(st.st_mode)) return Error::system("open directory", ENOTDIR);
  int fd = -1;
  Status status = openEmptyDirectory(path, fd);
  if (fd >= 0) ::close(fd);
  return status;
}

namespace {

// The directory that holds `path` (a trailing slash is not a name).
std::string parentOf(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // "out/run/" gives "out", "run" gives "." and "/run" gives "/".
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "."
         : slash == 0               ? "/"
                                    : path.substr(0, slash);
}

// Whether `dirFd` can hold unnamed files.
bool takesUnnamedFiles(int dirFd) {
  // Trying is the test: the probe file has no name, so closing it leaves nothing.
  const int probe = openat(dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (probe < 0) return false;
  ::close(probe);
  return true;
}

}  // namespace

Status OutputDirectory::open(const std::string& path) {
  discard();
  path_ = path;
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 && errno == ENOENT) {
    // Still to be made: unnamed files wait beside it.
    const int beside =
        ::open(parentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (beside < 0) return Error::fromErrno("create directory");
    if (takesUnnamedFiles(beside)) {
      besideFd_ = beside;
      toMake_ = true;
      return {};
    }
    ::close(beside);
  }
  if (mkdir(path.c_str(), 0777) == 0) {
    made_ = true;
    fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ >= 0) return {};
    Status status = Error::fromErrno("open directory");
    discard();
    return status;
  }
  if (errno != EEXIST) return Error::fromErrno("create directory");
  if (Status status = check(path)) return status;
  if (Status status = openEmptyDirectory(path, fd_)) return status;
  if (takesUnnamedFiles(fd_)) besideFd_ = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  return {};
}

Status OutputDirectory::create(const std::string& name, mode_t mode, int& fd) {
  if (besideFd_ < 0) {
    fd = openat(fd_, name.c_str(),
                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return Error::fromErrno("create");
    created_.push_back(name);
    return {};
  }
  if (names_.count(name) != 0) return Error::system("create", EEXIST);
  int kept = -1;
  Status status = createUnnamed(mode, fd, kept);
  if (status && (status->error == EMFILE || status->error == ENFILE)) {
    // Out of descriptors: the files so far are named now, which frees
    // theirs.
    if (Status named = nameFilesWhole()) return named;
    status = createUnnamed(mode, fd, kept);
  }
  if (status) return status;
  created_.push_back(name);
  names_.insert(name);
  unnamed_.push_back(kept);
  return {};
}

Status OutputDirectory::createUnnamed(mode_t mode, int& fd, int& kept) {
  fd = openat(besideFd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (fd < 0) return Error::fromErrno("create");
  kept = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (kept < 0) {
    Status status = Error::fromErrno("create");
    ::close(fd);
    fd = -1;
    return status;
  }
  return {};
}

Status OutputDirectory::nameFiles() {
  bool reopen = false;
  if (toMake_) {
    if (mkdir(path_.c_str(), 0777) != 0) {
      return Error::fromErrno("create directory");
    }
    made_ = true;
    toMake_ = false;
    fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0 && (errno == EMFILE || errno == ENFILE) && besideFd_ >= 0) {
      // Out of descriptors, as when the files are named for want of them:
      // the directory beside lets go of its own, and the one made takes its
      // place for the unnamed files to come once the names below have
      // freed theirs.
      ::close(besideFd_);
      besideFd_ = -1;
      reopen = true;
      fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd_ < 0) return Error::fromErrno("open directory");
  }
  for (std::size_t i = 0; i < unnamed_.size(); ++i) {
    if (unnamed_[i] < 0) continue;  // named before
    const char* name = created_[i].c_str();
    // Through the descriptor itself where the process may, else through its
    // /proc entry.
    if (linkat(unnamed_[i], "", fd_, name, AT_EMPTY_PATH) != 0) {
      if (errno == EEXIST) return Error::fromErrno("link");
      const std::string entry = "/proc/self/fd/" + std::to_string(unnamed_[i]);
      if (linkat(AT_FDCWD, entry.c_str(), fd_, name, AT_SYMLINK_FOLLOW) != 0) {
        return Error::fromErrno("link");
      }
    }
    ::close(unnamed_[i]);
    unnamed_[i] = -1;
  }
  if (reopen) {
    besideFd_ = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (besideFd_ < 0) return Error::fromErrno("open directory");
  }
  return {};
}

Status OutputDirectory::nameFilesWhole() {
  // The names are given whole or not at all: the signals that end a run
  // wait until they are.
  sigset_t ending;
  sigset_t before;
  sigemptyset(&ending);
  for (const int signal : {SIGHUP, SIGINT, SIGTERM, SIGQUIT}) {
    sigaddset(&ending, signal);
  }
  pthread_sigmask(SIG_BLOCK, &ending, &before);
  Status status = nameFiles();
  if (status) discard();
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return status;
}

Status OutputDirectory::keep() {
  if (besideFd_ >= 0) {
    if (Status status = nameFilesWhole()) return status;
  }
  unnamed_.clear();
  created_.clear();
  names_.clear();
  made_ = false;
  toMake_ = false;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (besideFd_ >= 0) ::close(besideFd_);
  besideFd_ = -1;
  return {};
}

void OutputDirectory::discard() {
  // Unnamed files go with their last descriptor; named ones are removed.
  const std::size_t named = unnamed_.empty()
                                ? created_.size()
                                : static_cast<std::size_t>(std::count(
                                      unnamed_.begin(), unnamed_.end(), -1));
  // With unnamed_ at {-1, -1, 9} the count is 2: the first two names are unlinked here and
  // descriptor 9 is closed below. With unnamed_ empty, every created file already has its name.
  for (std::size_t i = 0; i < named && fd_ >= 0; ++i) {
    unlinkat(fd_, created_[i].c_str(), 0);
  }
  for (const int fd : unnamed_) {
    if (fd >= 0) ::close(fd);
  }
  unnamed_.clear();
  created_.clear();
  names_.clear();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (besideFd_ >= 0) ::close(besideFd_);
  besideFd_ = -1;
  toMake_ = false;
  // Left where something else has come into it meanwhile.
  if (made_) rmdir(path_.c_str());
  made_ = false;
}

std::string OutputDirectory::pathOf(const std::string& name) const {
  if (!path_.empty() && path_.back() == '/') return path_ + name;
  return path_ + "/" + name;
}

}  // namespace zorv
