// Every output of both programs given standard output under another name:
// the names of descriptor 1, and the file the shell redirected it into.
// Standard output appends to a file that holds a line already (as `>>`
// opens it), so that an output opened again and emptied shows, and so does
// anything written into it besides what the run meant to write there.
#include <unistd.h>

#include <string>
#include <vector>

#include "checkimage_fixture.hpp"

namespace zorv::test {
namespace {

const std::string kTry = "Try 'zorv-checkimage --help' for more information.\n";

struct Output {
  const char* what;
  bool checkimage;
  std::vector<std::string> args;  // "OUT" stands for the output's name
  // An output whose name the run makes itself (create's image, the
  // signature beside IMAGE): under the names of standard output it is a
  // symbolic link to each.
  std::string fixedName;
  std::string out;  // what standard output gets after its line
  std::string err;  // "NAME" stands for the output's name
  int status;
};

const std::vector<Output> kOutputs = {
    {"create's image",
     false,
     {"-t2", "c.bin"},
     "c.rom",
     "",
     "Output file \"NAME\" is the same file as standard output\n",
     255},
    {"combine's chain",
     false,
     {"-c", "a.rom", "b.rom", "OUT"},
     "",
     "",
     "Output file \"NAME\" is the same file as standard output\n",
     255},
    // Written as "-" is: through descriptor 1, the status line on standard
    // error.
    {"extraction",
     true,
     {"--extract", "1", "ab.rom", "OUT"},
     "",
     "abc",
     "image 1: 3 bytes written to 'NAME'\n",
     0},
    {"quiet extraction",
     true,
     {"--quiet", "--extract", "2", "ab.rom", "OUT"},
     "",
     "abcde",
     "",
     0},
    {"the map of a scan",
     true,
     {"--scan", "--map", "OUT", "ab.rom"},
     "",
     "",
     "zorv-checkimage: --map writes a file, not standard output\n" + kTry,
     2},
    // A folder is never standard output, and every file in it is made new.
    {"carving",
     true,
     {"--scan", "--carve", "OUT", "ab.rom"},
     "",
     "",
     "zorv-checkimage: cannot carve into 'NAME': Not a directory\n",
     2},
    {"unpacking",
     true,
     {"--unpack", "OUT", "ab.rom"},
     "",
     "",
     "zorv-checkimage: cannot unpack into 'NAME': Not a directory\n",
     2},
    {"a signature named",
     true,
     {"--quiet", "--sign", "test.key", "--signature", "OUT", "ab.rom"},
     "",
     "",
     "zorv-checkimage: --sign writes a file, not standard output ('NAME')\n" +
         kTry,
     2},
    {"the signature beside the image",
     true,
     {"--sign", "test.key", "ab.rom"},
     "ab.rom.minisig",
     "",
     "zorv-checkimage: --sign writes a file, not standard output ('NAME')\n" +
         kTry,
     2},
};

// The names of standard output; empty for the file it is redirected into.
const std::vector<std::string> kNames = {
    "/dev/stdout", "/proc/self/fd/1", "/dev/fd/1",
    std::string("/proc/") + kOwnPid + "/fd/1", ""};

std::string replaced(std::string text, const std::string& what,
                     const std::string& by) {
  for (std::size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + by.size())) {
    text.replace(at, what.size(), by);
  }
  return text;
}

class StandardOutputNamesTest : public CheckImageTest {
 protected:
  void SetUp() override {
    CheckImageTest::SetUp();
    write("c.bin", "xyz");
    write("test.key", readFile(std::string(ZORV_SOURCE_DIR) +
                               "/examples/test-only-signing.key"));
  }
};

TEST_F(StandardOutputNamesTest, EveryOutputWritesItAsDashOrRefusesIt) {
  for (const Output& o : kOutputs) {
    for (const std::string& name : kNames) {
      SCOPED_TRACE(std::string(o.what) + " into " +
                   (name.empty() ? "the file of standard output" : name));
      const bool redirected = name.empty();
      // A link to the program's own /proc entry cannot be made before the
      // program has its process id.
      const bool ownPid = name.find(kOwnPid) != std::string::npos;
      if (ownPid && !o.fixedName.empty()) continue;
      // Where standard output goes, and what the output is called.
      const std::string stdoutName =
          redirected && !o.fixedName.empty() ? o.fixedName : "out";
      const std::string outputName = !o.fixedName.empty() ? o.fixedName
                                     : redirected         ? "out"
                                                          : name;
      write(stdoutName, "previous\n");
      if (!o.fixedName.empty() && !redirected) {
        ASSERT_EQ(symlink(name.c_str(), path(o.fixedName).c_str()), 0);
      }
      const std::vector<std::string> before = namesIn(path(""));
      std::vector<std::string> args = o.args;
      for (std::string& arg : args) {
        if (arg == "OUT") arg = outputName;
      }
      RunOptions options;
      options.stdoutPath = path(stdoutName);
      options.stdoutOpen = RunOptions::StdoutOpen::Append;
      const ToolRun r =
          start(o.checkimage ? ZORV_CHECKIMAGE_PATH : ZORV_MAKEIMAGE_PATH, args,
                options);
      const std::string shown =
          replaced(outputName, kOwnPid, std::to_string(r.pid));
      expectRun(r, "", replaced(o.err, "NAME", shown), o.status);
      EXPECT_EQ(read(stdoutName), "previous\n" + o.out);
      EXPECT_EQ(namesIn(path("")), before);
      (void)unlink(path(stdoutName).c_str());
      if (!o.fixedName.empty()) (void)unlink(path(o.fixedName).c_str());
    }
  }
}

}  // namespace
}  // namespace zorv::test
