// Writes that the kernel takes only in part: a pipe whose reader is slow,
// its writer interrupted by a signal that does not restart the call. The
// close of an output, which a caller tells of only once it succeeded and
// may still take back.
#include "io/output_file.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "test_support.hpp"

namespace zorv {
namespace {

std::atomic<int> interruptions{0};

void countInterruption(int) { interruptions.fetch_add(1); }

TEST(WriteAll, ShortAndInterruptedWritesDeliverEveryByteOnceInOrder) {
  struct sigaction action {};
  struct sigaction before {};
  action.sa_handler = countInterruption;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked write returns early
  ASSERT_EQ(sigaction(SIGUSR1, &action, &before), 0);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);

  std::string data(1 << 20, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) {
    data[i] = static_cast<char>(i * 31 + i / 251);
  }
  std::atomic<bool> done{false};
  Status status;
  pthread_t writerThread{};
  std::atomic<bool> started{false};
  std::thread writer([&] {
    writerThread = pthread_self();
    started = true;
    status = writeAll(
        ends[1],
        {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()}, 0);
    done = true;
    ::close(ends[1]);
  });
  while (!started) {
  }
  // A slow reader: small reads, the writer interrupted before each one, so
  // that its blocked write returns with part of its bytes taken.
  std::string received;
  char chunk[1000];
  for (;;) {
    if (!done) pthread_kill(writerThread, SIGUSR1);
    const ssize_t n = ::read(ends[0], chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    ASSERT_GE(n, 0);
    if (n == 0) break;
    received.append(chunk, static_cast<std::size_t>(n));
  }
  writer.join();
  ::close(ends[0]);
  sigaction(SIGUSR1, &before, nullptr);
  EXPECT_FALSE(status);
  EXPECT_GT(interruptions.load(), 0);
  EXPECT_TRUE(received == data) << received.size() << " bytes received";
}

// A new file stays the run's to remove after its close, until it is kept;
// a close that fails (here on a descriptor closed behind the output's
// back) removes it at once. A file that was there before is never removed.
TEST(OutputFile, AClosedNewFileIsTakenBackUntilKeptAndAFailedCloseTakesIt) {
  test::TempDir dir;
  const std::string path = dir / "out";
  const auto written = [&](OutputFile& out) {
    ASSERT_FALSE(out.open(path));
    ASSERT_FALSE(out.write("abc", 3));
  };
  {
    OutputFile out;
    written(out);
    EXPECT_FALSE(out.close());
    EXPECT_EQ(test::readFile(path), "abc");
    out.discard();
    EXPECT_FALSE(test::fileExists(path));
  }
  {
    OutputFile out;
    written(out);
    EXPECT_FALSE(out.close());
    out.keep();
  }  // the destructor discards what is not kept
  EXPECT_EQ(test::readFile(path), "abc");
  for (const bool existed : {true, false}) {
    if (!existed) {
      ASSERT_EQ(unlink(path.c_str()), 0);
    }
    OutputFile out;
    written(out);
    ASSERT_EQ(::close(out.fd()), 0);
    const Status status = out.close();
    ASSERT_TRUE(status) << existed;
    EXPECT_EQ(status->operation, std::string("close")) << existed;
    EXPECT_EQ(status->error, EBADF) << existed;
    EXPECT_EQ(test::fileExists(path), existed);
  }
}

}  // namespace
}  // namespace zorv
