// The progress line: its text, and when it is written and erased, with a
// clock the test moves on.
#include "io/progress.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "test_support.hpp"

namespace zorv {
namespace {

TEST(Progress, TextSaysDoneOfTotalRateAndTimeLeft) {
  struct Case {
    std::uint64_t done, total;
    double seconds;
    const char* text;
  };
  const Case cases[] = {
      {0, 0, 0, "0 B"},
      {999, 0, 0, "999 B"},
      {12ULL << 20, 1ULL << 30, 0.5,
       "12.0 MiB of 1.00 GiB, 24.0 MiB/s, 43 s left"},
      {512ULL << 20, 1ULL << 30, 1, "512 MiB of 1.00 GiB, 512 MiB/s, 1 s left"},
      {1ULL << 20, 0, 2, "1.00 MiB, 512 KiB/s"},  // a pipe: no total
      {1ULL << 20, 1ULL << 30, 1,
       "1.00 MiB of 1.00 GiB, 1.00 MiB/s, 17 min 3 s left"},
      {1ULL << 20, 100ULL << 30, 1,
       "1.00 MiB of 100 GiB, 1.00 MiB/s, 28 h 26 min left"},
      {1ULL << 30, 1ULL << 30, 2, "1.00 GiB of 1.00 GiB, 512 MiB/s"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(progressText(c.done, c.total, c.seconds), c.text);
  }
}

// What a progress line writes to a file standing for the terminal while
// `run` drives it, with a clock that `run` moves on; the line goes away
// with the end of `run`.
std::string lineWritten(
    const std::function<void(TerminalProgress&, double& now)>& run) {
  test::TempDir dir;
  const std::string path = dir.path() + "/tty";
  const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
  EXPECT_GE(fd, 0);
  double now = 0;
  {
    TerminalProgress progress(fd, [&] { return now; });
    run(progress, now);
  }
  ::close(fd);
  return test::readFile(path);
}

TEST(Progress, ShownAfterASecondAtMostFourTimesASecondAndErased) {
  EXPECT_EQ(lineWritten([](TerminalProgress& progress, double& now) {
              progress.total(4000);
              now = 0.5;
              progress.advance(1000);  // too early
              now = 1.0;
              progress.advance(1000);  // shown
              now = 1.1;
              progress.advance(1000);  // too soon after
              now = 1.5;
              progress.advance(1000);  // shown
            }),                        // erased
            "\r1.95 KiB of 3.91 KiB, 1.95 KiB/s, 1 s left\033[K"
            "\r3.91 KiB of 3.91 KiB, 2.60 KiB/s\033[K"
            "\r\033[K");
  // A run that ends within the second writes nothing at all.
  EXPECT_EQ(lineWritten([](TerminalProgress& progress, double& /*now*/) {
              progress.advance(1 << 30);
              progress.finish();
            }),
            "");
}

// A run that reads in passes (a check, then a copy of what it checked)
// shows one line: the bytes add up, each pass's total counts on top of what
// came before, and the clock starts with the first pass, not before.
TEST(Progress, PassesAddUpOnOneLine) {
  EXPECT_EQ(lineWritten([](TerminalProgress& progress, double& now) {
              now = 10;  // a passphrase typed before anything is read
              progress.nextPass();
              progress.total(2048);
              now = 11;
              progress.advance(2048);  // the check: the whole file
              progress.nextPass();     // the copy: its size not told yet
              now = 12;
              progress.advance(1024);
              progress.total(2048);  // told late: on top of the first pass
              now = 13;
              progress.advance(1024);
            }),
            "\r2.00 KiB of 2.00 KiB, 2.00 KiB/s\033[K"
            "\r3.00 KiB, 1.50 KiB/s\033[K"
            "\r4.00 KiB of 4.00 KiB, 1.33 KiB/s\033[K"
            "\r\033[K");
}

}  // namespace
}  // namespace zorv
