/*
 * Gives a command run's failure to the C caller and any kind of input a file name. A failing
 * command prints on the in-memory error stream; trouble() reads that text back and pairs it with
 * failure_, whose address streams() hands to the command. NamedInput passes a path through and
 * reaches descriptors and copied bytes under /proc/self/fd.
 */
#include "api/run.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <vector>

namespace zorv::api {

CommandRun::CommandRun(const char* program) : program_(program) {
  // stream() dereferences a pointer that stays null when open_memstream fails, so the run ends
  // here, before a command can print.
  if (!out_.ok() || !err_.ok()) throw std::bad_alloc();
}

// The line goes to err_ first, because trouble() builds its message from that stream.
zorv_status CommandRun::cannotOpen(const zorv_input& input,
                                   const Error& failure, zorv_error** error) {
  (void)troubleLine(streams(), "cannot open", input.name.c_str(), failure);
  return trouble(error);
}

zorv_status CommandRun::trouble(zorv_error** error, const TextStream& report) {
  std::string message = messageOf(err_.text(), program_);
  if (message.empty()) {
    // Nothing printed: the report could not be written.
    const Status& lost = report.error();
    message = "cannot write the report";
    if (lost) message += ": " + lost->reason();
    // Without a stream error, failure_ keeps what it held before.
    if (lost) failure_ = *lost;
  }
  return troubleOf(source_, message, failure_, error);
}

namespace {

// Writes all of `data` to `fd`.
Status writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t wrote = ::write(fd, data, size);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return Error::fromErrno("write");
    }
    // A write may take only part: if 4 of 10 bytes go, 6 remain.
    data += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
  return {};
}

}  // namespace

Status NamedInput::open(const zorv_input& input) {
  switch (input.kind) {
    case zorv_input::Kind::Path:
      path_ = input.path;
      return {};
    case zorv_input::Kind::Fd:
      path_ = "/proc/self/fd/" + std::to_string(input.fd);
      return {};
    case zorv_input::Kind::Memory:
    case zorv_input::Kind::Reader:
      break;
  }
  copy_ = Descriptor(::memfd_create("zorv-input", MFD_CLOEXEC));
  if (!copy_) return Error::fromErrno("open");
  if (input.kind == zorv_input::Kind::Memory) {
    if (Status failed = writeAll(
            copy_.get(), static_cast<const char*>(input.data), input.size)) {
      return failed;
    }
  } else {
    std::vector<char> buffer(1 << 16);
    std::uint64_t offset = 0;
    for (;;) {
      // Cleared so that an errno left by an earlier call is not blamed on the callback; if it sets
      // none, EIO is reported.
      errno = 0;
      const long long got =
          input.read(input.user, buffer.data(), buffer.size());
      // A count above the buffer's 65536 bytes would make writeAll read past its end.
      if (got < 0 || got > static_cast<long long>(buffer.size())) {
        return Error::system("read", errno != 0 ? errno : EIO, offset);
      }
      if (got == 0) break;
      if (Status failed = writeAll(copy_.get(), buffer.data(),
                                   static_cast<std::size_t>(got))) {
        return failed;
      }
      offset += static_cast<std::uint64_t>(got);
    }
  }
  // The name works only while copy_ is open, so this object must outlive its use.
  path_ = "/proc/self/fd/" + std::to_string(copy_.get());
  return {};
}

}  // namespace zorv::api
