// Small files taken whole: the capped read, which refuses a file past its
// cap (an endless device included) and tells an open from a read; and the
// replacement, which leaves the path as it was and no scratch file behind
// whatever step fails.
#include "io/whole_file.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "test_support.hpp"

namespace zorv {
namespace {

using test::TempDir;

constexpr std::size_t kCap = 64 << 10;

std::span<const std::uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(ReadSmallFile, ReadsUpToTheCapAndTellsOpenFromReadFromTooLarge) {
  const TempDir dir;
  test::writeFile(dir / "largest", std::string(kCap, 'a'));
  test::writeFile(dir / "larger", std::string(kCap + 1, 'a'));
  test::writeFile(dir / "empty", "");
  const Result<std::string> largest =
      readSmallFile((dir / "largest").c_str(), kCap);
  ASSERT_TRUE(largest);
  EXPECT_EQ(largest.value(), std::string(kCap, 'a'));
  EXPECT_EQ(readSmallFile((dir / "empty").c_str(), kCap).value(), "");

  struct Refused {
    std::string path;
    SmallFileFailure failure;
    const char* operation;
    int error;
  };
  const std::vector<Refused> cases = {
      {dir / "larger", SmallFileFailure::TooLarge, "read", EFBIG},
      {dir / "missing", SmallFileFailure::Open, "open", ENOENT},
      {dir.path(), SmallFileFailure::Read, "read", EISDIR},
      // A device without an end is refused at the cap, not read for ever.
      {"/dev/full", SmallFileFailure::TooLarge, "read", EFBIG},
  };
  for (const Refused& c : cases) {
    const Result<std::string> read = readSmallFile(c.path.c_str(), kCap);
    ASSERT_FALSE(read) << c.path;
    EXPECT_EQ(smallFileFailureOf(read.error()), c.failure) << c.path;
    EXPECT_STREQ(read.error().operation, c.operation) << c.path;
    EXPECT_EQ(read.error().error, c.error) << c.path;
  }
  const Result<std::string> larger =
      readSmallFile((dir / "larger").c_str(), kCap);
  EXPECT_EQ(larger.error().offset, kCap);
  EXPECT_EQ(larger.error().reason(), "File too large");
}

// A pipe gives its bytes in pieces as the writer sends them: all of them
// are read, to the writer's end.
TEST(ReadSmallFile, ReadsAFifoToItsEnd) {
  const TempDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string bytes;
  for (int i = 0; i < 20000; ++i) bytes += static_cast<char>('a' + i % 26);
  std::thread writer([&] { test::feedFifo(fifo, bytes); });
  const Result<std::string> read = readSmallFile(fifo.c_str(), kCap);
  writer.join();
  ASSERT_TRUE(read) << read.error().reason();
  EXPECT_EQ(read.value(), bytes);
}

// The mode a new file gets, while the test sets the umask.
class ReplacementTest : public testing::Test {
 protected:
  void SetUp() override { mask_ = umask(027); }
  void TearDown() override { (void)umask(mask_); }

  // The names in the directory: the target alone, no scratch file.
  std::vector<std::string> names() const { return test::namesIn(dir.path()); }

  TempDir dir;

 private:
  mode_t mask_ = 0;
};

TEST_F(ReplacementTest, ReplacesOrCreatesThePathWhole) {
  for (const bool existing : {true, false}) {
    const std::string path = dir / "sig";
    if (existing) test::writeFile(path, "old bytes, more of them");
    FileReplacement file(path);
    ASSERT_EQ(file.open(), std::nullopt);
    EXPECT_EQ(file.scratchPath().substr(0, path.size() + 1), path + ".");
    ASSERT_EQ(file.write(bytesOf("new ")), std::nullopt);
    ASSERT_EQ(file.write(bytesOf("bytes")), std::nullopt);
    // Nothing shows under the path before the commit.
    EXPECT_EQ(test::fileExists(path) ? test::readFile(path) : "",
              existing ? "old bytes, more of them" : "");
    ASSERT_EQ(file.commit(), std::nullopt);
    EXPECT_EQ(test::readFile(path), "new bytes");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(names(), std::vector<std::string>{"sig"});
    ASSERT_EQ(std::remove(path.c_str()), 0);
  }
}

// Past RLIMIT_FSIZE a write fails with EFBIG (SIGXFSZ ignored), as it
// would on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    before_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &limit_);
    rlimit lower = limit_;
    lower.rlim_cur = bytes;
    set_ = setrlimit(RLIMIT_FSIZE, &lower) == 0;
  }
  ~FileSizeLimit() {
    (void)setrlimit(RLIMIT_FSIZE, &limit_);
    (void)std::signal(SIGXFSZ, before_);
  }
  bool set() const { return set_; }

 private:
  rlimit limit_{};
  void (*before_)(int) = nullptr;
  bool set_ = false;
};

TEST_F(ReplacementTest, AnyFailureLeavesThePathAsItWasAndNoScratchFile) {
  const std::string path = dir / "sig";
  test::writeFile(path, "old");
  {
    FileReplacement file(path);
    ASSERT_EQ(file.open(), std::nullopt);
    Status failed;
    {
      const FileSizeLimit limit(1000);
      ASSERT_TRUE(limit.set());
      failed = file.write(bytesOf(std::string(5000, 'x')));
    }
    ASSERT_TRUE(failed);
    EXPECT_STREQ(failed->operation, "write");
    EXPECT_EQ(failed->error, EFBIG);
    EXPECT_EQ(failed->offset, 1000u);
    EXPECT_EQ(names(), std::vector<std::string>{"sig"});
    EXPECT_EQ(test::readFile(path), "old");
  }
  {
    // Given up before its commit.
    FileReplacement file(path);
    ASSERT_EQ(file.open(), std::nullopt);
    ASSERT_EQ(file.write(bytesOf("new")), std::nullopt);
    EXPECT_EQ(names().size(), 2u);
  }
  EXPECT_EQ(names(), std::vector<std::string>{"sig"});
  EXPECT_EQ(test::readFile(path), "old");

  // A directory in the way: the rename fails and the directory stays.
  const std::string directory = dir / "taken";
  ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
  test::writeFile(directory + "/inside", "kept");
  FileReplacement overDirectory(directory);
  ASSERT_EQ(overDirectory.open(), std::nullopt);
  ASSERT_EQ(overDirectory.write(bytesOf("new")), std::nullopt);
  const Status renamed = overDirectory.commit();
  ASSERT_TRUE(renamed);
  EXPECT_STREQ(renamed->operation, "rename");
  EXPECT_EQ(renamed->error, EISDIR);
  EXPECT_EQ((std::vector<std::string>{"sig", "taken"}), names());
  EXPECT_EQ(test::readFile(directory + "/inside"), "kept");

  // No directory to put the scratch file in.
  FileReplacement nowhere(dir / "missing/sig");
  const Status created = nowhere.open();
  ASSERT_TRUE(created);
  EXPECT_STREQ(created->operation, "create");
  EXPECT_EQ(created->error, ENOENT);
  EXPECT_EQ(nowhere.scratchPath().substr(0, (dir / "missing/sig.").size()),
            dir / "missing/sig.");
}

}  // namespace
}  // namespace zorv
