/*
 * Checks three conversions of command line text: numbers whose base follows from their prefix,
 * version strings, and the output name derived from a source name. Each test walks a table of
 * inputs and expected results and puts the input into the failure message, so one wrong row
 * neither hides the others nor needs a debugger to find. The version tests fill the array
 * beforehand, which shows both what the parser writes and what it leaves alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "cli/makeimage_args.hpp"

namespace zorv {
namespace {

struct NumberCase {
  const char* text;
  std::uint32_t value;
};

TEST(ParseAutoBaseU32, FollowsTheAutomaticBaseRule) {
  // Parsing stops at the first character that is no digit of the base, so "5abc" is 5 and "08" is
  // 0. The limit applies to the magnitude before the sign: "-4294967296" clamps, while "-0x10"
  // gives 2^32 - 16 = 4294967280.
  const NumberCase cases[] = {
      {"5", 5},
      {"0x0A", 10},
      {"0X1f", 31},
      {"010", 8},
      {"08", 0},  // octal: the 8 is no digit
      {"5abc", 5},
      {" 5", 5},
      {"\t\n 7", 7},
      {"+12", 12},
      {"abc", 0},
      {"", 0},
      {"-", 0},
      {"0x", 0},
      {"0xg", 0},
      {"0x23f00000", 0x23F00000},
      {"4294967295", 4294967295u},
      {"0xFFFFFFFF", 4294967295u},
      {"037777777777", 4294967295u},
      // A magnitude above 32 bits clamps, whatever the sign.
      {"4294967296", 4294967295u},
      {"99999999999999999999999999", 4294967295u},
      {"0x100000000", 4294967295u},
      {"-4294967296", 4294967295u},
      // Otherwise "-" negates modulo 2^32.
      {"-1", 4294967295u},
      {"-0x10", 4294967280u},
      {"-4294967295", 1},
      {"3000000000", 3000000000u},
      {"16", 16},
  };
  for (const NumberCase& c : cases) {
    EXPECT_EQ(parseAutoBaseU32(c.text), c.value) << "text \"" << c.text << "\"";
  }
}

struct VersionCase {
  const char* text;
  ContentsVersion bytes;  // bytes 0..5 expected; 6..7 stay as they were
};

TEST(ParseImageVersion, AcceptedTextsFillBytesZeroToFive) {
  const VersionCase cases[] = {
      {"1.0.0.0R1", {1, 0, 0, 0, 'R', 1, 0xEE, 0xEE}},
      {"255.255.255.255A255", {255, 255, 255, 255, 'A', 255, 0xEE, 0xEE}},
      {"1.0.0.0R1-rc", {1, 0, 0, 0, 'R', 1, 0xEE, 0xEE}},
      {"1. 2.3.4B5", {1, 2, 3, 4, 'B', 5, 0xEE, 0xEE}},
      {" +9.8.7.6T 5", {9, 8, 7, 6, 'T', 5, 0xEE, 0xEE}},
      {"-0.0.0.0A0", {0, 0, 0, 0, 'A', 0, 0xEE, 0xEE}},
      {"010.2.3.4R5", {10, 2, 3, 4, 'R', 5, 0xEE, 0xEE}},
  };
  for (const VersionCase& c : cases) {
    ContentsVersion version;
    // 0xEE appears in no expected byte 0 to 5, so a byte the parser failed to write would stand
    // out.
    version.fill(0xEE);
    EXPECT_TRUE(parseImageVersion(c.text, version)) << c.text;
    EXPECT_EQ(version, c.bytes) << c.text;
  }
}

TEST(ParseImageVersion, RefusedTextsWriteNothing) {
  // Among these are a number too large for its byte (256), one that would wrap to 0 in 32 bits
  // (4294967296), and a letter in lower case.
  const char* refused[] = {
      "1.2.3.4X5",
      "1.0.0.0r1",
      "256.0.0.0R1",
      "1.0.0.0R256",
      "1.0.0.0R",
      "1.0.0.0 R1",
      "1.0.0",
      "",
      "1.0.0.0",
      "1 .0.0.0R1",
      "-1.0.0.0R1",
      "1.0.0.0R-1",
      "1.0.0.4294967296R1",
      "x1.0.0.0R1",
      "1.0.0.0RR1",
      "1..0.0R1",
  };
  for (const char* text : refused) {
    ContentsVersion version;
    version.fill(0xEE);
    EXPECT_FALSE(parseImageVersion(text, version)) << "\"" << text << "\"";
    ContentsVersion untouched;
    untouched.fill(0xEE);
    EXPECT_EQ(version, untouched) << text;
  }
}

TEST(ImageOutputName, ReplacesAFinalBinOrAppendsRom) {
  // The suffix is matched with its case and removed once: "file.bin.bin" keeps its first ".bin",
  // and "file.BIN" gets ".rom" appended.
  const std::pair<const char*, const char*> cases[] = {
      {"u-boot.bin", "u-boot.rom"},
      {"file.BIN", "file.BIN.rom"},
      {"file.bin.bin", "file.bin.rom"},
      {"file.bin2", "file.bin2.rom"},
      {"file.", "file..rom"},
      {".bin", ".rom"},
      {"dir/.bin", "dir/.rom"},
      {"a.b/file", "a.b/file.rom"},
      {"a.bin/file", "a.bin/file.rom"},
      {"x.rom", "x.rom.rom"},
      {"bin", "bin.rom"},
      {"-v1.0.0.0R1", "-v1.0.0.0R1.rom"},
  };
  for (const auto& [source, output] : cases) {
    EXPECT_EQ(imageOutputName(source), output) << source;
  }
  // No fixed buffer: a long name is kept whole.
  const std::string longName(1000, 'n');
  EXPECT_EQ(imageOutputName(longName + ".bin"), longName + ".rom");
}

}  // namespace
}  // namespace zorv
