// Command form selection, option checks and their messages.
#include "cli_fixture.hpp"

namespace zorv::test {
namespace {

struct UsageCase {
  std::vector<std::string> args;
  std::string message;  // written before the usage text
};

// The usage text is compared whole with its golden file, then after each
// case's message.
TEST_F(CliTest, CommandLinesThatFitNoFormGetTheUsageText) {
  expectGolden("zorv-makeimage.usage.txt", run({}).err);
  const std::string usage = golden("zorv-makeimage.usage.txt");
  write("f.bin", "abc");
  const std::vector<UsageCase> cases = {
      {{}, ""},
      {{"-d"}, ""},
      {{"-t2", "f.bin", "-v1.0.0.0R1", "-iP1", "-r1", "-pimg1", "-ptot1", "x"},
       ""},
      {{"-c", "a"}, ""},
      {{"-c", "a", "b", "c", "d", "e"}, ""},
      {{"-d", "a", "b"}, ""},
      {{"-dx", "a"}, ""},
      {{"-c2", "a", "b", "c"}, ""},
      {{"-x", "a"}, ""},
      {{"t2", "f.bin"}, ""},
      // Load address 0, and arguments left over after the options.
      {{"-t2", "f.bin", "-r0"}, ""},
      {{"-t2", "f.bin", "-r"}, ""},
      {{"-t2", "f.bin", "-rx"}, ""},
      {{"-t2", "f.bin", "-p100"}, ""},
      {{"-t2", "f.bin", "-r0x100", "-v1.0.0.0R1"}, ""},
      {{"-t2", "f.bin", "-iP1", "-iP1"}, ""},
      {{"-t2", "f.bin", "-pimg", "100"}, ""},
      {{"-t2", "f.bin", "-ptot1", "-pimg1"}, ""},
      // Image types.
      {{"-t16", "f.bin"}, "ERROR: Invalid image type '-t16'\n"},
      {{"-t0x10", "f.bin"}, "ERROR: Invalid image type '-t16'\n"},
      {{"-tabc", "f.bin"}, "ERROR: Invalid image type '-t0'\n"},
      {{"-t", "f.bin"}, "ERROR: Invalid image type '-t0'\n"},
      {{"-t08", "f.bin"}, "ERROR: Invalid image type '-t0'\n"},
      {{"-t-1", "f.bin"}, "ERROR: Invalid image type '-t-1'\n"},
      {{"-t4294967296", "f.bin"}, "ERROR: Invalid image type '-t-1'\n"},
      {{"-t3000000000", "f.bin"},
       "ERROR: Invalid image type '-t-1294967296'\n"},
      // Version texts.
      {{"-t2", "f.bin", "-v1.2.3.4X5"},
       "ERROR: version string '1.2.3.4X5' is invalid\n\n"},
      {{"-t2", "f.bin", "-v1.0.0.0r1"},
       "ERROR: version string '1.0.0.0r1' is invalid\n\n"},
      {{"-t2", "f.bin", "-v256.0.0.0R1"},
       "ERROR: version string '256.0.0.0R1' is invalid\n\n"},
      {{"-t2", "f.bin", "-v1.0.0.0R256"},
       "ERROR: version string '1.0.0.0R256' is invalid\n\n"},
      {{"-t2", "f.bin", "-v1.0.0.0R"},
       "ERROR: version string '1.0.0.0R' is invalid\n\n"},
      {{"-t2", "f.bin", "-v1.0.0.0 R1"},
       "ERROR: version string '1.0.0.0 R1' is invalid\n\n"},
      {{"-t2", "f.bin", "-v1.0.0"},
       "ERROR: version string '1.0.0' is invalid\n\n"},
      {{"-t2", "f.bin", "-v"}, "ERROR: version string '' is invalid\n\n"},
      {{"-t2", "f.bin", "-v", "1.0.0.0R1"},
       "ERROR: version string '' is invalid\n\n"},
      // A user's text is shown, never used as a format.
      {{"-t2", "f.bin", "-v%s%n"},
       "ERROR: version string '%s%n' is invalid\n\n"},
      // Product codes.
      {{"-t2", "f.bin", "-iP"}, "ERROR: product code 'P' is invalid\n\n"},
      {{"-t2", "f.bin", "-iP12"}, "ERROR: product code 'P12' is invalid\n\n"},
      {{"-t2", "f.bin", "-i"}, "ERROR: product code '' is invalid\n\n"},
      // An earlier option's error wins over a later one.
      {{"-t2", "f.bin", "-v9", "-iP"},
       "ERROR: version string '9' is invalid\n\n"},
  };
  for (const UsageCase& c : cases) {
    std::string line;
    for (const std::string& arg : c.args) line += " " + arg;
    SCOPED_TRACE("arguments:" + line);
    expectRun(run(c.args), "", c.message + usage, 255);
  }
  // None of them created anything.
  EXPECT_FALSE(exists("f.rom"));
}

TEST_F(CliTest, DumpAndCombineFormsNeedTheirExactArgumentCounts) {
  // "-c" with four names runs combine mode with three inputs; the last
  // name is the combined image whatever it looks like.
  const ToolRun combine = run({"-c", "a", "b", "c", "-t2"});
  expectRun(combine, "", "Unable to open input file 1 \"a\"\n", 255);
  const ToolRun dump = run({"-d", "-t2"});
  expectRun(dump, "",
            "Unable to open input file \"-t2\"\nError dumping header\n", 255);
}

}  // namespace
}  // namespace zorv::test
