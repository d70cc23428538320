#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "makeimage/makeimage.hpp"
#include "test_support.hpp"

namespace zorv {
namespace {

using test::openScripted;
using test::StreamScript;

// Create mode's file handling, its files opened through scripted streams:
// a close of the output that fails is a failed run, though every write
// went through.
TEST(MakeImageFile, AFailedCloseOfTheOutputIsAFailure) {
  for (const bool failClose : {false, true}) {
    StreamScript source;
    source.data = "abc";
    StreamScript output;
    output.failClose = failClose;
    const FileOpener open = [&](const char* path, const char*) {
      return FileHandle(
          openScripted(std::string(path) == "abc.bin" ? source : output,
                       std::string(path) == "abc.bin" ? "r" : "w+"));
    };
    CreateSettings settings;
    settings.imageType = 2;
    bool made = false;
    std::string errText;
    const std::string outText = test::captureText([&](TextStream& out) {
      errText = test::captureText([&](TextStream& err) {
        made = makeImageFile("abc.bin", "abc.rom", settings, {out, err},
                             open) == Verdict::Ok;
      });
    });
    EXPECT_EQ(made, !failClose);
    EXPECT_EQ(outText, "len input file = 0x3\nchecksum = 0x9E9D9CFF\n");
    EXPECT_EQ(errText, failClose ? "Error making image \"abc.rom\"\n" : "");
    EXPECT_EQ(output.data, test::kAbcNoOptions.bytes());
  }
}

}  // namespace
}  // namespace zorv
