#include "api/input_source.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "io/descriptor.hpp"

namespace zorv::api {

namespace {

constexpr std::size_t kFeedPiece = 1 << 20;

// Sends all of `data` to `fd`; false when the reading end went away.
bool sendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

}  // namespace

InputSource::~InputSource() {
  if (fd_ >= 0) ::close(fd_);
  if (feeder_.joinable()) feeder_.join();
}

Status InputSource::open(const zorv_input& input) {
  switch (input.kind) {
    case zorv_input::Kind::Path: {
      Result<Descriptor> opened = openForReading(input.path.c_str());
      if (!opened) return opened.error();
      fd_ = opened.value().release();
      return {};
    }
    case zorv_input::Kind::Fd:
      fd_ = ::fcntl(input.fd, F_DUPFD_CLOEXEC, 0);
      if (fd_ < 0) return Error::fromErrno("open");
      return {};
    case zorv_input::Kind::Memory:
    case zorv_input::Kind::Reader:
      break;
  }
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    return Error::fromErrno("open");
  }
  fd_ = ends[0];
  feedEnd_ = ends[1];
  // A byte waits unread at the feeding end: closed with it there, the end
  // makes the next read of the other end fail (ECONNRESET), the way a read
  // callback's failure reaches the command.
  if (::send(fd_, "", 1, MSG_NOSIGNAL) != 1) {
    const Error failed = Error::fromErrno("open");
    ::close(feedEnd_);
    return failed;
  }
  feeder_ = std::thread([this, &input, end = feedEnd_] { feed(input, end); });
  return {};
}

void InputSource::feed(const zorv_input& input, int end) {
  if (input.kind == zorv_input::Kind::Memory) {
    const char* data = static_cast<const char*>(input.data);
    for (std::size_t at = 0; at < input.size; at += kFeedPiece) {
      if (!sendAll(end, data + at, std::min(kFeedPiece, input.size - at))) {
        break;  // the command is done with its input
      }
    }
  } else {
    std::vector<char> buffer(kFeedPiece);
    for (;;) {
      errno = 0;
      const long long got = input.read(input.user, buffer.data(), kFeedPiece);
      if (got < 0 || got > static_cast<long long>(kFeedPiece)) {
        readerErrno_ = errno != 0 ? errno : EIO;
        ::close(end);  // the waiting byte makes the command's read fail
        return;
      }
      if (got == 0 ||
          !sendAll(end, buffer.data(), static_cast<std::size_t>(got))) {
        break;
      }
    }
  }
  // The end of the input: the waiting byte taken, the close is an end of
  // file to the command.
  ::shutdown(end, SHUT_WR);
  char waiting = 0;
  (void)::recv(end, &waiting, 1, MSG_DONTWAIT);
  ::close(end);
}

void InputSource::stop() {
  if (stopped_.exchange(true)) return;
  // A descriptor open for writing only: every read of it fails (EBADF).
  const int failing = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (failing >= 0) {
    (void)::dup2(failing, fd_);
    ::close(failing);
  }
}

int InputSource::readerFailure() {
  if (feeder_.joinable()) {
    // The command is done with the input: a feeder still sending stops.
    (void)::shutdown(fd_, SHUT_RDWR);
    feeder_.join();
  }
  return readerErrno_;
}

void CallbackProgress::advance(std::uint64_t bytes) {
  done_ += bytes;
  if (progress_.call == nullptr || source_.stopped()) return;
  if (progress_.call(progress_.user, done_, total_) != 0) source_.stop();
}

zorv_status troubleOf(InputSource& source, const std::string& message,
                      const Error& failure, zorv_error** error) {
  if (source.stopped()) return fail(error, ZORV_E_CANCELLED, "cancelled");
  const int readerErrno = source.readerFailure();
  if (readerErrno != 0 && failure.error == ECONNRESET) {
    std::string text = message;
    const std::string reset = std::strerror(ECONNRESET);
    if (const auto at = text.rfind(reset); at != std::string::npos) {
      text.replace(at, reset.size(), std::strerror(readerErrno));
    }
    Error cause = failure;
    cause.error = readerErrno;
    return fail(error, ZORV_TROUBLE, text, &cause);
  }
  return fail(error, ZORV_TROUBLE, message, &failure);
}

}  // namespace zorv::api
