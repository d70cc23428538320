// zorv-checkimage --unpack end to end, the runs that refuse or fail: each
// header field that zorv-makeimage cannot make named; corrupt files,
// refused directories, failed writes and interrupted runs, which leave
// nothing behind; wrong command lines.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "unpack_fixture.hpp"

namespace zorv::test {
namespace {

// Each header field or byte that create and combine mode cannot make is
// named with its image and offset; the contents are written all the same,
// and no script.
TEST_F(UnpackTest, NamesWhatZorvMakeimageCannotMake) {
  const std::string ab = read("ab.rom");  // image 2's header at 259
  write("empty.rom", imageOf("", 3));
  struct Case {
    std::string bytes;
    std::string line;
  };
  const std::vector<Case> cases = {
      {withU32(ab, 259 + 8, 1, 259),
       "image 2, offset 0x10B: HeaderType: zorv-makeimage writes 0x00000000, "
       "found 0x00000001"},
      {withU32(ab, 20, 2, 0),
       "image 1, offset 0x14: RebootOption: zorv-makeimage writes 0x00000000, "
       "found 0x00000002"},
      {withU32(ab, 259 + 28, 3, 259),
       "image 2, offset 0x11F: ContentsMangleType: zorv-makeimage writes "
       "0x00000000, found 0x00000003"},
      {withU32(ab, 56, 1, 0),
       "image 1, offset 0x38: ContentsOptionalChecksumType: zorv-makeimage "
       "writes 0x00000000, found 0x00000001"},
      {withU32(ab, 259 + 96, 1, 259),
       "image 2, offset 0x163: ContentsFinalOptionalChecksumType: "
       "zorv-makeimage writes 0x00000000, found 0x00000001"},
      {withU32(ab, 132, 0x100, 0),
       "image 1, offset 0x84: ContentsPasscodeType: zorv-makeimage writes "
       "0x00000000, found 0x00000100"},
      {withU32(ab, 259 + 24, 0, 259),
       "image 2, offset 0x11B: ContentsType: zorv-makeimage -t takes 1 to 15, "
       "found 0"},
      {withU32(ab, 24, 16, 0),
       "image 1, offset 0x18: ContentsType: zorv-makeimage -t takes 1 to 15, "
       "found 16"},
      {withByte(ab, 36, 'X', 0),
       "image 1, offset 0x20: ContentsVersion[0-5]: no -v text gives "
       "010000005801: its byte 4 is the release letter R, B, T or A"},
      {withByte(ab, 259 + 37, '\x01', 259),
       "image 2, offset 0x123: ContentsVersion[0-5]: no -v text gives "
       "000000000001: its byte 4 is the release letter R, B, T or A"},
      {withByte(ab, 38, '\0', 0),
       "image 1, offset 0x26: ContentsVersion[6-7]: no -i argument gives "
       "0031: -i takes two bytes, neither of them zero"},
      {withByte(ab, 259 + 150, 'Z', 259),
       "image 2, offset 0x199: reserved[136-199]: zorv-makeimage writes zero "
       "bytes, found 0x5A"},
      {withByte(ab, 255, '\x01', 0),
       "image 1, offset 0xFF: reserved[216-255]: zorv-makeimage writes zero "
       "bytes, found 0x01"},
      {ab + "junk",
       "offset 0x208: trailing bytes: 4 bytes after the last image that are "
       "not padding"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    write("odd.rom", c.bytes);
    std::filesystem::remove_all(path("parts"));
    expectRun(check({"--unpack", "parts", "odd.rom"}),
              "image 1: 3 bytes written to 'parts/image1.bin'\n"
              "image 2: 5 bytes written to 'parts/image2.bin'\n",
              "  not rebuildable: " + c.line + "\n" + kNotRebuilt, 1);
    EXPECT_EQ(namesIn(path("parts")),
              (std::vector<std::string>{"image1.bin", "image2.bin"}));
    EXPECT_EQ(read("parts/image2.bin"), "abcde");
  }
  // Create mode makes no image of empty contents.
  expectRun(check({"--unpack", "e", "empty.rom"}),
            "image 1: 0 bytes written to 'e/image1.bin'\n",
            "  not rebuildable: image 1, offset 0x28: ContentsLength: "
            "zorv-makeimage makes no image of empty contents\n" +
                kNotRebuilt,
            1);
}

// A corrupt file is refused with the check's findings and nothing written;
// forced, its contents are written and each field the check faults is
// named, since create and combine mode write them as they should be.
TEST_F(UnpackTest, CorruptFilesAreRefusedUnlessForced) {
  const std::string ab = read("ab.rom");
  char stale[128];
  (void)std::snprintf(stale, sizeof stale,
                      "image 2, offset 0x113: HeaderChecksum32: zorv-makeimage "
                      "writes 0x%08X, found 0x%08X",
                      beAt(ab, 259 + 16), beAt(ab, 259 + 16) ^ 1);
  struct Case {
    std::string bytes;
    std::string line;
  };
  const std::vector<Case> cases = {
      {withU32(ab, 259 + 12, 512, 259),
       "image 2, offset 0x10F: HeaderLength: zorv-makeimage writes 256, found "
       "512"},
      {withU32(ab, 259 + 44, 4, 259),
       "image 2, offset 0x12F: ContentsFinalLength: zorv-makeimage writes 5, "
       "found 4"},
      {withU32(ab, 259 + 92, 0x12345678, 259),
       "image 2, offset 0x15F: ContentsFinalChecksum32: zorv-makeimage writes "
       "0x399D9C9B, found 0x12345678"},
      {withU32(ab, 200, 260, 0),
       "image 1, offset 0xC8: OffsetToNextHeader: zorv-makeimage -c writes "
       "259, found 260"},
      {withU32(ab, 208, 1000, 0),
       "image 1, offset 0xD0: ChainedImageLengthRemaining: zorv-makeimage -c "
       "writes 520, found 1000"},
      {withU32(ab, 259 + 16, beAt(ab, 259 + 16) ^ 1), stale},
      {ab.substr(0, ab.size() - 2),
       "image 2, offset 0x12B: ContentsLength: zorv-makeimage writes 3, found "
       "5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    write("bad.rom", c.bytes);
    const ToolRun refused = check({"--unpack", "parts", "bad.rom"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("  corrupt: image "), std::string::npos);
    EXPECT_TRUE(refused.err.ends_with(
        "zorv-checkimage: 'bad.rom' is corrupt; nothing written (--force "
        "unpacks it anyway)\n"));
    EXPECT_FALSE(exists("parts"));

    const ToolRun forced = check({"--force", "--unpack", "parts", "bad.rom"});
    EXPECT_EQ(forced.status, 1);
    EXPECT_NE(forced.err.find("  not rebuildable: " + c.line + "\n"),
              std::string::npos)
        << forced.err;
    EXPECT_TRUE(forced.err.ends_with(kNotRebuilt));
    EXPECT_EQ(read("parts/image1.bin"), "abc");
    EXPECT_FALSE(exists("parts/rebuild.sh"));
    std::filesystem::remove_all(path("parts"));
  }
  // The file ends where the chain goes on: the images there are written.
  write("cut.rom", ab + read("a.rom").substr(0, 100));
  ASSERT_EQ(check({"-q", "-f", "-u", "parts", "cut.rom"}).status, 1);
  EXPECT_EQ(namesIn(path("parts")),
            (std::vector<std::string>{"image1.bin", "image2.bin"}));
}

TEST_F(UnpackTest, DirectoriesThatAreNotEmptyOrNotDirectoriesAreRefused) {
  write("file", "keep");
  ASSERT_EQ(mkdir(path("full").c_str(), 0755), 0);
  write("full/x", "keep");
  ASSERT_EQ(symlink("nowhere", path("dangling").c_str()), 0);
  const std::vector<std::string> before = namesIn(path("."));
  struct Case {
    std::string dir;
    std::string reason;
  };
  for (const Case& c :
       {Case{"file", "Not a directory"}, Case{"full", "Directory not empty"},
        Case{"dangling", "File exists"},
        Case{"no/such", "No such file or directory"}}) {
    expectRun(check({"--unpack", c.dir, "ab.rom"}), "",
              "zorv-checkimage: cannot unpack into '" + c.dir +
                  "': " + c.reason + "\n",
              2);
  }
  EXPECT_EQ(namesIn(path(".")), before);
  EXPECT_EQ(read("file"), "keep");
  EXPECT_EQ(namesIn(path("full")), std::vector<std::string>{"x"});

  // An image that cannot be read leaves no directory.
  expectRun(check({"--unpack", "parts", "missing.rom"}), "",
            "zorv-checkimage: cannot open 'missing.rom': No such file or "
            "directory\n",
            2);
  expectRun(check({"--unpack", "parts", "full"}), "",
            "zorv-checkimage: cannot read 'full': Is a directory\n", 2);
  EXPECT_EQ(namesIn(path(".")), before);

  // An empty directory is taken, through a link too.
  ASSERT_EQ(mkdir(path("empty").c_str(), 0755), 0);
  ASSERT_EQ(symlink("empty", path("link").c_str()), 0);
  expectRun(check({"-q", "--unpack", "link/", "ab.rom"}), "", "", 0);
  EXPECT_EQ(
      namesIn(path("empty")),
      (std::vector<std::string>{"image1.bin", "image2.bin", "rebuild.sh"}));
}

// A failed write takes back every file of the run, and the directory it
// made; a directory it found stays, empty.
TEST_F(UnpackTest, AFailedWriteLeavesNothingBehind) {
#if defined(ZORV_COVERAGE_BUILD)
  GTEST_SKIP() << "the file size limit would stop the coverage counts too";
#endif
  create("big", std::string(200000, 'x'), {"-t3"});
  ASSERT_EQ(run({"-c", "a.rom", "big.rom", "abig.rom"}).status, 0);
  ASSERT_EQ(mkdir(path("empty").c_str(), 0755), 0);
  const std::vector<std::string> before = namesIn(path("."));
  // Files of at most 100 blocks of 512 bytes; the limit's signal ignored
  // by the shell, or left to the program.
  for (const std::string limited :
       {"ulimit -f 100 && trap '' XFSZ && exec zorv-checkimage \"$@\"",
        "ulimit -f 100 && exec zorv-checkimage \"$@\""}) {
    for (const std::string dir : {"parts", "empty"}) {
      expectRun(
          spawn({"sh", "-c", limited, "sh", "--unpack", dir, "abig.rom"},
                path(".")),
          "",
          "zorv-checkimage: cannot unpack into '" + dir + "': File too large\n",
          2);
    }
  }
  EXPECT_EQ(namesIn(path(".")), before);
  EXPECT_TRUE(namesIn(path("empty")).empty());
}

// A run that ends before it is done, by a signal or with standard output
// unable to take its lines, leaves no file and no directory of its own.
TEST_F(UnpackTest, AnInterruptedRunLeavesNothingBehind) {
  create("big", std::string(200000, 'x'), {"-t3"});
  ASSERT_EQ(run({"-c", "a.rom", "big.rom", "abig.rom"}).status, 0);
  const std::vector<std::string> before = namesIn(path("."));

  // Standard output closed: the lines cannot be written.
  RunOptions closed;
  closed.closeStdout = true;
  const ToolRun blind =
      start(ZORV_CHECKIMAGE_PATH, {"--unpack", "parts", "abig.rom"}, closed);
  EXPECT_EQ(blind.status, 2);
  EXPECT_NE(blind.err.find("cannot write standard output"), std::string::npos)
      << blind.err;
  EXPECT_EQ(namesIn(path(".")), before);

#if defined(ZORV_TOOL_EMULATOR)
  // The run below is started as a process of its own and watched through
  // /proc, which needs the host's processor.
  GTEST_SKIP() << "the killed run needs a native program";
#endif
  // Standard output a full pipe: every part is written when the run stops
  // on its first line, and is killed there.
  ASSERT_EQ(mkfifo(path("full").c_str(), 0600), 0);
  const int reader = open(path("full").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const int writer = open(path("full").c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  const std::string block(4096, 'f');
  while (::write(writer, block.data(), block.size()) > 0) {
  }
  ASSERT_EQ(errno, EAGAIN);
  ASSERT_EQ(fcntl(writer, F_SETFL, O_WRONLY), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(path(".").c_str()) != 0 || dup2(writer, 1) < 0) _exit(127);
    execl(ZORV_CHECKIMAGE_PATH, ZORV_CHECKIMAGE_PATH, "--unpack", "parts",
          "abig.rom", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(writer);
  // Asleep is blocked on the full pipe: the run reads a regular file and
  // writes regular files, and does nothing else that sleeps.
  const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
  for (;;) {
    const std::string fields = readFile(stat);
    const char state = fields[fields.rfind(')') + 2];
    if (state == 'S') break;
    ASSERT_NE(state, 'Z') << "ended before it wrote its lines";
  }
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  close(reader);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  std::vector<std::string> expected = before;
  expected.push_back("full");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(namesIn(path(".")), expected);
}

TEST_F(UnpackTest,
       ConflictingOptionsOrWrongOperandsAreStatus2AndMakeNoDirectory) {
  const std::string tryHelp =
      "Try 'zorv-checkimage --help' for more information.\n";
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--unpack", "d", "--json", "ab.rom"},
       "--json and --unpack do not go together"},
      {{"-u", "d", "-x", "1", "ab.rom"},
       "--extract and --unpack do not go together"},
      {{"--unpack", "d"}, "missing image operand"},
      {{"--unpack", "d", "ab.rom", "b.rom"}, "too many operands"},
      {{"ab.rom", "--unpack"}, "option '--unpack' requires an argument"},
  };
  for (const auto& c : cases) {
    expectRun(check(c.args), "",
              "zorv-checkimage: " + c.message + "\n" + tryHelp, 2);
  }
  EXPECT_FALSE(exists("d"));
}

}  // namespace
}  // namespace zorv::test
