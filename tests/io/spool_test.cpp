// The spool: bytes come back in the order they went in, across its memory
// and its file, however appends and takes interleave; its file is made in
// $TMPDIR, and only once its memory is full.
#include "io/spool.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "test_support.hpp"

namespace zorv {
namespace {

// Sets TMPDIR for the scope, and puts back what it was.
class TmpDir {
 public:
  explicit TmpDir(const std::string& dir) {
    if (const char* was = std::getenv("TMPDIR")) was_ = was;
    setenv("TMPDIR", dir.c_str(), 1);
  }
  ~TmpDir() {
    if (was_.empty()) {
      unsetenv("TMPDIR");
    } else {
      setenv("TMPDIR", was_.c_str(), 1);
    }
  }
  TmpDir(const TmpDir&) = delete;
  TmpDir& operator=(const TmpDir&) = delete;

 private:
  std::string was_;
};

TEST(Spool, GivesBackEveryByteInOrderAcrossMemoryAndFile) {
  test::TempDir dir;
  const TmpDir tmp(dir.path());
  std::mt19937 random(24);
  Spool spool;
  std::string in;
  std::string out;
  std::uint64_t next = 0;
  // Rounds that fill it far past its memory and drain it in part, then
  // once whole, and fill it again.
  for (int round = 0; round < 400; ++round) {
    const std::size_t add = random() % 3000;
    std::string piece(add, '\0');
    for (char& c : piece) c = static_cast<char>(next++ * 7 % 251);
    ASSERT_FALSE(spool.append(piece.data(), piece.size()));
    in += piece;
    const bool drain = round % 100 == 99;
    std::size_t want = drain ? in.size() : random() % 2500;
    while (want != 0) {
      char buffer[4096];
      std::size_t got = 0;
      ASSERT_FALSE(spool.take(buffer, std::min(want, sizeof buffer), got));
      if (got == 0) break;
      out.append(buffer, got);
      want -= std::min(want, got);
    }
    ASSERT_EQ(spool.size(), in.size() - out.size()) << round;
    if (drain) {
      EXPECT_EQ(spool.size(), 0u);
    }
  }
  EXPECT_GT(in.size(), 4 * SPOOL_MEMORY_BYTES);
  EXPECT_TRUE(in.substr(0, out.size()) == out);
  EXPECT_EQ(test::namesIn(dir.path()), std::vector<std::string>{});
}

TEST(Spool, NeedsItsFileOnlyPastItsMemory) {
  test::TempDir dir;
  const TmpDir tmp(dir / "missing");
  Spool spool;
  const std::string full(SPOOL_MEMORY_BYTES, 'x');
  EXPECT_FALSE(spool.append(full.data(), full.size()));
  const Status status = spool.append("y", 1);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->error, ENOENT);
}

}  // namespace
}  // namespace zorv
