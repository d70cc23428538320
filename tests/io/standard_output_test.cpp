// The test of which output names are standard output, with descriptor 1 of
// the test process moved onto a file for the while: the names of the
// descriptor, every path to that file, and nothing else; with descriptor 1
// closed, its names alone.
#include "io/standard_output.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace zorv {
namespace {

// Descriptor 1 on `path` (or closed, for an empty path) until the end of
// the scope; stdio's buffer is flushed first, so that nothing of the test
// run lands there.
class StandardOutputOn {
 public:
  explicit StandardOutputOn(const std::string& path) {
    (void)std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    if (path.empty()) {
      close(STDOUT_FILENO);
      return;
    }
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd >= 0) {
      dup2(fd, STDOUT_FILENO);
      close(fd);
    }
  }
  StandardOutputOn(const StandardOutputOn&) = delete;
  StandardOutputOn& operator=(const StandardOutputOn&) = delete;
  ~StandardOutputOn() {
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }

 private:
  int saved_ = -1;
};

TEST(NamesStandardOutput, TheDescriptorsNamesAndEveryPathToItsFile) {
  test::TempDir dir;
  const std::string file = dir / "out";
  test::writeFile(dir / "other", "");
  const std::string own = "/proc/" + std::to_string(getpid()) + "/fd/1";
  struct Case {
    std::string path;
    bool standardOutput;
  };
  std::vector<Case> cases;
  {
    const StandardOutputOn on(file);
    ASSERT_EQ(link(file.c_str(), (dir / "hard").c_str()), 0);
    ASSERT_EQ(symlink(file.c_str(), (dir / "soft").c_str()), 0);
    ASSERT_EQ(symlink("/dev/stdout", (dir / "to-stdout").c_str()), 0);
    cases = {
        {"/dev/stdout", true},
        {"/dev/fd/1", true},
        {"/proc/self/fd/1", true},
        {"/proc/thread-self/fd/1", true},
        {own, true},
        {file, true},
        {dir / "hard", true},
        {dir / "soft", true},
        {dir / "to-stdout", true},
        {dir / "./out", true},
        {"-", false},
        {"", false},
        {dir / "other", false},
        {dir / "missing", false},
        {dir.path(), false},
        {"/proc/self/fd/2", false},
        {"/dev/stdout/", false},
    };
    for (Case& c : cases) c.standardOutput ^= namesStandardOutput(c.path);
  }
  for (const Case& c : cases) {
    EXPECT_FALSE(c.standardOutput) << c.path;
  }
}

TEST(NamesStandardOutput, TheNullDeviceOnlyByItsNames) {
  bool names = false;
  bool device = true;
  {
    const StandardOutputOn null("/dev/null");
    names = namesStandardOutput("/dev/stdout");
    device = namesStandardOutput("/dev/null");
  }
  EXPECT_TRUE(names);
  EXPECT_FALSE(device);
}

TEST(NamesStandardOutput, ClosedItIsStillCalledByItsNames) {
  test::TempDir dir;
  test::writeFile(dir / "file", "");
  bool names = false;
  bool file = true;
  {
    const StandardOutputOn closed("");
    names = namesStandardOutput("/dev/stdout") &&
            namesStandardOutput("/proc/self/fd/1");
    file = namesStandardOutput(dir / "file");
  }
  EXPECT_TRUE(names);
  EXPECT_FALSE(file);
}

}  // namespace
}  // namespace zorv
