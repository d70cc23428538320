#include "io/text_stream.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>

namespace zorv {

void TextStream::check(bool ok, const char* operation) {
  if (!ok && !error_) error_ = Error::fromErrno(operation);
}

void TextStream::print(const char* format, ...) {
  if (beforeWrite_) beforeWrite_();
  std::va_list args;
  va_start(args, format);
  const int written = std::vfprintf(file_, format, args);
  va_end(args);
  check(written >= 0, "write");
}

void TextStream::line(std::string_view text) {
  put(text);
  check(std::fputc('\n', file_) != EOF, "write");
}

void TextStream::put(std::string_view text) { bytes(text.data(), text.size()); }

void TextStream::bytes(const void* data, std::size_t size) {
  if (size == 0) return;
  if (beforeWrite_) beforeWrite_();
  check(std::fwrite(data, 1, size, file_) == size, "write");
}

Status TextStream::flush() {
  check(std::fflush(file_) == 0, "write");
  // A failure the stream met without telling its caller (errno lost).
  if (!error_ && std::ferror(file_) != 0) error_ = Error::system("write", EIO);
  return error_;
}

void guardStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int held = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (held >= 0 && held != fd) {
      // Lower descriptors are open, so this one went elsewhere: give up
      // quietly rather than leave a stray descriptor.
      close(held);
    }
  }
}

Status closeStandardOutput(TextStream& out) {
  Status status = out.flush();
  const bool closed = std::fclose(out.file()) == 0;
  if (!status && !closed) status = Error::fromErrno("close");
  return status;
}

}  // namespace zorv
