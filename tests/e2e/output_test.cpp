// Standard output is part of the product: a report or a progress line that
// cannot be written fails the run. And no run ends on a signal, however
// little memory it is given.
#include "cli_fixture.hpp"

namespace zorv::test {
namespace {

class OutputTest : public CliTest {
 protected:
  void SetUp() override {
    create("a", kAbcNoOptions);
    create("b", kAbcdeType4);
    ASSERT_EQ(run({"-c", "a.rom", "b.rom", "ab.rom"}).status, 0);
  }
};

TEST_F(OutputTest, StandardOutputThatCannotBeWrittenFailsTheRun) {
  struct Case {
    const char* program;
    std::vector<std::string> args;
    int status;
    const char* errPrefix;  // before the system's reason
    const char* errAfter;   // after the reason's line
  };
  const Case cases[] = {
      {ZORV_MAKEIMAGE_PATH,
       {"-d", "ab.rom"},
       255,
       "Error writing standard output: ",
       "Error dumping header\n"},
      {ZORV_MAKEIMAGE_PATH, kAbcNoOptions.args("a"), 255,
       "Error writing standard output: ", ""},
      {ZORV_MAKEIMAGE_PATH,
       {"-c", "a.rom", "b.rom", "c.rom"},
       255,
       "Error writing standard output: ",
       ""},
      {ZORV_CHECKIMAGE_PATH,
       {"ab.rom"},
       2,
       "zorv-checkimage: cannot write standard output: ",
       ""},
      {ZORV_CHECKIMAGE_PATH,
       {"-x2", "ab.rom", "-"},
       2,
       "zorv-checkimage: cannot write standard output: ",
       ""},
  };
  for (const Case& c : cases) {
    RunOptions full;
    full.stdoutPath = "/dev/full";
    const ToolRun onFull = start(c.program, c.args, full);
    EXPECT_EQ(onFull.status, c.status) << c.args[0];
    RunOptions closed;
    closed.closeStdout = true;
    const ToolRun onClosed = start(c.program, c.args, closed);
    EXPECT_EQ(onClosed.status, c.status) << c.args[0];
    if (std::string(c.args[0]) == "-x2") {
      // The contents themselves could not be written.
      EXPECT_EQ(onFull.err,
                "zorv-checkimage: cannot write '-': No space left on device\n");
      EXPECT_EQ(onClosed.err,
                "zorv-checkimage: cannot write '-': Bad file descriptor\n");
      continue;
    }
    EXPECT_EQ(onFull.err, std::string(c.errPrefix) +
                              "No space left on device\n" + c.errAfter)
        << c.args[0];
    EXPECT_EQ(onClosed.err,
              std::string(c.errPrefix) + "Bad file descriptor\n" + c.errAfter)
        << c.args[0];
  }
  // The image itself was made all the same; nothing landed in it from the
  // closed standard output's descriptor.
  EXPECT_EQ(read("a.rom"), kAbcNoOptions.bytes());
  EXPECT_EQ(read("c.rom"), read("ab.rom"));
}

// Every program, in every mode, under address-space limits from too small
// to load it up to comfortably large: each run ends with a status of its
// own (127 is the loader's, when the program cannot even start), never on
// a signal such as the abort of an uncaught allocation failure.
TEST_F(OutputTest, NoRunDiesOnASignalWhenMemoryRunsOut) {
#if defined(ZORV_INSTRUMENTED) || defined(ZORV_TOOL_EMULATOR)
  GTEST_SKIP() << "instrumented builds and emulators need address space of "
                  "their own";
#endif
  write("a-source-with-a-long-name-" + std::string(180, 'n'), "abc");
  struct Case {
    const char* program;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {ZORV_MAKEIMAGE_PATH,
       {"-t2", "a-source-with-a-long-name-" + std::string(180, 'n')}},
      {ZORV_MAKEIMAGE_PATH, {"-c", "a.rom", "b.rom", "a.rom", "out.rom"}},
      {ZORV_MAKEIMAGE_PATH, {"-d", "ab.rom"}},
      {ZORV_CHECKIMAGE_PATH, {"ab.rom"}},
      {ZORV_CHECKIMAGE_PATH, {"-x2", "ab.rom", "out"}},
  };
  for (std::uint64_t kib = 4096; kib <= 10240; kib += 32) {
    RunOptions options;
    options.addressSpaceLimit = kib * 1024;
    for (const Case& c : cases) {
      const ToolRun limited = start(c.program, c.args, options);
      EXPECT_NE(limited.status, -1)
          << c.args[0] << " at " << kib << " KiB: " << limited.err;
      if (limited.status != 0 && limited.status != 127) {
        EXPECT_NE(limited.err, "") << c.args[0] << " at " << kib << " KiB";
      }
    }
  }
}

}  // namespace
}  // namespace zorv::test
