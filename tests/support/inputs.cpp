/*
 * Supplies descriptors for code that reads input: an in-memory file, and a stream that a thread
 * fills while it is read. FedInput prepares both ends and the data before it starts the thread,
 * which uses them without a lock. The thread closes the writing end, the destructor the reading
 * one.
 */
#include "inputs.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

namespace zorv::test {
namespace {

[[noreturn]] void fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

Descriptor fileHolding(const std::string& bytes) {
  Descriptor file(memfd_create("zorv-test", MFD_CLOEXEC));
  if (!file) fail("memfd_create");
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        ::write(file.get(), bytes.data() + done, bytes.size() - done);
    if (n <= 0) fail("write");
    done += static_cast<std::size_t>(n);
  }
  if (lseek(file.get(), 0, SEEK_SET) != 0) fail("lseek");
  return file;
}

FedInput::FedInput(std::string data, Options options) : data_(std::move(data)) {
  int ends[2];
  if (options.failAt) {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
      fail("socketpair");
    }
    // The byte the writing end never reads: its close then resets the
    // connection instead of ending it.
    const char unread = 0;
    if (::write(ends[0], &unread, 1) != 1) fail("write");
    // A `failAt` past the data leaves it whole: 5 with 3 bytes fails after the third.
    data_.resize(std::min(*options.failAt, data_.size()));
  } else if (pipe2(ends, O_CLOEXEC) != 0) {
    fail("pipe2");
  }
  read_ = ends[0];
  write_ = ends[1];
  writer_ = std::thread([this, piece = options.piece] { feed(piece); });
}

FedInput::~FedInput() {
  ::close(read_);
  // Joining before the close could wait forever for a writer blocked on a full pipe.
  writer_.join();
}

void FedInput::feed(std::size_t piece) {
  // A reader that stops early makes the writes fail (EPIPE), without a
  // signal that would end the test.
  sigset_t brokenPipe;
  sigemptyset(&brokenPipe);
  sigaddset(&brokenPipe, SIGPIPE);
  // The mask is this thread's own; the test's other threads keep theirs.
  pthread_sigmask(SIG_BLOCK, &brokenPipe, nullptr);
  std::size_t done = 0;
  while (done < data_.size()) {
    // Pieces of 4 from 10 bytes go out as 4, 4 and 2, unless a write is cut short.
    const ssize_t n = ::write(write_, data_.data() + done,
                              std::min(piece, data_.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(write_);
}

}  // namespace zorv::test
