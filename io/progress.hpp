// The progress line of a long run: bytes done, of how many when known, the
// rate and the time left, on one line of a terminal that is rewritten a few
// times a second and erased at the end. Shown only once a run has lasted a
// second, so that short runs look exactly as they would without it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zorv {

// Told how far a run over its input has come. The modes take one and call
// it as they read; without one they do no more than before.
class ProgressObserver {
 public:
  virtual ~ProgressObserver() = default;
  // The bytes this pass will read, once known (a regular file's size
  // before its first byte); told again when that changes.
  virtual void total(std::uint64_t bytes) = 0;
  // `bytes` more of the input have been read.
  virtual void advance(std::uint64_t bytes) = 0;
  // What is read from here on is another pass (a check, then a copy of
  // what it checked): the bytes done go on adding up, and the total is
  // unknown until this pass tells its own, which counts on top of the
  // bytes done so far. A run that reads in passes calls it before each.
  virtual void nextPass() = 0;
  // A step that reads nothing and may take seconds (a key derived from its
  // passphrase) has begun: `what` says which, at once, until the step ends
  // (an empty `what`) or the progress line is shown. Without a line of its
  // own, an observer need not say anything.
  virtual void step(const std::string& what) { (void)what; }
};

// "  12.0 MiB of 1.00 GiB, 512 MiB/s, 2 s left" without a line end; "of"
// and "left" only when `total` is known (not 0), "left" once a rate is.
std::string progressText(std::uint64_t done, std::uint64_t total,
                         double seconds);

// How the progress is written. On a terminal, one line rewritten in place
// (carriage returns and the escape that clears the line's end). On
// anything else (a log file, a pipe), plain lines without control codes,
// few enough for a log: the line as it stands each time the pass has read
// another tenth of its input, or, its size unknown, twice the bytes of the
// last line (at most 11, or 64, lines a pass), and each step's words once.
enum class ProgressForm { Terminal, Lines };

// Writes the progress line to `fd`: not in the first second, then on a
// terminal at most every quarter of a second, erased by finish() (and by
// the destructor); as plain lines elsewhere (see ProgressForm). What it
// writes goes to `fd` only; a failed write is ignored, as the line is a
// courtesy and the run's own output is elsewhere.
class TerminalProgress : public ProgressObserver {
 public:
  using Clock = std::function<double()>;  // seconds from any fixed point
  explicit TerminalProgress(int fd, Clock clock = {},
                            ProgressForm form = ProgressForm::Terminal);
  TerminalProgress(const TerminalProgress&) = delete;
  TerminalProgress& operator=(const TerminalProgress&) = delete;
  ~TerminalProgress() override;

  void total(std::uint64_t bytes) override { total_ = passStart_ + bytes; }
  void advance(std::uint64_t bytes) override;
  // Before the first byte, it starts the clock again: the time a run spent
  // before reading (a passphrase asked for) is not taken for slow reading.
  void nextPass() override;
  // Shows `what` in place of the line at once; an empty `what` erases it.
  // As plain lines, `what` is a line of its own.
  void step(const std::string& what) override;
  // Erases the line if it was shown; before anything else goes to the
  // terminal (a message, a report), so that none of it is mixed in. Plain
  // lines are never erased.
  void finish();

 private:
  void show(double now);
  // As plain lines: whether the bytes done call for the next line.
  bool lineDue();

  int fd_;
  Clock clock_;
  ProgressForm form_;
  double started_;
  double shownAt_ = -1;
  std::uint64_t done_ = 0;
  std::uint64_t total_ = 0;
  std::uint64_t passStart_ = 0;  // done_ when the current pass began
  bool visible_ = false;
  // The pass's last plain line: its tenth of the input, its bytes.
  int lineTenth_ = -1;
  std::uint64_t lineBytes_ = 0;
};

// A progress line on standard error when it is a terminal; when `force`d,
// plain lines on a standard error that is none; else none.
std::unique_ptr<TerminalProgress> progressOnStandardError(bool force);

}  // namespace zorv
