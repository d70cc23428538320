// Helpers shared by the unit and end-to-end tests: temporary directories,
// whole-file I/O, stdio streams whose reads, writes and seeks fail on
// demand, and a runner for the built tool. Every system call they depend
// on is checked: a failure throws (or, in a started child, ends it with
// status 127) rather than pass for a result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "image/image_header.hpp"
#include "io/progress.hpp"
#include "io/text_stream.hpp"

namespace zorv::test {

// A fresh directory, removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const {
    return path_ + "/" + name;
  }

 private:
  std::string path_;
};

// The whole file; throws when it cannot be opened or read.
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
bool fileExists(const std::string& path);
// Reads the FIFO at `path` to its end, as another process would;
// "<open failed>" when it cannot be opened.
std::string drainFifo(const std::string& path);
// Writes `bytes` into the FIFO at `path` and closes it, as a producer
// process would; stops quietly when the FIFO cannot be opened or written
// (a reader gone early included).
void feedFifo(const std::string& path, const std::string& bytes);

// Big-endian u32 at `offset` of `bytes`, read independently of ImageHeader.
std::uint32_t beAt(const std::string& bytes, std::size_t offset);
// Stores `value` big-endian at `offset` of `bytes`.
void putBe(std::string& bytes, std::size_t offset, std::uint32_t value);
// The bytes of a header as a string, and a header from the first 256 of
// `bytes`.
std::string headerBytes(const ImageHeader& header);
ImageHeader headerFromBytes(const std::string& bytes);
// `bytes` with the big-endian u32 at `at` set to `value`; with
// `fixHeaderAt`, the checksum of the header there is taken again, so that
// only the intended check fails.
std::string withU32(std::string bytes, std::size_t at, std::uint32_t value,
                    std::size_t fixHeaderAt = std::string::npos);
// Takes the checksum of the header at `at` in `bytes` again.
void resealHeader(std::string& bytes, std::size_t at);
// The names in the directory `dir`, sorted.
std::vector<std::string> namesIn(const std::string& dir);
// An image as create mode makes it without options: header and contents.
std::string imageOf(const std::string& contents, std::uint32_t type);
// Bytes from a hexadecimal text; blanks are ignored, an odd digit throws.
std::string fromHex(const std::string& hex);

// Golden files: long expected texts kept in tests/golden/ of the source
// tree and compared byte for byte. expectGolden compares `actual` with the
// file `name` there. With ZORV_UPDATE_GOLDEN=1 in the environment, it
// writes `actual` to the file instead and passes, so that after a wanted
// change of a text
//   ZORV_UPDATE_GOLDEN=1 ctest --test-dir build -LE long
// rewrites the files, for git diff to show and a commit to keep.
void expectGolden(const std::string& name, const std::string& actual);
// The bytes of golden file `name`; throws when it cannot be read.
std::string golden(const std::string& name);

// A scripted stdio stream. Reads serve `data` from the current position,
// at most `readChunk` bytes per call; writes store into `data` at the
// current position. Calls are counted from 1; the call numbered in a
// `fail*At` field fails (0: none fails).
struct StreamScript {
  std::string data;
  std::size_t readChunk = static_cast<std::size_t>(-1);
  int failReadAt = 0;
  int failWriteAt = 0;
  int failSeekAt = 0;  // 0 none, -1 every seek fails
  bool failClose = false;
  int reads = 0, writes = 0, seeks = 0;
  std::size_t position = 0;
  std::vector<std::size_t> writeEnds;  // the position after each write
};

// Opens a stream over `script` (which must outlive it). Unbuffered unless
// `buffered`, so each fwrite reaches the script as one call.
std::FILE* openScripted(StreamScript& script, const char* mode,
                        bool buffered = false);

// A progress observer that keeps what it is told: each pass's total (0
// until told) and the pieces advanced.
struct ProgressRecord : ProgressObserver {
  struct Pass {
    std::uint64_t total = 0;
    std::vector<std::uint64_t> pieces;
    std::uint64_t bytes() const;
  };
  std::vector<Pass> passes{1};

  void total(std::uint64_t bytes) override { passes.back().total = bytes; }
  void advance(std::uint64_t bytes) override {
    passes.back().pieces.push_back(bytes);
  }
  void nextPass() override { passes.emplace_back(); }
  // The bytes advanced in every pass.
  std::uint64_t bytes() const;
};

// Runs `fn` with a text stream over a scratch file; returns what it wrote.
std::string captureText(const std::function<void(TextStream&)>& fn);

// Result of one run of the built tool.
struct ToolRun {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or -1 when killed by a signal
  int pid = -1;     // the process id the program ran under
};

// How a built program is started.
struct RunOptions {
  // Standard output goes to this file instead of being captured; with
  // `closeStdout` the program starts with descriptor 1 closed.
  std::string stdoutPath;
  bool closeStdout = false;
  // `stdoutPath` is opened as the shell's `1<>` opens it (read and write,
  // nothing emptied) or as `>>` does (appending); else it is emptied.
  enum class StdoutOpen { Truncate, InPlace, Append };
  StdoutOpen stdoutOpen = StdoutOpen::Truncate;
  // The child's RLIMIT_AS in bytes; 0 leaves it alone.
  std::uint64_t addressSpaceLimit = 0;
  // The child's RLIMIT_NOFILE (soft and hard); 0 leaves it alone.
  std::uint64_t openFileLimit = 0;
  // Variables set in the child's environment, "NAME=value" each.
  std::vector<std::string> environment;
};

// The mark in an argument of runProgram that the child replaces by its own
// process id, which the program keeps: its /proc/PID names.
inline constexpr const char* kOwnPid = "{pid}";

// Runs the tool with `args` in `cwd`, standard input closed to /dev/null.
// `whileRunning`, when given, runs in the test process while the tool runs
// (for example to feed a FIFO the tool reads).
ToolRun runTool(const std::string& cwd, const std::vector<std::string>& args,
                const std::function<void()>& whileRunning = {});

// The same for another program: a built one (under the emulator of a cross
// build, as the tool) or one of the host's.
ToolRun runProgram(const std::string& program, const std::string& cwd,
                   const std::vector<std::string>& args,
                   const std::function<void()>& whileRunning = {},
                   const RunOptions& options = {});

}  // namespace zorv::test
