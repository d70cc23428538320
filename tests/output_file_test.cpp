// Writes that the kernel takes only in part: a pipe whose reader is slow,
// its writer interrupted by a signal that does not restart the call.
#include "io/output_file.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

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
  IoStatus status;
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

}  // namespace
}  // namespace zorv
