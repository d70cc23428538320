/*
 * Checks that closing a FileHandle reports errors that surface only then, and that isSameFile and
 * regularFileSize judge the file behind an open stream. Scripted streams supply the failures, real
 * files in a temporary directory the links.
 */
#include "io/file_handle.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "test_support.hpp"

namespace zorv {
namespace {

using test::openScripted;
using test::StreamScript;
using test::TempDir;

TEST(FileHandle, CloseReportsAFailedFlushOrClose) {
  StreamScript fine;
  FileHandle good(openScripted(fine, "w", /*buffered=*/true));
  EXPECT_GE(std::fputs("data", good.get()), 0);
  EXPECT_TRUE(good.close());
  EXPECT_EQ(fine.data, "data");
  EXPECT_FALSE(good);

  // The fputs succeeds because its four bytes still sit in the stdio buffer; the write fails only
  // when close() flushes them.
  StreamScript full;
  full.failWriteAt = 1;
  FileHandle unflushed(openScripted(full, "w", /*buffered=*/true));
  EXPECT_GE(std::fputs("data", unflushed.get()), 0);
  EXPECT_FALSE(unflushed.close());

  // Nothing is written here, so the false result can come only from the close itself.
  StreamScript broken;
  broken.failClose = true;
  FileHandle unclosed(openScripted(broken, "w"));
  EXPECT_FALSE(unclosed.close());
}

TEST(IsSameFile, FollowsLinksAndIgnoresMissingPaths) {
  TempDir dir;
  test::writeFile(dir / "a", "a");
  // Same byte as "a", so a comparison by content would wrongly match.
  test::writeFile(dir / "b", "a");
  ASSERT_EQ(symlink("a", (dir / "soft").c_str()), 0);
  ASSERT_EQ(link((dir / "a").c_str(), (dir / "hard").c_str()), 0);
  FileHandle a = FileHandle::open((dir / "a").c_str(), "rb");
  ASSERT_TRUE(a);
  EXPECT_TRUE(isSameFile(a.get(), (dir / "a").c_str()));
  EXPECT_TRUE(isSameFile(a.get(), (dir / "soft").c_str()));
  EXPECT_TRUE(isSameFile(a.get(), (dir / "hard").c_str()));
  EXPECT_FALSE(isSameFile(a.get(), (dir / "b").c_str()));
  EXPECT_FALSE(isSameFile(a.get(), (dir / "missing").c_str()));
  EXPECT_EQ(regularFileSize(a.get()), 1);
  // A scripted stream has no regular file behind it: its size is -1, not 0, and it matches no
  // path.
  StreamScript memory;
  FileHandle scripted(openScripted(memory, "r"));
  EXPECT_EQ(regularFileSize(scripted.get()), -1);
  EXPECT_FALSE(isSameFile(scripted.get(), (dir / "a").c_str()));
}

}  // namespace
}  // namespace zorv
