// zorv-checkimage --extract end to end: the contents of each image written
// unchanged, where cp would write them; its refusals and failures, which
// leave no file of their own; standard output under any name; a name not
// taken yet given once the verdict is in; and images read from a pipe.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "checkimage_fixture.hpp"

namespace zorv::test {
namespace {

TEST_F(CheckImageTest, ExtractionWritesEachImagesContentsUnchanged) {
  write("k", std::string(70000, 'k'));
  write("r", "root file system");
  write("o", std::string(3, '\xFF'));
  for (const char* name : {"k", "r", "o"}) {
    ASSERT_EQ(run({"-t4", name}).status, 0);
  }
  ASSERT_EQ(run({"-c", "k.rom", "r.rom", "o.rom", "kro.rom"}).status, 0);
  const char* sources[] = {"k", "r", "o"};
  for (int n = 1; n <= 3; ++n) {
    const std::string out = "out" + std::to_string(n);
    const std::string size = std::to_string(read(sources[n - 1]).size());
    std::string line = "image " + std::to_string(n);
    line += ": " + size;
    line += " bytes written to '" + out;
    line += "'\n";
    expectRun(check({"--extract", std::to_string(n), "kro.rom", out}), line, "",
              0);
    EXPECT_EQ(read(out), read(sources[n - 1])) << n;
  }
  expectRun(check({"-q", "-x2", "kro.rom", "quiet"}), "", "", 0);
  EXPECT_EQ(read("quiet"), read("r"));
}

TEST_F(CheckImageTest,
       ExtractionRefusesCorruptUnforcedAndMissingImagesAndItsOwnInput) {
  std::string broken = read("ab.rom");
  broken[259 + 256] ^= 1;  // a contents byte of image 2
  write("broken.rom", broken);
  write("out", "keep");
  const ToolRun refused = check({"-x", "2", "broken.rom", "out"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.err.find("zorv-checkimage: image 2 is corrupt; nothing "
                             "written (--force extracts it anyway)\n"),
            std::string::npos);
  EXPECT_EQ(read("out"), "keep");
  // Image 1 of the same file is sound.
  EXPECT_EQ(check({"-x", "1", "broken.rom", "out"}).status, 0);
  EXPECT_EQ(read("out"), "abc");
  const ToolRun forced = check({"--force", "-x", "2", "broken.rom", "out"});
  EXPECT_EQ(forced.status, 0);
  EXPECT_EQ(read("out"), "`bcde");

  expectRun(check({"-x", "3", "ab.rom", "out"}), "",
            "zorv-checkimage: 'ab.rom' holds no image 3\n", 2);
  expectRun(check({"-x", "1", "ab.rom", "ab.rom"}), "",
            "zorv-checkimage: 'ab.rom' is the same file as 'ab.rom'\n", 2);
  EXPECT_EQ(read("ab.rom").size(), 520u);
}

// The ways an extraction meets trouble: status 2, one message, and no file
// of its own left behind.
TEST_F(CheckImageTest, ExtractionTroubleIsStatus2WithOneMessageAndNoFileLeft) {
  ASSERT_EQ(symlink("/proc/self/mem", path("mem").c_str()), 0);
  ASSERT_EQ(mkdir(path("dir").c_str(), 0755), 0);
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"-x1", "missing.rom", "new"},
       "zorv-checkimage: cannot open 'missing.rom': No such file or "
       "directory\n"},
      {{"-x1", "mem", "new"},
       "zorv-checkimage: cannot read 'mem': Input/output error\n"},
      {{"-x1", "ab.rom", "dir"},
       "zorv-checkimage: cannot open 'dir': Is a directory\n"},
      {{"-x1", "ab.rom", "no/such/dir"},
       "zorv-checkimage: cannot open 'no/such/dir': No such file or "
       "directory\n"},
      {{"-x1", "ab.rom", "/dev/full"},
       "zorv-checkimage: cannot write '/dev/full': No space left on "
       "device\n"},
  };
  for (const Case& c : cases) {
    expectRun(check(c.args), "", c.err, 2);
    EXPECT_FALSE(exists("new")) << c.args[1];
  }
}

// A new file that cannot be written whole, under a file size limit, or
// whose status line cannot be written, is not left behind; nor is a file
// made through a link to a missing one.
TEST_F(CheckImageTest, ExtractionLeavesNoFileItCouldNotFinish) {
  ASSERT_EQ(symlink("missing", path("link").c_str()), 0);
  expectRun(check({"-x1", "ab.rom", "link"}), "",
            "zorv-checkimage: cannot open 'link': No such file or directory\n",
            2);
  EXPECT_FALSE(exists("missing"));

  write("big", std::string(200000, 'x'));
  ASSERT_EQ(run({"-t3", "big"}).status, 0);
  ASSERT_EQ(run({"-c", "a.rom", "big.rom", "abig.rom"}).status, 0);
#if !defined(ZORV_COVERAGE_BUILD) && !defined(ZORV_TOOL_EMULATOR)
  // Files of at most 100 blocks of 512 bytes. (Not in a coverage build,
  // whose runtime writes its counts at exit under the same limit, nor
  // under an emulator, which the shell below would not start.)
  expectRun(start("sh",
                  {"-c", "ulimit -f 100 && exec \"$0\" -x2 abig.rom new",
                   ZORV_CHECKIMAGE_PATH},
                  {}),
            "", "zorv-checkimage: cannot write 'new': File too large\n", 2);
  EXPECT_FALSE(exists("new"));
  // Read from a pipe, into a new name and over a file: the scratch file
  // that holds the contents meets the limit.
  write("old", "old");
  for (const char* output : {"new", "old"}) {
    SCOPED_TRACE(output);
    expectRun(start("sh",
                    {"-c",
                     "ulimit -f 100 && cat abig.rom | exec \"$0\" -x2 "
                     "/dev/stdin \"$1\"",
                     ZORV_CHECKIMAGE_PATH, output},
                    {}),
              "",
              std::string("zorv-checkimage: cannot write '") + output +
                  "': File too large\n",
              2);
  }
  EXPECT_FALSE(exists("new"));
  EXPECT_EQ(read("old"), "old");
#endif

  RunOptions closed;
  closed.closeStdout = true;
  const ToolRun blind =
      start(ZORV_CHECKIMAGE_PATH, {"-x2", "abig.rom", "new"}, closed);
  EXPECT_EQ(blind.status, 2);
  EXPECT_NE(blind.err.find("cannot write standard output"), std::string::npos)
      << blind.err;
  EXPECT_FALSE(exists("new"));
}

// Extraction writes where cp would: through links, into devices and FIFOs,
// onto standard output, and into an existing file in place.
TEST_F(CheckImageTest, ExtractionWritesWhereCpWould) {
  ASSERT_EQ(symlink("target", path("link").c_str()), 0);
  write("target", "old contents, longer than the new");
  expectRun(check({"-x2", "ab.rom", "link"}),
            "image 2: 5 bytes written to 'link'\n", "", 0);
  EXPECT_EQ(read("target"), "abcde");
  struct stat st {};
  ASSERT_EQ(lstat(path("link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));

  // A device stays the device, even through a link.
  ASSERT_EQ(symlink("/dev/null", path("null").c_str()), 0);
  EXPECT_EQ(check({"-x1", "ab.rom", "null"}).status, 0);
  ASSERT_EQ(lstat(path("null").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));

  // An existing file keeps its inode, mode and second link.
  write("kept", "old");
  ASSERT_EQ(chmod(path("kept").c_str(), 0600), 0);
  ASSERT_EQ(link(path("kept").c_str(), path("kept2").c_str()), 0);
  struct stat before {};
  ASSERT_EQ(stat(path("kept").c_str(), &before), 0);
  EXPECT_EQ(check({"-x1", "ab.rom", "kept"}).status, 0);
  struct stat after {};
  ASSERT_EQ(stat(path("kept").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 0600u);
  EXPECT_EQ(read("kept2"), "abc");

  // A FIFO's reader gets the bytes.
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  std::string received;
  const ToolRun toFifo = check({"-x2", "ab.rom", "fifo"},
                               [&] { received = drainFifo(path("fifo")); });
  EXPECT_EQ(toFifo.status, 0);
  EXPECT_EQ(received, "abcde");

  // "-" is standard output; the status line moves to standard error.
  expectRun(check({"-x2", "ab.rom", "-"}), "abcde",
            "image 2: 5 bytes written to '-'\n", 0);

  // A long name is used as it is, with no suffix added.
  const std::string longName(250, 'L');
  EXPECT_EQ(check({"-q", "-x1", "ab.rom", longName}).status, 0);
  EXPECT_EQ(read(longName), "abc");

  // A link to nothing is not followed to create a file elsewhere.
  ASSERT_EQ(symlink("nowhere/x", path("dangling").c_str()), 0);
  expectRun(check({"-x1", "ab.rom", "dangling"}), "",
            "zorv-checkimage: cannot open 'dangling': No such file or "
            "directory\n",
            2);
}

// OUTPUT and standard output as one file: a name of standard output
// (/dev/stdout) takes the contents as "-" does, the status line going to
// standard error; "-" on the image itself is refused as OUTPUT = IMAGE is.
TEST_F(CheckImageTest, StandardOutputUnderAnyNameIsTreatedAsStandardOutput) {
  for (const std::string name : {"/dev/stdout", "/proc/self/fd/1"}) {
    expectRun(check({"-x1", "ab.rom", name}), "abc",
              "image 1: 3 bytes written to '" + name + "'\n", 0);
  }
  using StdoutOpen = RunOptions::StdoutOpen;
  for (const StdoutOpen how : {StdoutOpen::InPlace, StdoutOpen::Append}) {
    write("s.rom", read("aba.rom"));
    RunOptions options;
    options.stdoutPath = path("s.rom");
    options.stdoutOpen = how;
    expectRun(start(ZORV_CHECKIMAGE_PATH, {"-x3", "s.rom", "-"}, options), "",
              "zorv-checkimage: '-' is the same file as 's.rom'\n", 2);
    EXPECT_EQ(read("s.rom"), read("aba.rom"));
  }
}

// Into a name not taken yet, the contents go while they are checked, into
// a file that gets the name only once the verdict is in: with the mode a
// new file gets, and never at all when the extraction is refused. Where no
// such file can be made, the output is opened as always.
TEST_F(CheckImageTest,
       ExtractionIntoANewNameCreatesItOnlyOnceTheImageIsFoundSound) {
  const mode_t mask = umask(027);
  const ToolRun made = check({"-x2", "aba.rom", "fresh"});
  umask(mask);
  expectRun(made, "image 2: 5 bytes written to 'fresh'\n", "", 0);
  EXPECT_EQ(read("fresh"), "abcde");
  struct stat st {};
  ASSERT_EQ(stat(path("fresh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_nlink, 1u);

  std::string broken = read("aba.rom");
  broken[259 + 256] ^= 1;  // a contents byte of image 2
  write("broken.rom", broken);
  const std::vector<std::string> before = namesIn(path("."));
  const ToolRun refused = check({"-x2", "broken.rom", "new"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(namesIn(path(".")), before);
  // The images around a corrupt one are extracted as ever.
  expectRun(check({"-x3", "broken.rom", "third"}),
            "image 3: 3 bytes written to 'third'\n", "", 0);
  EXPECT_EQ(read("third"), "abc");

  expectRun(check({"-x1", "ab.rom", "nowhere/x"}), "",
            "zorv-checkimage: cannot open 'nowhere/x': No such file or "
            "directory\n",
            2);
}

// Read through a pipe, the image is read once, as any other: the contents
// wait unseen until the verdict, into a file as onto a stream.
TEST_F(CheckImageTest, ExtractionFromAPipeWaitsForTheVerdict) {
  std::string broken = read("ab.rom");
  broken[259 + 256] ^= 1;  // a contents byte of image 2
  ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
  const auto fromPipe = [&](const std::string& bytes,
                            const std::vector<std::string>& args) {
    return check(args, [&] { feedFifo(path("pipe"), bytes); });
  };

  expectRun(fromPipe(read("ab.rom"), {"-x2", "pipe", "fresh"}),
            "image 2: 5 bytes written to 'fresh'\n", "", 0);
  EXPECT_EQ(read("fresh"), "abcde");
  // A sound image into an existing file (copied from the scratch file
  // into it, in place) and onto standard output.
  write("existing", "old contents, longer than the new");
  expectRun(fromPipe(read("ab.rom"), {"-x2", "pipe", "existing"}),
            "image 2: 5 bytes written to 'existing'\n", "", 0);
  EXPECT_EQ(read("existing"), "abcde");
  expectRun(fromPipe(read("ab.rom"), {"-x1", "pipe", "-"}), "abc",
            "image 1: 3 bytes written to '-'\n", 0);
  // No scratch file where OUTPUT's directory is missing.
  expectRun(fromPipe(read("ab.rom"), {"-x1", "pipe", "nowhere/x"}), "",
            "zorv-checkimage: cannot open 'nowhere/x': No such file or "
            "directory\n",
            2);

  write("out", "keep");
  const std::vector<std::string> before = namesIn(path("."));
  const ToolRun refused = fromPipe(broken, {"-x2", "pipe", "out"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("image 2 is corrupt; nothing written"),
            std::string::npos);
  EXPECT_EQ(read("out"), "keep");
  const ToolRun refusedNew = fromPipe(broken, {"-x2", "pipe", "new"});
  EXPECT_EQ(refusedNew.status, 1);
  EXPECT_EQ(namesIn(path(".")), before);  // nothing left behind

  // Onto standard output and into a FIFO too, the contents wait for the
  // verdict: a refused image sends nothing, and the FIFO is never opened.
  expectRun(fromPipe(broken, {"-q", "-x2", "pipe", "-"}), "", refused.err, 1);
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  expectRun(fromPipe(broken, {"-q", "-x2", "pipe", "fifo"}), "", refused.err,
            1);
  std::string received;
  const ToolRun intoFifo = check({"-x2", "pipe", "fifo"}, [&] {
    std::thread feeder([&] { feedFifo(path("pipe"), read("ab.rom")); });
    received = drainFifo(path("fifo"));
    feeder.join();
  });
  expectRun(intoFifo, "image 2: 5 bytes written to 'fifo'\n", "", 0);
  EXPECT_EQ(received, "abcde");
}

}  // namespace
}  // namespace zorv::test
