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
    const std::function<void(TerminalProgress&, double& now)>& run,
    ProgressForm form = ProgressForm::Terminal) {
  test::TempDir dir;
  const std::string path = dir.path() + "/tty";
  const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
  EXPECT_GE(fd, 0);
  double now = 0;
  {
    TerminalProgress progress(
        fd, [&] { return now; }, form);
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

// Elsewhere than on a terminal: plain lines, none in the first second,
// then one each time the pass has read another tenth of its input, or,
// its size unknown, twice the bytes of the last line; a step's words once;
// nothing erased.
TEST(Progress, ElsewhereThanOnATerminalPlainLinesFewEnoughForALog) {
  EXPECT_EQ(lineWritten(
                [](TerminalProgress& progress, double& now) {
                  progress.total(10000);
                  now = 0.5;
                  progress.advance(1000);  // too early
                  for (int i = 0; i < 90; ++i) {
                    now += 0.1;
                    progress.advance(100);  // a line at each tenth only
                  }
                  progress.finish();  // nothing to erase
                },
                ProgressForm::Lines),
            "1.56 KiB of 9.77 KiB, 1.42 KiB/s, 6 s left\n"
            "1.95 KiB of 9.77 KiB, 1.30 KiB/s, 7 s left\n"
            "2.93 KiB of 9.77 KiB, 1.17 KiB/s, 6 s left\n"
            "3.91 KiB of 9.77 KiB, 1.12 KiB/s, 6 s left\n"
            "4.88 KiB of 9.77 KiB, 1.09 KiB/s, 5 s left\n"
            "5.86 KiB of 9.77 KiB, 1.07 KiB/s, 4 s left\n"
            "6.84 KiB of 9.77 KiB, 1.05 KiB/s, 3 s left\n"
            "7.81 KiB of 9.77 KiB, 1.04 KiB/s, 2 s left\n"
            "8.79 KiB of 9.77 KiB, 1.03 KiB/s, 1 s left\n"
            "9.77 KiB of 9.77 KiB, 1.03 KiB/s\n");
  // A pipe: no total, a line whenever the bytes have doubled; a step's
  // words; a second pass starts its own count.
  EXPECT_EQ(lineWritten(
                [](TerminalProgress& progress, double& now) {
                  now = 2;
                  for (int i = 0; i < 10; ++i) progress.advance(1024);
                  progress.step("deriving a key");
                  progress.step({});
                  progress.nextPass();
                  progress.advance(1024);
                },
                ProgressForm::Lines),
            "1.00 KiB, 512 B/s\n2.00 KiB, 1.00 KiB/s\n4.00 KiB, 2.00 KiB/s\n"
            "8.00 KiB, 4.00 KiB/s\nderiving a key\n11.0 KiB, 5.50 KiB/s\n");
}

}  // namespace
}  // namespace zorv
