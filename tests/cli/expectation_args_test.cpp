// The options that bind a check to a device and a release, and --key given
// more than once, as zorv-checkimage's command line gives them: the values
// read, the values refused, and the commands they do not go with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/checkimage_args.hpp"

namespace zorv {
namespace {

using CheckMode = CheckImageRequest::Mode;

// Builds an argument vector as main() would receive it. `args` is taken by value because the
// parser wants writable char pointers. The program name must be inserted before any pointer is
// taken, since an insertion may move the strings; the closing null is not counted in the argument
// count.
CheckImageRequest parse(std::vector<std::string> args) {
  args.insert(args.begin(), "zorv-checkimage");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return parseCheckImageArguments(static_cast<int>(args.size()), argv.data(),
                                  "zorv-checkimage");
}

TEST(ExpectationArguments, AreReadIntoTheRequestOfEachCommandThatTakesThem) {
  const CheckImageRequest check =
      parse({"--expect-product", "P1", "--expect-type=2,4", "--expect-type",
             "11", "--min-version", "1.2.0.0B3", "a.rom"});
  EXPECT_EQ(check.mode, CheckMode::Check);
  ASSERT_TRUE(check.expect.product);
  // The product code is kept as two raw bytes, without a terminator.
  EXPECT_EQ(*check.expect.product, (std::array<std::uint8_t, 2>{'P', '1'}));
  // Lists from repeated options add up in the order given: "2,4" and then "11" make 2, 4, 11.
  EXPECT_EQ(check.expect.types, (std::vector<std::uint32_t>{2, 4, 11}));
  ASSERT_TRUE(check.expect.minVersion);
  // The text fills the first six bytes; the last two stay 0.
  EXPECT_EQ(*check.expect.minVersion,
            (ContentsVersion{1, 2, 0, 0, 'B', 3, 0, 0}));
  EXPECT_FALSE(parse({"a.rom"}).expect.any());

  const CheckImageRequest extract =
      parse({"--expect-type", "0,4294967295", "-x2", "a.rom", "out"});
  EXPECT_EQ(extract.mode, CheckMode::Extract);
  // Both ends of the 32-bit range are valid types, so 0 does not mean "none given".
  EXPECT_EQ(extract.expect.types, (std::vector<std::uint32_t>{0, 4294967295}));
  const CheckImageRequest unpack =
      parse({"--min-version=0.0.0.0A0", "-u", "d", "a.rom"});
  EXPECT_EQ(unpack.mode, CheckMode::Unpack);
  // The option counts as given even with zeros for its numbers, because presence is kept apart
  // from the value.
  EXPECT_TRUE(unpack.expect.minVersion);

  const CheckImageRequest keys =
      parse({"--key", "a.pub", "--key=keys/", "--key", "b.pub", "a.rom"});
  // Order is preserved, and the trailing slash of a folder stays as typed.
  EXPECT_EQ(keys.keys, (std::vector<std::string>{"a.pub", "keys/", "b.pub"}));
}

TEST(ExpectationArguments, RefuseValuesTheyCannotReadAndCommandsTheyMiss) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // One message covers the three options, whichever of them was given.
  const std::string elsewhere =
      "--expect-product, --expect-type and --min-version go with the check "
      "of an image, --extract or --unpack";
  // The rows have their image operand, so a refusal comes from the option and not from a missing
  // file. 4294967296 is one past the largest type, and 256 one past the largest version number.
  const Case cases[] = {
      {{"--expect-product", "P", "a"}, "invalid product code 'P'"},
      {{"--expect-product", "P12", "a"}, "invalid product code 'P12'"},
      {{"--expect-product", "P1", "--expect-product", "P2", "a"},
       "--expect-product given twice"},
      {{"--expect-type", "2,", "a"}, "invalid image type list '2,'"},
      {{"--expect-type", ",2", "a"}, "invalid image type list ',2'"},
      {{"--expect-type", "0x2", "a"}, "invalid image type list '0x2'"},
      {{"--expect-type", "-1", "a"}, "invalid image type list '-1'"},
      {{"--expect-type", "4294967296", "a"},
       "invalid image type list '4294967296'"},
      {{"--min-version", "1.0.0.0", "a"}, "invalid version '1.0.0.0'"},
      {{"--min-version", "1.0.0.0X1", "a"}, "invalid version '1.0.0.0X1'"},
      {{"--min-version", "1.0.0.256R1", "a"}, "invalid version '1.0.0.256R1'"},
      {{"--min-version", "1.0.0.0R1", "--min-version", "2.0.0.0R1", "a"},
       "--min-version given twice"},
      {{"--scan", "--expect-type", "2", "a"}, elsewhere},
      {{"--sign", "k.key", "--min-version", "1.0.0.0R1", "a"}, elsewhere},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const CheckImageRequest request = parse(c.args);
    EXPECT_EQ(request.mode, CheckMode::UsageError);
    EXPECT_EQ(request.message, c.message);
  }
}

}  // namespace
}  // namespace zorv
