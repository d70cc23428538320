/*
 * Builds the byte strings, files and streams that tests work on, and collects output for
 * comparison. Images are assembled in memory: imageOf makes a sealed one, withU32 and resealHeader
 * alter it, and writeFile or feedFifo can hand the bytes on. The scripted callbacks all work on
 * one StreamScript, reached through the cookie of a stdio stream and owned by the caller. File
 * helpers throw on failure, while the FIFO helpers return quietly or leave a marker in the text,
 * and expectGolden records a test failure.
 */
#include "test_support.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace zorv::test {

TempDir::TempDir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "zorv-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs the string's own writable buffer; `pattern`
  // holds the real name only after it succeeds.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload reports failure without throwing, which a destructor must not do; a
  // directory that cannot be removed is left behind.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

namespace {

// errno must still hold the failed call's error on entry.
[[noreturn]] void throwSystemError(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

std::string readFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) throwSystemError("cannot open " + path);
  std::string bytes;
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      // close may set errno itself, so the read's error is kept across it.
      const int error = errno;
      close(fd);
      errno = error;
      throwSystemError("cannot read " + path);
    }
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  close(fd);
  return bytes;
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // Stream errors stick, so this one test covers a failed open, write or close; it comes after
  // close because that flushes the last buffered bytes.
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool fileExists(const std::string& path) {
  return access(path.c_str(), F_OK) == 0;
}

void feedFifo(const std::string& path, const std::string& bytes) {
  // Opening a FIFO for writing waits until a reader opens it, so this belongs in a thread or
  // callback that runs beside the reader.
  const int fd = open(path.c_str(), O_WRONLY);
  if (fd < 0) return;
  // A reader that stops early (a run that fails before it reads) must not
  // end the test process: SIGPIPE is held back while this thread writes,
  // and one it raised is taken off again.
  sigset_t pipeSignal;
  sigset_t before;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
  std::size_t done = 0;
  bool brokenPipe = false;
  while (done < bytes.size()) {
    // A write may take only part of the bytes; `done` marks where the next one resumes.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EPIPE) brokenPipe = true;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  close(fd);
  if (brokenPipe) {
    // A zero timeout makes sigtimedwait poll, not wait. The pending signal must be consumed before
    // the old mask returns, or it would be delivered at that moment.
    const timespec now{};
    while (sigtimedwait(&pipeSignal, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

std::string drainFifo(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return "<open failed>";
  std::string bytes;
  char chunk[4096];
  ssize_t n;
  // read returns 0 only once every writer has closed the FIFO, so this loop lasts as long as the
  // producer does.
  while ((n = ::read(fd, chunk, sizeof chunk)) != 0) {
    if (n < 0) {
      if (errno == EINTR) continue;
      // The bytes read before the error stay in front of the marker.
      bytes += "<read failed>";
      break;
    }
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  close(fd);
  return bytes;
}

std::uint32_t beAt(const std::string& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    // The cast to an unsigned byte stops sign extension from spoiling the upper bits. Bytes 00 00
    // 01 02 give 0x102, that is 258; at() throws when fewer than four bytes remain.
    value = (value << 8) | static_cast<std::uint8_t>(bytes.at(offset + i));
  }
  return value;
}

void putBe(std::string& bytes, std::size_t offset, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) {
    // Shifts run 24, 16, 8, 0, and the cast keeps the low byte: 258 is stored as 00 00 01 02. The
    // string never grows; an offset past its end throws.
    bytes.at(offset + i) = static_cast<char>(value >> (24 - 8 * i));
  }
}

std::string headerBytes(const ImageHeader& header) {
  return std::string(reinterpret_cast<const char*>(header.data()),
                     ImageHeader::size());
}

ImageHeader headerFromBytes(const std::string& bytes) {
  if (bytes.size() < ImageHeader::size()) {
    throw std::invalid_argument("fewer bytes than a header");
  }
  ImageHeader header;
  std::memcpy(header.data(), bytes.data(), ImageHeader::size());
  return header;
}

// Takes `bytes` by value, so the caller's image stays intact. The four bytes at `at` must exist,
// as the index is unchecked.
std::string withU32(std::string bytes, std::size_t at, std::uint32_t value,
                    std::size_t fixHeaderAt) {
  for (int i = 0; i < 4; ++i) {
    bytes[at + i] = static_cast<char>(value >> (24 - 8 * i));
  }
  // Resealing follows the patch so that the checksum is taken over the new value.
  if (fixHeaderAt != std::string::npos) resealHeader(bytes, fixHeaderAt);
  return bytes;
}

void resealHeader(std::string& bytes, std::size_t at) {
  ImageHeader header;
  // A whole header must lie at `at`; memcpy does not check the length.
  std::memcpy(header.data(), bytes.data() + at, IMAGE_HEADER_SIZE);
  header.updateHeaderChecksum();
  bytes.replace(at, IMAGE_HEADER_SIZE, headerBytes(header));
}

std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no specified order; sorting makes the result comparable with a fixed
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

std::string imageOf(const std::string& contents, std::uint32_t type) {
  ImageHeader header;
  header.setHeaderId(IMAGE_HEADER_ID);
  header.set(U32Field::HeaderLength, IMAGE_HEADER_SIZE);
  header.set(U32Field::ContentsType, type);
  const auto length = static_cast<std::uint32_t>(contents.size());
  // The length passes through a signed 32-bit value, so contents must stay below 2 GiB.
  const std::uint32_t sum =
      imageChecksum32(contents.data(), static_cast<std::int32_t>(length));
  header.set(U32Field::ContentsLength, length);
  header.set(U32Field::ContentsFinalLength, length);
  header.set(U32Field::ContentsChecksum32, sum);
  header.set(U32Field::ContentsFinalChecksum32, sum);
  // Must follow every set call above, or the stored checksum would not match the finished header.
  header.updateHeaderChecksum();
  return headerBytes(header) + contents;
}

std::string fromHex(const std::string& hex) {
  std::string bytes;
  std::string digits;
  for (const char c : hex) {
    if (c == ' ' || c == '\n') continue;
    digits += c;
    // Digits pair up across blanks, so "4 1" still gives the one byte 0x41.
    if (digits.size() == 2) {
      bytes += static_cast<char>(std::stoi(digits, nullptr, 16));
      digits.clear();
    }
  }
  if (!digits.empty()) throw std::invalid_argument("odd hex digit: " + hex);
  return bytes;
}

namespace {

std::string goldenPath(const std::string& name) {
  return std::string(ZORV_SOURCE_DIR) + "/tests/golden/" + name;
}

bool updatingGolden() {
  const char* update = std::getenv("ZORV_UPDATE_GOLDEN");
  return update != nullptr && std::string(update) == "1";
}

}  // namespace

void expectGolden(const std::string& name, const std::string& actual) {
  const std::string path = goldenPath(name);
  if (updatingGolden()) {
    // An unchanged file is not written again and keeps its modification time.
    if (!fileExists(path) || readFile(path) != actual) {
      writeFile(path, actual);
      // A note for the one who asked for the rewrite; nothing depends on it.
      (void)std::fprintf(stderr, "golden file %s rewritten\n", path.c_str());
    }
    return;
  }
  if (!fileExists(path)) {
    // Non-fatal: the test goes on after a missing file, as it does after a mismatch below.
    ADD_FAILURE() << "no golden file " << path
                  << " (ZORV_UPDATE_GOLDEN=1 writes it)";
    return;
  }
  EXPECT_EQ(actual, readFile(path))
      << "differs from " << path << " (ZORV_UPDATE_GOLDEN=1 rewrites it)";
}

std::string golden(const std::string& name) {
  return readFile(goldenPath(name));
}

namespace {

ssize_t scriptedRead(void* cookie, char* buffer, std::size_t size) {
  auto& s = *static_cast<StreamScript*>(cookie);
  // Counting before comparing makes the first call number 1, so 0 matches none. A failed call
  // counts too and leaves the position alone; the next call works again.
  if (++s.reads == s.failReadAt) {
    errno = EIO;
    return -1;
  }
  if (s.position >= s.data.size()) return 0;
  // With 25 bytes of data, a readChunk of 10 and a large buffer, successive calls return 10, 10
  // and 5, then 0 for the end.
  const std::size_t n =
      std::min({size, s.readChunk, s.data.size() - s.position});
  // Bytes, not a C string: nothing to terminate.
  // NOLINTNEXTLINE(bugprone-not-null-terminated-result)
  std::memcpy(buffer, s.data.data() + s.position, n);
  s.position += n;
  return static_cast<ssize_t>(n);
}

ssize_t scriptedWrite(void* cookie, const char* buffer, std::size_t size) {
  auto& s = *static_cast<StreamScript*>(cookie);
  if (++s.writes == s.failWriteAt) {
    errno = ENOSPC;
    return 0;  // a cookie write reports failure as 0 bytes written
  }
  // Grows the data only as needed: 4 bytes written at position 8 of 10 make 12. A gap left by a
  // seek past the end is filled with zero bytes.
  if (s.data.size() < s.position + size) s.data.resize(s.position + size);
  std::memcpy(s.data.data() + s.position, buffer, size);
  s.position += size;
  s.writeEnds.push_back(s.position);
  return static_cast<ssize_t>(size);
}

int scriptedSeek(void* cookie, off64_t* offset, int whence) {
  auto& s = *static_cast<StreamScript*>(cookie);
  ++s.seeks;
  if (s.failSeekAt == -1 || s.seeks == s.failSeekAt) {
    errno = ESPIPE;
    return -1;
  }
  const off64_t base = whence == SEEK_SET ? 0
                       : whence == SEEK_CUR
                           ? static_cast<off64_t>(s.position)
                           : static_cast<off64_t>(s.data.size());
  // Only a target before the start is refused. With 100 bytes of data, SEEK_END and -20 lead to
  // 80; a target past the end is accepted, and reads there return 0.
  if (base + *offset < 0) {
    errno = EINVAL;
    return -1;
  }
  s.position = static_cast<std::size_t>(base + *offset);
  *offset = static_cast<off64_t>(s.position);
  return 0;
}

int scriptedClose(void* cookie) {
  return static_cast<StreamScript*>(cookie)->failClose ? -1 : 0;
}

}  // namespace

std::FILE* openScripted(StreamScript& script, const char* mode, bool buffered) {
  const cookie_io_functions_t functions = {scriptedRead, scriptedWrite,
                                           scriptedSeek, scriptedClose};
  std::FILE* file = fopencookie(&script, mode, functions);
  if (file == nullptr) throw std::runtime_error("fopencookie failed");
  // setvbuf has to come before any other operation on the stream.
  if (!buffered && std::setvbuf(file, nullptr, _IONBF, 0) != 0) {
    (void)std::fclose(file);
    throw std::runtime_error("setvbuf failed");
  }
  return file;
}

std::string captureText(const std::function<void(TextStream&)>& fn) {
  std::FILE* capture = std::tmpfile();
  if (capture == nullptr) throw std::runtime_error("tmpfile failed");
  {
    TextStream stream(capture);
    fn(stream);
    // Flushed while the stream still exists, so that a write error is seen here and all text is in
    // the file before it is read back.
    if (stream.flush()) throw std::runtime_error("capture write failed");
  }
  std::string text;
  // Besides rewinding, the seek is required between writing and reading on the same FILE.
  if (std::fseek(capture, 0, SEEK_SET) != 0) {
    (void)std::fclose(capture);
    throw std::runtime_error("capture seek failed");
  }
  char chunk[4096];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, capture)) > 0) {
    text.append(chunk, n);
  }
  // fread returns 0 at the end and on error alike; ferror tells them apart and must be asked
  // before fclose ends the stream.
  const bool readFailed = std::ferror(capture) != 0;
  (void)std::fclose(capture);
  if (readFailed) throw std::runtime_error("capture read failed");
  return text;
}

std::uint64_t ProgressRecord::Pass::bytes() const {
  std::uint64_t sum = 0;
  for (const std::uint64_t piece : pieces) sum += piece;
  return sum;
}

// Sums over all passes: pieces 3 and 4 in one pass and 5 in the next give 12. A pass without
// pieces adds 0.
std::uint64_t ProgressRecord::bytes() const {
  std::uint64_t sum = 0;
  for (const Pass& pass : passes) sum += pass.bytes();
  return sum;
}

}  // namespace zorv::test
