/*
 * Runs the combining code on in-memory scripted streams, so that a chosen read, write, seek or
 * close can be made to fail, and checks the result, the report text and the output bytes together.
 * Inputs are built as complete images, copied one after another into the output, and then the
 * headers already in the output are linked through seeks, reads and writes. The last step,
 * flushing and closing the output, is tested apart from the copying and linking. The expected
 * numbers follow from a 256-byte header in front of each image's contents.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ops/image_ops.hpp"
#include "test_support.hpp"

namespace zorv {
namespace {

using test::beAt;
using test::captureText;
using test::headerBytes;
using test::imageOf;
using test::openScripted;
using test::StreamScript;

struct Combined {
  bool ok = false;
  std::string stdoutText;
  std::string output;
};

// The streams work on the caller's scripts, so these must stay in place until the streams are
// closed here. Failure positions set in a script beforehand take effect during the call.
Combined combine(std::vector<StreamScript>& inputs, StreamScript& output) {
  std::vector<std::FILE*> streams;
  for (StreamScript& input : inputs)
    streams.push_back(openScripted(input, "r"));
  // Opened for reading as well as writing, because linking reads headers back from the output.
  std::FILE* out = openScripted(output, "w+");
  std::vector<std::uint8_t> buffer(COPY_BUFFER_SIZE);
  Combined result;
  result.stdoutText = captureText([&](TextStream& report) {
    result.ok = combineImageStreams(streams, out, buffer, report);
  });
  // Taken before the streams are closed, so it holds what had reached the output when
  // combineImageStreams returned.
  result.output = output.data;
  for (std::FILE* stream : streams) std::fclose(stream);
  std::fclose(out);
  return result;
}

std::vector<StreamScript> scripts(const std::vector<std::string>& contents) {
  std::vector<StreamScript> result(contents.size());
  for (std::size_t i = 0; i < contents.size(); ++i)
    result[i].data = contents[i];
  return result;
}

// The images are 1256, 756 and 356 bytes long, 2368 in all. Each linked header holds its own
// image's length as the offset to the next header, and the bytes from itself to the end of the
// chain: 2368 for the first, 2368 - 1256 = 1112 for the second.
TEST(CombineImageStreams, LinksEveryHeaderButTheLast) {
  const std::string a = imageOf(std::string(1000, 'a'), 2);
  const std::string b = imageOf(std::string(500, 'b'), 4);
  const std::string c = imageOf(std::string(100, 'c'), 5);
  auto inputs = scripts({a, b, c});
  StreamScript output;
  const Combined combined = combine(inputs, output);
  EXPECT_TRUE(combined.ok);
  EXPECT_EQ(combined.stdoutText,
            "len input file 1 = 0x4E8\n"
            "len input file 2 = 0x2F4\n"
            "len input file 3 = 0x164\n"
            "offset to next header = 1256\n"
            "chained image length remaining = 2368\n"
            "offset to next header = 756\n"
            "chained image length remaining = 1112\n");
  const std::string& out = combined.output;
  ASSERT_EQ(out.size(), 2368u);
  EXPECT_EQ(beAt(out, 200), 1256u);
  EXPECT_EQ(beAt(out, 208), 2368u);
  // The header's 32-bit checksum must come to 0 over its 256 bytes, so changing the link fields
  // also requires the field at 16 to be recomputed.
  EXPECT_EQ(imageChecksum32(out.data(), 256), 0u);
  EXPECT_EQ(beAt(out, 1256 + 200), 756u);
  EXPECT_EQ(beAt(out, 1256 + 208), 1112u);
  EXPECT_EQ(imageChecksum32(out.data() + 1256, 256), 0u);
  // The third image starts at 1256 + 756 = 2012 and must be identical to its input, header
  // included.
  EXPECT_EQ(out.substr(2012), c);
  // Only the link fields and the header checksum changed.
  std::string relinked = out;
  // Puts the original values back into the three changed fields of both linked headers; any other
  // altered byte then shows up in the comparison.
  for (const std::size_t header : {0u, 1256u}) {
    for (const std::size_t field : {16u, 200u, 208u}) {
      relinked.replace(header + field, 4,
                       (a + b + c).substr(header + field, 4));
    }
  }
  EXPECT_EQ(relinked, a + b + c);
}

// Call positions count from 1, and 0 means that no call of that kind fails.
struct HeaderFailure {
  const char* what;
  int failSeekAt;
  int failWriteAt;
  const char* tail;  // stdout after the three length lines
};

TEST(CombineImageStreams, HeaderUpdateFailuresAreReported) {
  // Unbuffered writes: calls 1 to 3 copy the inputs, 4 writes the first
  // header and 5 the second. Seeks: 1 and 2 for the first header, 3 to
  // re-read it, 4 and 5 for the second.
  const HeaderFailure cases[] = {
      {"seek before the first read", 1, 0,
       "Error: fseek() during header update\n"},
      {"seek before the first write", 2, 0,
       "offset to next header = 259\nchained image length remaining = 779\n"
       "Error: fseek() during header update\n"},
      {"first header write", 0, 4,
       "offset to next header = 259\nchained image length remaining = 779\n"
       "Error: fwrite() during header update\n"},
      {"seek to the second header", 4, 0,
       "offset to next header = 259\nchained image length remaining = 779\n"
       "Error: fseek() during header update\n"},
      {"second header write", 0, 5,
       "offset to next header = 259\nchained image length remaining = 779\n"
       "offset to next header = 261\nchained image length remaining = 520\n"
       "Error: fwrite() during header update\n"},
  };
  for (const HeaderFailure& c : cases) {
    auto inputs =
        scripts({imageOf("abc", 2), imageOf("abcde", 4), imageOf("abc", 2)});
    StreamScript output;
    output.failSeekAt = c.failSeekAt;
    output.failWriteAt = c.failWriteAt;
    const Combined combined = combine(inputs, output);
    EXPECT_FALSE(combined.ok) << c.what;
    EXPECT_EQ(combined.stdoutText,
              std::string("len input file 1 = 0x103\nlen input file 2 = 0x105\n"
                          "len input file 3 = 0x103\n") +
                  c.tail)
        << c.what;
    // 259 + 261 + 259 bytes: all inputs are copied before linking starts, so a failed header
    // update still leaves an output of full length.
    EXPECT_EQ(combined.output.size(), 779u) << c.what;
  }
}

TEST(CombineImageStreams, AReadErrorOnAnInputIsNotItsEnd) {
  auto inputs = scripts({imageOf("abc", 2), imageOf("abcde", 4)});
  inputs[1].readChunk = 100;
  // The first 100-byte read of the 261-byte image succeeds and the second fails, so no length line
  // appears for input 2.
  inputs[1].failReadAt = 2;
  StreamScript output;
  const Combined combined = combine(inputs, output);
  EXPECT_FALSE(combined.ok);
  EXPECT_EQ(combined.stdoutText, "len input file 1 = 0x103\nError: fread()\n");
  // The chunk the error cut short is not written.
  EXPECT_EQ(combined.output.size(), 259u);
}

TEST(CombineImageStreams, ASecondHeaderPastTheEndIsAShortRead) {
  // Input 1 claims more contents than it has: the second header would lie
  // beyond the end of the output.
  std::string first = imageOf("abc", 2);
  // Byte 41 is the second highest of a big-endian length at 40, so this adds 0x100000: 1048576 + 3
  // + 256 gives the offset 1048835, far past the 779 bytes written.
  first[41] = '\x10';
  auto inputs = scripts({first, imageOf("abcde", 4), imageOf("abc", 2)});
  StreamScript output;
  const Combined combined = combine(inputs, output);
  EXPECT_FALSE(combined.ok);
  EXPECT_EQ(combined.stdoutText,
            "len input file 1 = 0x103\nlen input file 2 = 0x105\n"
            "len input file 3 = 0x103\n"
            "offset to next header = 1048835\n"
            "chained image length remaining = 779\n"
            "Error: fread() during header update\n");
}

// An earlier failure stays a failure and adds no message, even when flush and close would fail
// too.
TEST(FinishCombinedOutput, AFailedFlushOrCloseIsAFailure) {
  struct Case {
    const char* what;
    int failWriteAt;
    bool failClose;
    bool ok;  // the result so far
    const char* expectedStdout;
    bool expected;
  };
  const Case cases[] = {
      {"all well", 0, false, true, "", true},
      {"flush fails", 1, false, true, "Error: fflush()\n", false},
      {"close fails", 0, true, true, "Error: fclose()\n", false},
      {"after an earlier failure", 1, true, false, "", false},
  };
  for (const Case& c : cases) {
    StreamScript script;
    script.failWriteAt = c.failWriteAt;
    script.failClose = c.failClose;
    // Buffered, so that the text is still pending when the call starts and the scripted write
    // failure strikes in its flush.
    std::FILE* out = openScripted(script, "w", /*buffered=*/true);
    std::fputs("pending", out);
    // Starts as the opposite of the expected value, so the check cannot pass unless the call's
    // result is stored.
    bool result = !c.expected;
    const std::string printed = captureText([&](TextStream& report) {
      result = finishCombinedOutput(out, c.ok, report);
    });
    EXPECT_EQ(result, c.expected) << c.what;
    EXPECT_EQ(printed, c.expectedStdout) << c.what;
  }
}

}  // namespace
}  // namespace zorv
