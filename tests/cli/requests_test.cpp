// The two programs' command lines parsed into requests, and the round trip
// from the settings of an image to the arguments that the rebuild script
// writes and back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/checkimage_args.hpp"
#include "cli/makeimage_args.hpp"
#include "fixtures.hpp"
#include "rebuild/rebuild_plan.hpp"

namespace zorv {
namespace {

using MakeMode = MakeImageRequest::Mode;
using CheckMode = CheckImageRequest::Mode;

// `message` is the text that precedes the usage; it stays empty for a form that is accepted or
// simply not known.
struct MakeCase {
  std::vector<std::string> args;
  MakeMode mode;
  std::vector<std::string> files;
  std::string message;
};

TEST(MakeImageRequest, ChoosesTheCommandFormByItsArguments) {
  // The form follows from the first argument and the count: -c takes three or four files, -d
  // exactly one. Create accepts its options in a fixed set, so -r0 without a version and product,
  // or those two in the wrong order, falls back to the usage text.
  const MakeCase cases[] = {
      {{"-t2", "u.bin"}, MakeMode::Create, {"u.bin"}, ""},
      {{"-c", "a.rom", "b.rom", "c.rom"},
       MakeMode::Combine,
       {"a.rom", "b.rom", "c.rom"},
       ""},
      {{"-c", "a.rom", "b.rom", "c.rom", "d.rom"},
       MakeMode::Combine,
       {"a.rom", "b.rom", "c.rom", "d.rom"},
       ""},
      {{"-d", "a.rom"}, MakeMode::Dump, {"a.rom"}, ""},
      // Wrong counts and unknown forms are the usage text alone.
      {{"-d"}, MakeMode::Usage, {}, ""},
      {{"-d", "a.rom", "b.rom"}, MakeMode::Usage, {}, ""},
      {{"-c", "a.rom", "b.rom"}, MakeMode::Usage, {}, ""},
      {{"-x", "a.rom"}, MakeMode::Usage, {}, ""},
      {{"-t2", "u.bin", "-r0"}, MakeMode::Usage, {}, ""},
      {{"-t2", "u.bin", "-iP1", "-v1.0.0.0R1"}, MakeMode::Usage, {}, ""},
      {{"-t2", "a", "b", "c", "d", "e", "f", "g"}, MakeMode::Usage, {}, ""},
      // Refused values say why first.
      {{"-t16", "u.bin"},
       MakeMode::Usage,
       {},
       "ERROR: Invalid image type '-t16'\n"},
      {{"-t-1", "u.bin"},
       MakeMode::Usage,
       {},
       "ERROR: Invalid image type '-t-1'\n"},
      {{"-t2", "u.bin", "-v1.0.0.0X1"},
       MakeMode::Usage,
       {},
       "ERROR: version string '1.0.0.0X1' is invalid\n\n"},
      {{"-t2", "u.bin", "-iP"},
       MakeMode::Usage,
       {},
       "ERROR: product code 'P' is invalid\n\n"},
  };
  for (const MakeCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // Unlike the parser of the other program, this one takes the arguments without a program name
    // in front.
    const MakeImageRequest request = parseMakeImageArguments(c.args);
    EXPECT_EQ(request.mode, c.mode);
    EXPECT_EQ(request.files, c.files);
    EXPECT_EQ(request.message, c.message);
  }
}

TEST(MakeImageRequest, CreateOptionsGiveTheirSettings) {
  const MakeImageRequest request =
      parseMakeImageArguments({"-t0x0f", "u.bin", "-v1.2.3.4B5", "-iP1",
                               "-r0x23f00000", "-pimg1024", "-ptot010"});
  ASSERT_EQ(request.mode, MakeMode::Create);
  // The numbers follow the automatic base rule: "0x0f" is 15 and "010" is octal, so 8. The version
  // takes bytes 0 to 5 of contentsVersion and the product code "P1" bytes 6 and 7.
  EXPECT_EQ(request.settings,
            (CreateSettings{.imageType = 15,
                            .contentsVersion = {1, 2, 3, 4, 'B', 5, 'P', '1'},
                            .loadAddress = 0x23F00000,
                            .imagePartitionKBytes = 1024,
                            .totalPartitionKBytes = 8}));
}

// The arguments that the rebuild plan writes for an image's settings parse
// back to the same settings, so that rebuild.sh and zorv-makeimage cannot
// drift apart.
TEST(MakeImageRequest, RebuildArgumentsParseBackToTheSameSettings) {
  std::vector<CreateSettings> settings;
  // Room for the known images and the two settings added by hand below.
  settings.reserve(test::kKnownImages.size() + 2);
  for (const test::KnownImage* image : test::kKnownImages) {
    settings.push_back(image->settings);
  }
  // A version without a product code, with the largest values for the address and one partition
  // size: these must survive being written as text and read back without clamping or a change of
  // sign.
  settings.push_back({.imageType = 1,
                      .contentsVersion = {255, 0, 9, 255, 'A', 255, 0, 0},
                      .loadAddress = 0xFFFFFFFF,
                      .imagePartitionKBytes = 0xFFFFFFFF,
                      .totalPartitionKBytes = 1});
  // The reverse: a product code without a version. Its characters are the last and the first
  // printable ones of ASCII, and the space must come through as part of its argument.
  settings.push_back(
      {.imageType = 15, .contentsVersion = {0, 0, 0, 0, 0, 0, '~', ' '}});
  for (const CreateSettings& s : settings) {
    // The space in the file name checks that the name stays one argument.
    const std::vector<std::string> args = makeImageArguments(s, "x y.bin");
    SCOPED_TRACE(::testing::PrintToString(args));
    const MakeImageRequest request = parseMakeImageArguments(args);
    // Fatal, because settings from a refused command line would make the comparisons below
    // meaningless.
    ASSERT_EQ(request.mode, MakeMode::Create);
    EXPECT_EQ(request.files, std::vector<std::string>{"x y.bin"});
    EXPECT_EQ(request.settings, s);
  }
}

// One command line with the mode it selects. The order of the rules shows in which message a line
// gets when it breaks several.
struct CheckCase {
  std::vector<std::string> args;
  CheckMode mode;
  std::string message;  // UsageError
};

// Puts a full path in front as the program's own argument, while the name for messages is passed
// separately. The pointers lead into `args`, so the strings must not be moved or resized once the
// loop below has begun.
CheckImageRequest parseCheck(std::vector<std::string> args) {
  args.insert(args.begin(), "/usr/bin/zorv-checkimage");
  std::vector<char*> argv;
  // One more than the arguments, for the closing null pointer.
  argv.reserve(args.size() + 1);
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return parseCheckImageArguments(static_cast<int>(args.size()), argv.data(),
                                  "zorv-checkimage");
}

TEST(CheckImageRequest, TheModeRulesChooseOneCommandOrSayWhatIsWrong) {
  // Where two commands clash, the rule for --scan comes first: --scan with --sign gets the message
  // of --scan, and --sign with --json that of --sign. --help wins over an unknown option that
  // follows it. Image numbers start at 1, so 0 is refused, as is 4294967296, which does not fit 32
  // bits.
  const CheckCase cases[] = {
      {{"a.rom"}, CheckMode::Check, ""},
      {{"--json", "a.rom"}, CheckMode::Check, ""},
      {{"--scan", "--json", "--list-rejected", "-"}, CheckMode::Scan, ""},
      {{"-x", "2", "a.rom", "out"}, CheckMode::Extract, ""},
      {{"-f", "--unpack", "dir", "a.rom"}, CheckMode::Unpack, ""},
      {{"--help", "--bogus"}, CheckMode::Help, ""},
      {{"--version"}, CheckMode::Version, ""},
      {{}, CheckMode::UsageError, "missing image operand"},
      {{"a", "b"}, CheckMode::UsageError, "too many operands"},
      {{"--scan"}, CheckMode::UsageError, "missing file operand"},
      {{"-x", "1", "a.rom"},
       CheckMode::UsageError,
       "--extract needs IMAGE and OUTPUT"},
      {{"-x", "0", "a", "b"},
       CheckMode::UsageError,
       "invalid image number '0'"},
      {{"-x", "4294967296", "a", "b"},
       CheckMode::UsageError,
       "invalid image number '4294967296'"},
      {{"--list-rejected", "a"},
       CheckMode::UsageError,
       "--list-rejected goes with --scan"},
      {{"--scan", "-q", "a"},
       CheckMode::UsageError,
       "--scan goes with --json, --list-rejected, --digest, --map and --carve "
       "only"},
      {{"--json", "-q", "a"},
       CheckMode::UsageError,
       "--json and --quiet do not go together"},
      {{"--json", "-x1", "a", "b"},
       CheckMode::UsageError,
       "--json and --extract do not go together"},
      {{"--json", "-u", "d", "a"},
       CheckMode::UsageError,
       "--json and --unpack do not go together"},
      {{"-x1", "-u", "d", "a"},
       CheckMode::UsageError,
       "--extract and --unpack do not go together"},
      {{"-f", "a"},
       CheckMode::UsageError,
       "--force goes with --extract, --unpack or --sign"},
      {{"--scan", "--key", "k.pub", "a"},
       CheckMode::UsageError,
       "--scan goes with --json, --list-rejected, --digest, --map and --carve "
       "only"},
      {{"--scan", "--sign", "k.key", "a"},
       CheckMode::UsageError,
       "--scan goes with --json, --list-rejected, --digest, --map and --carve "
       "only"},
      {{"--sign", "k.key", "--key", "k.pub", "a"},
       CheckMode::UsageError,
       "--sign goes with --signature, --passphrase-file, --force and --quiet "
       "only"},
      {{"--sign", "k.key", "--json", "a"},
       CheckMode::UsageError,
       "--sign goes with --signature, --passphrase-file, --force and --quiet "
       "only"},
      {{"--sign", "k.key", "-x1", "a", "b"},
       CheckMode::UsageError,
       "--sign goes with --signature, --passphrase-file, --force and --quiet "
       "only"},
      {{"--signature", "a.sig", "a"},
       CheckMode::UsageError,
       "--signature goes with --key or --sign"},
      {{"--passphrase-file", "p", "--key", "k.pub", "a"},
       CheckMode::UsageError,
       "--passphrase-file goes with --sign"},
      {{"--digest", "-u", "d", "a"},
       CheckMode::UsageError,
       "--digest goes with the check of an image or --scan"},
      {{"--sign", "k.key"}, CheckMode::UsageError, "missing image operand"},
      {{"--sign", "k.key", "a", "b"},
       CheckMode::UsageError,
       "too many operands"},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const CheckImageRequest request = parseCheck(c.args);
    EXPECT_EQ(request.mode, c.mode);
    // Compared for the accepted lines too, where the message has to be empty.
    EXPECT_EQ(request.message, c.message);
  }
}

TEST(CheckImageRequest, CarriesTheOptionsAndOperandsOfItsCommand) {
  // The long form with "=" carries the image number, and "-" is handed on as an ordinary operand
  // instead of being taken for an option.
  const CheckImageRequest extract =
      parseCheck({"--quiet", "--force", "--extract=3", "a.rom", "-"});
  EXPECT_EQ(extract.mode, CheckMode::Extract);
  EXPECT_EQ(extract.image, 3u);
  EXPECT_TRUE(extract.quiet);
  EXPECT_TRUE(extract.force);
  EXPECT_EQ(extract.operands, (std::vector<std::string>{"a.rom", "-"}));
  // Also shows the defaults: what was not asked for, the rejected list and the digest, stays off.
  const CheckImageRequest scan = parseCheck({"--scan", "--json", "d.bin"});
  EXPECT_EQ(scan.format, ReportFormat::Json);
  EXPECT_FALSE(scan.scan.listRejected);
  EXPECT_FALSE(scan.digest);
  // --digest stands before --scan here, so the options have to be judged together once the line is
  // read, not in the order they come.
  const CheckImageRequest scanDigest = parseCheck({"--digest", "--scan", "-"});
  EXPECT_EQ(scanDigest.mode, CheckMode::Scan);
  EXPECT_TRUE(scanDigest.digest);
  // The directory goes into a field of its own and keeps its slash; the format is text unless
  // --json is given.
  const CheckImageRequest unpack = parseCheck({"-u", "parts/", "a.rom"});
  EXPECT_EQ(unpack.directory, "parts/");
  EXPECT_EQ(unpack.format, ReportFormat::Text);
  // A key, a signature path, a digest and JSON can be combined in one check; none of them changes
  // the mode.
  const CheckImageRequest check = parseCheck(
      {"--key", "k.pub", "--signature", "a.sig", "--digest", "--json", "a"});
  EXPECT_EQ(check.mode, CheckMode::Check);
  EXPECT_EQ(check.keys, std::vector<std::string>{"k.pub"});
  EXPECT_EQ(check.signature, "a.sig");
  EXPECT_TRUE(check.digest);
  // The secret key belongs to the --sign option, so the image is left as the single operand.
  const CheckImageRequest sign = parseCheck(
      {"--sign", "k.key", "--passphrase-file", "p", "--force", "a.rom"});
  EXPECT_EQ(sign.mode, CheckMode::Sign);
  EXPECT_EQ(sign.secretKey, "k.key");
  EXPECT_EQ(sign.passphraseFile, "p");
  EXPECT_TRUE(sign.force);
  EXPECT_EQ(sign.operands, (std::vector<std::string>{"a.rom"}));
  // A key does not turn the command into a check: the mode stays Unpack and the key travels along
  // with it.
  const CheckImageRequest guarded =
      parseCheck({"--key", "k.pub", "-u", "d", "a.rom"});
  EXPECT_EQ(guarded.mode, CheckMode::Unpack);
  EXPECT_EQ(guarded.keys, std::vector<std::string>{"k.pub"});
}

}  // namespace
}  // namespace zorv
