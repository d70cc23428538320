/*
 * Turns byte counts into a progress report on a descriptor, either one terminal line redrawn in
 * place or separate lines for a log. advance() adds bytes and decides by the clock, and in the
 * line form by lineDue(), whether to write; nextPass() starts a new stretch of work while the byte
 * count runs on. Text written in place sets visible_, which tells finish() whether there is a line
 * to erase.
 */
#include "io/progress.hpp"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <ctime>

namespace zorv {

namespace {

constexpr double kFirstShow = 1.0;  // seconds before the line appears
constexpr double kInterval = 0.25;  // between two updates

double monotonicSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) +
         static_cast<double>(now.tv_nsec) / 1e9;
}

// 3 significant digits in binary units: "100 B", "12.0 MiB", "1.00 GiB".
std::string sizeText(double bytes) {
  static const char* const units[] = {"B",   "KiB", "MiB", "GiB",
                                      "TiB", "PiB", "EiB"};
  std::size_t unit = 0;
  // Steps up at 1000, not 1024, so that four digits are avoided: 1000 bytes become 0.9766 KiB and
  // show as "0.98 KiB".
  while (bytes >= 1000 && unit + 1 < std::size(units)) {
    bytes /= 1024;
    ++unit;
  }
  char text[32];
  if (unit == 0 || bytes >= 100) {
    (void)std::snprintf(text, sizeof text, "%.0f %s", bytes, units[unit]);
  } else if (bytes >= 10) {
    (void)std::snprintf(text, sizeof text, "%.1f %s", bytes, units[unit]);
  } else {
    (void)std::snprintf(text, sizeof text, "%.2f %s", bytes, units[unit]);
  }
  return text;
}

std::string durationText(double seconds) {
  // Rounded up, so a remaining fraction of a second shows as "1 s" and not "0 s". 3725 seconds
  // give "1 h 2 min".
  const auto whole = static_cast<std::uint64_t>(std::ceil(seconds));
  char text[48];
  if (whole < 60) {
    (void)std::snprintf(text, sizeof text, "%llu s",
                        static_cast<unsigned long long>(whole));
  } else if (whole < 3600) {
    (void)std::snprintf(text, sizeof text, "%llu min %llu s",
                        static_cast<unsigned long long>(whole / 60),
                        static_cast<unsigned long long>(whole % 60));
  } else {
    (void)std::snprintf(text, sizeof text, "%llu h %llu min",
                        static_cast<unsigned long long>(whole / 3600),
                        static_cast<unsigned long long>(whole / 60 % 60));
  }
  return text;
}

void writeWhole(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    // A failed write drops the rest of the text; progress has no way to report an error and does
    // not stop the work.
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

std::string progressText(std::uint64_t done, std::uint64_t total,
                         double seconds) {
  std::string text = sizeText(static_cast<double>(done));
  if (total != 0) text += " of " + sizeText(static_cast<double>(total));
  if (seconds > 0 && done > 0) {
    const double rate = static_cast<double>(done) / seconds;
    text += ", " + sizeText(rate) + "/s";
    if (total > done) {
      text += ", " + durationText(static_cast<double>(total - done) / rate) +
              " left";
    }
  }
  return text;
}

// started_ is read through clock_, so the class must declare clock_ before started_. An empty
// clock selects the monotonic one, which changes of the system time do not move.
TerminalProgress::TerminalProgress(int fd, Clock clock, ProgressForm form)
    : fd_(fd),
      clock_(clock ? std::move(clock) : Clock(monotonicSeconds)),
      form_(form),
      started_(clock_()) {}

TerminalProgress::~TerminalProgress() { finish(); }

void TerminalProgress::advance(std::uint64_t bytes) {
  done_ += bytes;
  const double now = clock_();
  if (now - started_ < kFirstShow) return;
  if (form_ == ProgressForm::Lines) {
    if (lineDue()) {
      writeWhole(fd_, progressText(done_, total_, now - started_) + "\n");
    }
    return;
  }
  // A negative shownAt_ means nothing was shown yet, so the first update skips the interval.
  if (shownAt_ >= 0 && now - shownAt_ < kInterval) return;
  show(now);
}

// Records the step it reports, so call it only when a line will follow. With a total of 1000, 50
// bytes give tenth 0 and a line, 90 give none, 250 give tenth 2 and a line.
bool TerminalProgress::lineDue() {
  const std::uint64_t done = done_ - passStart_;
  if (total_ > passStart_) {
    const std::uint64_t total = total_ - passStart_;
    const int tenth = done >= total
                          ? 10
                          : static_cast<int>(static_cast<double>(done) * 10 /
                                             static_cast<double>(total));
    if (tenth <= lineTenth_) return false;
    lineTenth_ = tenth;
    return true;
  }
  // Without a total, a line is due when the count has at least doubled: after 100 bytes, next at
  // 200. Halving done avoids overflow.
  if (lineBytes_ != 0 && done / 2 < lineBytes_) return false;
  lineBytes_ = done;
  return true;
}

void TerminalProgress::nextPass() {
  // Time spent before the first byte would lower the rate, so the clock restarts while nothing is
  // counted.
  if (done_ == 0) started_ = clock_();
  passStart_ = done_;
  total_ = 0;
  lineTenth_ = -1;
  lineBytes_ = 0;
}

void TerminalProgress::show(double now) {
  shownAt_ = now;
  visible_ = true;
  writeWhole(fd_,
             "\r" + progressText(done_, total_, now - started_) + "\033[K");
}

void TerminalProgress::step(const std::string& what) {
  if (what.empty()) {
    finish();
    return;
  }
  if (form_ == ProgressForm::Lines) {
    writeWhole(fd_, what + "\n");
    return;
  }
  visible_ = true;
  // The return goes back to the line's start, and the escape sequence erases what a longer earlier
  // text left behind.
  writeWhole(fd_, "\r" + what + "\033[K");
}

void TerminalProgress::finish() {
  if (!visible_) return;
  visible_ = false;
  writeWhole(fd_, "\r\033[K");
}

std::unique_ptr<TerminalProgress> progressOnStandardError(bool force) {
  const bool terminal = isatty(STDERR_FILENO) == 1;
  if (!force && !terminal) return nullptr;
  return std::make_unique<TerminalProgress>(
      STDERR_FILENO, TerminalProgress::Clock{},
      terminal ? ProgressForm::Terminal : ProgressForm::Lines);
}

}  // namespace zorv
