#include <gtest/gtest.h>

#include "ops/image_ops.hpp"
#include "test_support.hpp"

namespace zorv {
namespace {

using test::beAt;
using test::captureText;
using test::fromHex;
using test::openScripted;
using test::StreamScript;

constexpr ContentsVersion kNoVersion{};
constexpr ContentsVersion kVersionP1{1, 0, 0, 0, 'R', 1, 'P', '1'};

struct Made {
  bool ok = false;
  std::string stdoutText;
  std::string written;  // the output as makeImage left it, before any close
};

// Runs makeImage from `source` to `output` with the given settings.
Made make(StreamScript& source, StreamScript& output,
          const ContentsVersion& version = kNoVersion,
          std::uint32_t address = 0, bool bufferedOutput = false,
          std::uint32_t type = 2, std::uint32_t pimg = 0,
          std::uint32_t ptot = 0) {
  Made made;
  std::FILE* in = openScripted(source, "r");
  std::FILE* out = openScripted(output, "w+", bufferedOutput);
  made.stdoutText = captureText([&](TextStream& report) {
    made.ok = makeImage(in, out, type, version, address, pimg, ptot, report);
  });
  made.written = output.data;
  std::fclose(in);
  std::fclose(out);
  return made;
}

// The worked example: type 2, 1.0.0.0R1, P1, 0x23f00000, contents "abc".
const std::string kGoldenHeader =
    fromHex(
        "5441564952 2D3100 00000000 00000100 A564ED7D 00000000 00000002 "
        "00000000"
        "0100000052015031 00000003 00000003 23F00000 9E9D9CFF 00000000") +
    std::string(32, '\0') + fromHex("9E9D9CFF") + std::string(160, '\0');

TEST(MakeImage, WritesTheWorkedExampleByteForByte) {
  StreamScript source;
  source.data = "abc";
  StreamScript output;
  const Made made = make(source, output, kVersionP1, 0x23F00000);
  EXPECT_TRUE(made.ok);
  EXPECT_EQ(made.stdoutText, "len input file = 0x3\nchecksum = 0x9E9D9CFF\n");
  ASSERT_EQ(kGoldenHeader.size(), 256u);
  EXPECT_EQ(output.data, kGoldenHeader + "abc");
  // Left positioned at its end.
  EXPECT_EQ(output.position, 259u);
}

TEST(MakeImage, StoresEverySettingUnchanged) {
  StreamScript source;
  source.data = "abcd";
  StreamScript output;
  const Made made =
      make(source, output, kNoVersion, 0xFFFFFFFF, false, 15, 1024, 0x80000000);
  ASSERT_TRUE(made.ok);
  EXPECT_EQ(made.stdoutText, "len input file = 0x4\nchecksum = 0x9E9D9C9B\n");
  const std::string& image = output.data;
  EXPECT_EQ(beAt(image, 24), 15u);
  EXPECT_EQ(beAt(image, 48), 0xFFFFFFFFu);
  EXPECT_EQ(beAt(image, 204), 1024u);
  EXPECT_EQ(beAt(image, 212), 0x80000000u);
  EXPECT_EQ(beAt(image, 52), 0x9E9D9C9Bu);
  EXPECT_EQ(imageChecksum32(image.data(), 256), 0u);
}

TEST(MakeImage, ChunkBoundariesDoNotChangeTheImage) {
  // One byte below, at and above the chunk size of 65536, and three chunks with 5 bytes left over.
  for (const std::size_t size : {65535u, 65536u, 65537u, 3u * 65536u + 5u}) {
    std::string contents(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
      // i * 131 alone would repeat every 256 bytes; i >> 9 flips the top bit from one 65536-byte
      // chunk to the next, so two neighbours swapped would show.
      contents[i] = static_cast<char>((i * 131) ^ (i >> 9));
    }
    StreamScript whole;
    whole.data = contents;
    StreamScript wholeOut;
    ASSERT_TRUE(make(whole, wholeOut).ok);
    StreamScript trickle;  // a few bytes per read, as from a pipe
    trickle.data = contents;
    trickle.readChunk = 7;
    StreamScript trickleOut;
    ASSERT_TRUE(make(trickle, trickleOut).ok);
    EXPECT_EQ(wholeOut.data, trickleOut.data);
    EXPECT_EQ(wholeOut.data.substr(256), contents);
    EXPECT_EQ(
        beAt(wholeOut.data, 52),
        imageChecksum32(contents.data(), static_cast<std::int32_t>(size)));
    EXPECT_EQ(beAt(wholeOut.data, 40), size);
    // After the placeholder, the contents writes end on the output's chunk
    // boundaries; the rest of a short last chunk follows, then the header.
    if (size == 3u * 65536u + 5u) {
      // The ends are file positions: the first contents write is 65280 bytes, as the placeholder
      // takes 256 of the first 65536. The contents end at 256 + 196613 = 196869, and the closing
      // 256 is the header rewritten from position 0.
      EXPECT_EQ(wholeOut.writeEnds,
                (std::vector<std::size_t>{256, 65536, 131072, 196608, 196613,
                                          196869, 256}));
    }
  }
}

// The placeholder as it stays behind when a later step fails.
std::string placeholder() {
  return fromHex(
             "5441564952 2D3100 00000000 00000100 00000000 00000000 00000002") +
         std::string(4, '\0') + fromHex("0100000052015031") +
         std::string(164, '\0') + fromHex("00000400") + std::string(4, '\0') +
         fromHex("00000800") + std::string(40, '\0');
}

TEST(MakeImage, EmptySourceLeavesThePlaceholder) {
  StreamScript source;
  StreamScript output;
  const Made made =
      make(source, output, kVersionP1, 0x23F00000, false, 2, 0x400, 0x800);
  EXPECT_FALSE(made.ok);
  EXPECT_EQ(made.stdoutText,
            "len input file = 0x0\nError: input file is empty\n");
  EXPECT_EQ(output.data, placeholder());
}

struct FailureCase {
  const char* what;
  int failWriteAt;
  int failReadAt;
  int failSeekAt;
  bool buffered;
  const char* expectedStdout;
  std::size_t bytesLeft;
};

TEST(MakeImage, EveryFailingStepReturnsFalse) {
  const FailureCase cases[] = {
      {"placeholder write", 1, 0, 0, false, "Error: fwrite()\n", 0},
      {"contents write", 2, 0, 0, false, "Error: fwrite()\n", 256},
      {"finished header write", 3, 0, 0, false,
       "len input file = 0x5\nchecksum = 0x399D9C9B\n", 261},
      {"source read", 0, 1, 0, false, "Error: fread()\n", 256},
      {"seek to the start", 0, 0, -1, false,
       "len input file = 0x5\nchecksum = 0x399D9C9B\n", 261},
      // Buffered: the first write reaches the file at the seek, the second
      // at the final flush.
      {"final flush", 2, 0, 0, true,
       "len input file = 0x5\nchecksum = 0x399D9C9B\n", 261},
  };
  for (const FailureCase& c : cases) {
    StreamScript source;
    source.data = "abcde";
    source.failReadAt = c.failReadAt;
    StreamScript output;
    output.failWriteAt = c.failWriteAt;
    output.failSeekAt = c.failSeekAt;
    const Made made =
        make(source, output, kVersionP1, 0, c.buffered, 2, 0x400, 0x800);
    EXPECT_FALSE(made.ok) << c.what;
    EXPECT_EQ(made.stdoutText, c.expectedStdout) << c.what;
    EXPECT_EQ(made.written.size(), c.bytesLeft) << c.what;
    if (c.bytesLeft >= 256) {
      EXPECT_EQ(made.written.substr(0, 256), placeholder()) << c.what;
    }
  }
}

}  // namespace
}  // namespace zorv
