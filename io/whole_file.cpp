/*
 * Reads a small file under a size cap, marking each error with the step that failed, and replaces
 * a file through a scratch file renamed over it. A replacement runs open(), write() as often as
 * needed, then commit(). fd_ and created_ record what is still to be closed or removed, so
 * discard() can run at any stage and more than once.
 */
#include "io/whole_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

#include "io/descriptor.hpp"
#include "io/output_file.hpp"
#include "io/read.hpp"

namespace zorv {
namespace {

Error ofKind(Error error, SmallFileFailure kind) {
  error.kind = static_cast<int>(kind);
  return error;
}

}  // namespace

SmallFileFailure smallFileFailureOf(const Error& error) {
  return static_cast<SmallFileFailure>(error.kind);
}

Result<std::string> readSmallFile(const char* path, std::size_t maxBytes) {
  Result<Descriptor> opened = openForReading(path);
  if (!opened) return ofKind(opened.error(), SmallFileFailure::Open);
  // Only read from: its close has nothing left to report.
  const Descriptor fd = std::move(opened.value());
  std::string text;
  std::uint8_t chunk[4096];
  for (;;) {
    const Result<std::size_t> read = readSome(fd.get(), chunk, text.size());
    if (!read) return ofKind(read.error(), SmallFileFailure::Read);
    const std::size_t got = read.value();
    if (got == 0) break;
    // `text` never outgrows the cap, so the subtraction cannot wrap. With a cap of 5000, a first
    // chunk of 4096 leaves 904: a file of 5000 bytes passes, one of 5001 does not.
    if (got > maxBytes - text.size()) {
      return ofKind(Error::system("read", EFBIG, maxBytes),
                    SmallFileFailure::TooLarge);
    }
    text.append(reinterpret_cast<const char*>(chunk), got);
  }
  return text;
}

Status FileReplacement::open() {
  discard();
  // Beside the path, the scratch file is in the same directory, as rename() cannot move a file
  // between file systems.
  scratch_ = path_ + ".XXXXXX";
  fd_ = ::mkostemp(scratch_.data(), O_CLOEXEC);
  if (fd_ < 0) return Error::fromErrno("create");
  created_ = true;
  written_ = 0;
  return {};
}

Status FileReplacement::write(std::span<const std::uint8_t> bytes) {
  Status status = writeAll(fd_, bytes, written_);
  if (status) {
    discard();
    return status;
  }
  written_ += bytes.size();
  return {};
}

Status FileReplacement::commit() {
  // mkostemp made it 0600; the file that replaces the path gets the mode
  // that open(2) gives a new one.
  const mode_t mask = ::umask(0);
  (void)::umask(mask);
  Status status;
  // A umask of 022 gives 0644.
  if (::fchmod(fd_, 0666 & ~mask) != 0) {
    status = Error::fromErrno("chmod");
  } else if (::fsync(fd_) != 0) {
    status = Error::fromErrno("fsync");
  }
  const int fd = fd_;
  // Given up before the close, so that discard() cannot close the same number twice.
  fd_ = -1;
  if (::close(fd) != 0 && !status) status = Error::fromErrno("close");
  // Last, so the path never names contents whose sync or close failed.
  if (!status && ::rename(scratch_.c_str(), path_.c_str()) != 0) {
    status = Error::fromErrno("rename");
  }
  if (status) {
    discard();
    return status;
  }
  // The scratch name is gone after the rename; discard() must not unlink it.
  created_ = false;
  return {};
}

void FileReplacement::discard() {
  if (fd_ >= 0) (void)::close(fd_);
  fd_ = -1;
  if (created_) (void)::unlink(scratch_.c_str());
  created_ = false;
}

}  // namespace zorv
