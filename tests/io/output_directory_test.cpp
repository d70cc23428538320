// The directory unpacking fills: made or found empty, refused otherwise,
// and left as it was found when the run gives up.
#include "io/output_directory.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "test_support.hpp"

namespace zorv {
namespace {

using test::fileExists;
using test::TempDir;
using test::writeFile;

int errorOf(const Status& status) { return status ? status->error : 0; }

TEST(OutputDirectories, TakesANewNameOrAnEmptyDirectoryAndNothingElse) {
  TempDir temp;
  ASSERT_EQ(mkdir((temp / "empty").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((temp / "full").c_str(), 0755), 0);
  writeFile(temp / "full/.hidden", "");
  writeFile(temp / "file", "");
  ASSERT_EQ(symlink("empty", (temp / "to-empty").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (temp / "dangling").c_str()), 0);
  const struct {
    const char* name;
    int checkError;
    int openError;
  } cases[] = {
      {"new", 0, 0},
      {"empty", 0, 0},
      {"to-empty", 0, 0},
      {"full", ENOTEMPTY, ENOTEMPTY},
      {"file", ENOTDIR, ENOTDIR},
      {"dangling", EEXIST, EEXIST},
      // Free to be made, as far as the check can tell.
      {"no/such", 0, ENOENT},
      {"file/x", ENOTDIR, ENOTDIR},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(errorOf(OutputDirectory::check(temp / c.name)), c.checkError)
        << c.name;
    OutputDirectory dir;
    EXPECT_EQ(errorOf(dir.open(temp / c.name)), c.openError) << c.name;
  }
  // Neither a refusal nor a checked name left anything behind.
  EXPECT_FALSE(fileExists(temp / "new"));
  EXPECT_FALSE(fileExists(temp / "nowhere"));
}

TEST(OutputDirectories, AGivenUpRunLeavesTheDirectoryAsItWas) {
  TempDir temp;
  ASSERT_EQ(mkdir((temp / "empty").c_str(), 0755), 0);
  for (const char* name : {"new", "empty"}) {
    OutputDirectory dir;
    ASSERT_FALSE(dir.open(temp / name));
    int fd = -1;
    ASSERT_FALSE(dir.create("part", 0666, fd));
    ASSERT_EQ(::write(fd, "x", 1), 1);
    ::close(fd);
    // A name is never taken over.
    EXPECT_EQ(errorOf(dir.create("part", 0666, fd)), EEXIST);
    EXPECT_EQ(dir.pathOf("part"), temp / name + "/part");
    dir.discard();
  }
  EXPECT_FALSE(fileExists(temp / "new"));
  EXPECT_TRUE(fileExists(temp / "empty"));
  EXPECT_FALSE(fileExists(temp / "empty/part"));

  // Kept, the files stay.
  {
    OutputDirectory dir;
    ASSERT_FALSE(dir.open(temp / "kept/"));
    int fd = -1;
    ASSERT_FALSE(dir.create("part", 0666, fd));
    ::close(fd);
    EXPECT_EQ(dir.pathOf("part"), temp / "kept/part");
    dir.keep();
  }
  EXPECT_TRUE(fileExists(temp / "kept/part"));
}

// Holds the soft limit of open files at `room` more descriptors than are
// open now, for as long as it lives.
class FewDescriptors {
 public:
  explicit FewDescriptors(int room) {
    getrlimit(RLIMIT_NOFILE, &before_);
    const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(lowestFree);
    rlimit few = before_;
    few.rlim_cur = static_cast<rlim_t>(lowestFree) + static_cast<rlim_t>(room);
    setrlimit(RLIMIT_NOFILE, &few);
  }
  FewDescriptors(const FewDescriptors&) = delete;
  FewDescriptors& operator=(const FewDescriptors&) = delete;
  ~FewDescriptors() { setrlimit(RLIMIT_NOFILE, &before_); }

 private:
  rlimit before_{};
};

TEST(OutputDirectories, HoldsMoreFilesThanTheProcessMayHaveOpen) {
  TempDir temp;
  constexpr int kFiles = 64;
  const auto fill = [](OutputDirectory& dir) {
    for (int i = 0; i < kFiles; ++i) {
      int fd = -1;
      const std::string name = std::to_string(i);
      if (Status status = dir.create(name, 0666, fd)) return status;
      EXPECT_EQ(::write(fd, name.data(), name.size()),
                static_cast<ssize_t>(name.size()));
      ::close(fd);
    }
    return Status{};
  };
  {
    FewDescriptors few(12);
    OutputDirectory kept;
    ASSERT_FALSE(kept.open(temp / "kept"));
    ASSERT_FALSE(fill(kept));
    ASSERT_FALSE(kept.keep());
    // Named early or at the end, a name is taken once.
    OutputDirectory given;
    ASSERT_FALSE(given.open(temp / "given"));
    ASSERT_FALSE(fill(given));
    int fd = -1;
    EXPECT_EQ(errorOf(given.create("3", 0666, fd)), EEXIST);
    EXPECT_EQ(errorOf(given.create(std::to_string(kFiles - 1), 0666, fd)),
              EEXIST);
    given.discard();
  }
  for (int i = 0; i < kFiles; ++i) {
    EXPECT_EQ(test::readFile(temp / ("kept/" + std::to_string(i))),
              std::to_string(i));
  }
  EXPECT_FALSE(fileExists(temp / "given"));
}

}  // namespace
}  // namespace zorv
