// An empty file or folder name names nothing: each program refuses it as a
// usage error, in its usage-error form, before it opens or reads anything,
// whether the name is an operand or an option's value ("--opt ''" or
// "--opt=").
#include "cli_fixture.hpp"

namespace zorv::test {
namespace {

constexpr const char* kOld = "untouched";

struct EmptyNameCase {
  std::vector<std::string> args;
  std::string named;  // what the refusal calls the empty name
};

TEST_F(CliTest, MakeImageRefusesAnEmptyFileNameAsAUsageError) {
  const std::string usage = golden("zorv-makeimage.usage.txt");
  write("a.rom", kImageP.bytes());
  write("c.rom", kOld);
  const EmptyNameCase cases[] = {
      {{"-t2", ""}, "source_name"},
      {{"-t2", "", "-v1.0.0.0R1"}, "source_name"},
      {{"-c", "", "a.rom", "c.rom"}, "<image1>"},
      {{"-c", "a.rom", "", "c.rom"}, "<image2>"},
      {{"-c", "a.rom", "a.rom", "", "c.rom"}, "<image3>"},
      {{"-c", "a.rom", "a.rom", ""}, "<combined_image>"},
      {{"-c", "a.rom", "a.rom", "a.rom", ""}, "<combined_image>"},
      {{"-c", "", "", ""}, "<image1>"},
      {{"-d", ""}, "<image>"},
  };
  for (const EmptyNameCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    expectRun(run(c.args), "",
              "ERROR: empty name for " + c.named + "\n\n" + usage, 255);
    EXPECT_EQ(read("c.rom"), kOld);
  }
  EXPECT_FALSE(exists(".rom"));
}

TEST_F(CliTest, CheckImageRefusesAnEmptyFileOrFolderNameAsAUsageError) {
  write("a.rom", kImageP.bytes());
  const EmptyNameCase cases[] = {
      {{"--scan", "--map", "", "a.rom"}, "--map"},
      {{"--scan", "--map=", "a.rom"}, "--map"},
      {{"--scan", "--carve", "", "a.rom"}, "--carve"},
      {{"--scan", "--carve=", "a.rom"}, "--carve"},
      {{"--unpack", "", "a.rom"}, "--unpack"},
      {{"--unpack=", "a.rom"}, "--unpack"},
      {{"-u", "", "a.rom"}, "--unpack"},
      {{""}, "IMAGE"},
      {{"--json", ""}, "IMAGE"},
      {{"--scan", ""}, "FILE"},
      {{"-x1", "", "out"}, "IMAGE"},
      {{"-x1", "a.rom", ""}, "OUTPUT"},
      {{"--extract=1", "a.rom", ""}, "OUTPUT"},
      {{"-u", "dir", ""}, "IMAGE"},
      // An empty value is refused where the option stands, before the
      // rules between options are judged.
      {{"--map=", "a.rom"}, "--map"},
  };
  for (const EmptyNameCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    expectRun(check(c.args), "",
              "zorv-checkimage: empty name for " + c.named +
                  "\nTry 'zorv-checkimage --help' for more information.\n",
              2);
    EXPECT_EQ(namesIn(path("")), (std::vector<std::string>{"a.rom"}));
  }
}

}  // namespace
}  // namespace zorv::test
