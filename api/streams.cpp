/*
 * Puts stdio streams over memory, a caller's callback or a named file, so that commands print on
 * all of them alike. Failures to open are kept in the object for the caller to check before using
 * its stream. Write failures surface at close(), which copyToOutput() relies on.
 */
#include "api/streams.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "api/handles.hpp"
#include "io/read.hpp"

namespace zorv::api {

MemoryText::MemoryText() {
  // The library keeps both addresses and updates them on flush and close, so the object must stay
  // in place.
  file_ = open_memstream(&buffer_, &size_);
  if (file_ != nullptr) stream_ = std::make_unique<TextStream>(file_);
}

MemoryText::~MemoryText() {
  // Closing still touches buffer_, so it is freed only afterwards.
  if (file_ != nullptr) (void)std::fclose(file_);
  std::free(buffer_);
}

std::string MemoryText::text() {
  // buffer_ and size_ are current only after a flush.
  if (file_ == nullptr || std::fflush(file_) != 0) throw std::bad_alloc();
  return {buffer_, size_};
}

namespace {

ssize_t writeToCallback(void* cookie, const char* data, std::size_t size) {
  const auto* output = static_cast<const zorv_output*>(cookie);
  errno = 0;
  if (output->write(output->user, data, size) != 0) {
    if (errno == 0) errno = EIO;
    return -1;
  }
  return static_cast<ssize_t>(size);
}

}  // namespace

OutputStream::OutputStream(const zorv_output& output) {
  if (output.write != nullptr) {
    cookie_io_functions_t calls{};
    calls.write = writeToCallback;
    // The cookie is the caller's own zorv_output, which must outlive this stream.
    file = fopencookie(const_cast<zorv_output*>(&output), "w", calls);
    if (file == nullptr) failure = Error::fromErrno("open");
  } else {
    file = std::fopen(output.path.c_str(), "we");
    if (file == nullptr) failure = Error::fromErrno("open");
  }
  if (file != nullptr) stream = std::make_unique<TextStream>(file);
}

OutputStream::~OutputStream() {
  if (file != nullptr) (void)std::fclose(file);
}

Status OutputStream::close() {
  Status failed = stream->flush();
  // The file is closed even after a failed flush, whose error is kept as the earlier one.
  if (std::fclose(file) != 0 && !failed) failed = Error::fromErrno("close");
  // Keeps the destructor from closing it twice.
  file = nullptr;
  return failed;
}

Status copyToOutput(int fd, const zorv_output& output) {
  OutputStream out(output);
  if (out.file == nullptr) return out.failure;
  std::vector<std::uint8_t> buffer(1 << 16);
  std::uint64_t offset = 0;
  for (;;) {
    const Result<std::size_t> got = readAt(fd, buffer, offset);
    if (!got) return got.error();
    if (got.value() == 0) break;
    out.stream->bytes(buffer.data(), got.value());
    // Leaves the failure for close() to return.
    if (!out.stream->ok()) break;
    offset += got.value();
  }
  return out.close();
}

// For example, "zorv-checkimage: cannot open x" and a line end become "cannot open x"; line ends
// further in stay.
std::string messageOf(std::string printed, const char* program) {
  const std::string prefix = std::string(program) + ": ";
  if (printed.compare(0, prefix.size(), prefix) == 0) {
    printed.erase(0, prefix.size());
  }
  if (!printed.empty() && printed.back() == '\n') printed.pop_back();
  return printed;
}

}  // namespace zorv::api
