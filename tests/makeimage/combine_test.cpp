#include <gtest/gtest.h>

#include <vector>

#include "fixtures.hpp"
#include "makeimage/makeimage.hpp"
#include "test_support.hpp"

namespace zorv {
namespace {

using test::captureText;
using test::KnownChain;
using test::openScripted;
using test::StreamScript;

struct Combined {
  bool ok = false;
  std::string stdoutText;
  std::string output;
  std::uint64_t progressed = 0;  // the bytes the progress line was told of
};

Combined combine(std::vector<StreamScript>& inputs, StreamScript& output) {
  std::vector<std::FILE*> streams;
  streams.reserve(inputs.size());
  for (StreamScript& input : inputs)
    streams.push_back(openScripted(input, "r"));
  std::FILE* out = openScripted(output, "w+");
  std::vector<std::uint8_t> buffer(COPY_BUFFER_SIZE);
  Combined result;
  test::ProgressRecord progress;
  result.stdoutText = captureText([&](TextStream& report) {
    result.ok = combineImageStreams(streams, out, buffer, report, nullptr,
                                    &progress) == Verdict::Ok;
  });
  result.output = output.data;
  result.progressed = progress.bytes();
  for (std::FILE* stream : streams) (void)std::fclose(stream);
  (void)std::fclose(out);
  return result;
}

std::vector<StreamScript> scripts(const std::vector<std::string>& contents) {
  std::vector<StreamScript> result(contents.size());
  for (std::size_t i = 0; i < contents.size(); ++i)
    result[i].data = contents[i];
  return result;
}

// Scripts over the inputs of `chain`.
std::vector<StreamScript> inputsOf(const KnownChain& chain) {
  std::vector<std::string> contents;
  for (const test::KnownImage* input : chain.inputs) {
    contents.push_back(input->bytes());
  }
  return scripts(contents);
}

// The first `count` lines of `text`.
std::string firstLines(const std::string& text, int count) {
  std::size_t end = 0;
  for (int i = 0; i < count; ++i) end = text.find('\n', end) + 1;
  return text.substr(0, end);
}

// Every known chain from its inputs: the golden bytes, in which only the
// link fields and header checksums differ from the inputs, and a checksum
// that brings each header's sum to zero.
TEST(CombineImageStreams, LinksEveryHeaderButTheLast) {
  for (const KnownChain* chain : test::kKnownChains) {
    SCOPED_TRACE(chain->name);
    auto inputs = inputsOf(*chain);
    StreamScript output;
    const Combined combined = combine(inputs, output);
    EXPECT_TRUE(combined.ok);
    EXPECT_EQ(combined.stdoutText, chain->combineReport());
    EXPECT_EQ(combined.output, chain->bytes());
    EXPECT_EQ(combined.progressed, chain->bytes().size());
    for (std::size_t n = 0; n < chain->inputs.size(); ++n) {
      EXPECT_EQ(
          imageChecksum32(combined.output.data() + chain->offsetOf(n), 256), 0u)
          << "header " << n + 1;
    }
  }
}

struct HeaderFailure {
  const char* what;
  int failSeekAt;
  int failWriteAt;
  int linesBefore;  // of the chain's report, printed before the failure
  const char* failure;
};

TEST(CombineImageStreams, HeaderUpdateFailuresAreReported) {
  // The a, b, a chain, written unbuffered: calls 1 to 3 copy the inputs, 4
  // writes the first header and 5 the second. Seeks: 1 and 2 for the first
  // header, 3 to re-read it, 4 and 5 for the second. Its report has three
  // length lines, then two lines for each link.
  const KnownChain& chain = test::kChainABA;
  const HeaderFailure cases[] = {
      {"seek before the first read", 1, 0, 3,
       "Error: fseek() during header update\n"},
      {"seek before the first write", 2, 0, 5,
       "Error: fseek() during header update\n"},
      {"first header write", 0, 4, 5, "Error: fwrite() during header update\n"},
      {"seek to the second header", 4, 0, 5,
       "Error: fseek() during header update\n"},
      {"second header write", 0, 5, 7,
       "Error: fwrite() during header update\n"},
  };
  for (const HeaderFailure& c : cases) {
    auto inputs = inputsOf(chain);
    StreamScript output;
    output.failSeekAt = c.failSeekAt;
    output.failWriteAt = c.failWriteAt;
    const Combined combined = combine(inputs, output);
    EXPECT_FALSE(combined.ok) << c.what;
    EXPECT_EQ(combined.stdoutText,
              firstLines(chain.combineReport(), c.linesBefore) + c.failure)
        << c.what;
    EXPECT_EQ(combined.output.size(), chain.bytes().size()) << c.what;
  }
}

TEST(CombineImageStreams, AReadErrorOnAnInputIsNotItsEnd) {
  auto inputs =
      scripts({test::kAbcNoOptions.bytes(), test::kAbcdeType4.bytes()});
  inputs[1].readChunk = 100;
  inputs[1].failReadAt = 2;
  StreamScript output;
  const Combined combined = combine(inputs, output);
  EXPECT_FALSE(combined.ok);
  EXPECT_EQ(combined.stdoutText, "len input file 1 = 0x103\nError: fread()\n");
  // The chunk the error cut short is not written.
  EXPECT_EQ(combined.output.size(), 259u);
}

// An input before the last that proves, once copied, not to be one whole
// image (only one read from a pipe can) stops the combine before its header
// is linked, and says which it is; the last input may be anything.
TEST(CombineImageStreams, AnInputBeforeTheLastMustBeOneWholeImage) {
  std::string claimsMore = test::kAbcNoOptions.bytes();
  claimsMore[41] = '\x10';  // ContentsLength 0x100003
  struct Case {
    const char* what;
    std::vector<std::string> inputs;
    PartialInput expected;
  };
  const Case cases[] = {
      {"contents longer than the input",
       {claimsMore, test::kAbcdeType4.bytes()},
       {1, 0x103, 0x100103}},
      {"short of a header",
       {test::kAbcNoOptions.bytes(), std::string(100, 'x'),
        test::kAbcNoOptions.bytes()},
       {2, 100, 0}},
      {"padded",
       {test::kAbcNoOptions.bytes() + std::string(9, '\xFF'),
        test::kAbcdeType4.bytes()},
       {1, 0x10C, 0x103}},
  };
  for (const Case& c : cases) {
    auto inputs = scripts(c.inputs);
    std::vector<std::FILE*> streams;
    for (StreamScript& input : inputs) {
      streams.push_back(openScripted(input, "r"));
    }
    StreamScript output;
    std::FILE* out = openScripted(output, "w+");
    std::vector<std::uint8_t> buffer(COPY_BUFFER_SIZE);
    PartialInput partial;
    bool ok = true;
    (void)captureText([&](TextStream& report) {
      ok = combineImageStreams(streams, out, buffer, report, &partial) ==
           Verdict::Ok;
    });
    for (std::FILE* stream : streams) (void)std::fclose(stream);
    (void)std::fclose(out);
    EXPECT_FALSE(ok) << c.what;
    EXPECT_EQ(partial.number, c.expected.number) << c.what;
    EXPECT_EQ(partial.length, c.expected.length) << c.what;
    EXPECT_EQ(partial.described, c.expected.described) << c.what;
    // From that input on, the bytes are left as they came.
    const std::size_t at = c.expected.number == 1 ? 0 : c.inputs[0].size();
    std::string all;
    for (const std::string& input : c.inputs) all += input;
    EXPECT_EQ(output.data.substr(at), all.substr(at)) << c.what;
  }
}

TEST(FinishCombinedOutput, AFailedFlushOrCloseIsAFailure) {
  struct Case {
    const char* what;
    const char* expectedStdout;
    int failWriteAt;
    bool failClose;
    bool ok;  // the result so far
    bool expected;
  };
  const Case cases[] = {
      {"all well", "", 0, false, true, true},
      {"flush fails", "Error: fflush()\n", 1, false, true, false},
      {"close fails", "Error: fclose()\n", 0, true, true, false},
      {"after an earlier failure", "", 1, true, false, false},
  };
  for (const Case& c : cases) {
    StreamScript script;
    script.failWriteAt = c.failWriteAt;
    script.failClose = c.failClose;
    std::FILE* out = openScripted(script, "w", /*buffered=*/true);
    EXPECT_GE(std::fputs("pending", out), 0);
    bool result = !c.expected;
    const std::string printed = captureText([&](TextStream& report) {
      result = finishCombinedOutput(out, c.ok ? Verdict::Ok : Verdict::Trouble,
                                    report) == Verdict::Ok;
    });
    EXPECT_EQ(result, c.expected) << c.what;
    EXPECT_EQ(printed, c.expectedStdout) << c.what;
  }
}

}  // namespace
}  // namespace zorv
