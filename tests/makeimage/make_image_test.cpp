#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "makeimage/makeimage.hpp"
#include "test_support.hpp"

namespace zorv {
namespace {

using test::beAt;
using test::captureText;
using test::KnownImage;
using test::kPlaceholder;
using test::openScripted;
using test::StreamScript;

struct Made {
  bool ok = false;
  std::string stdoutText;
  std::string written;  // the output as makeImage left it, before any close
  std::uint64_t progressed = 0;  // the bytes the progress line was told of
};

enum class Output { Unbuffered, Buffered };

// Runs makeImage from `source` to `output` with `settings`.
Made make(StreamScript& source, StreamScript& output,
          const CreateSettings& settings = {},
          Output buffering = Output::Unbuffered) {
  Made made;
  std::FILE* in = openScripted(source, "r");
  std::FILE* out = openScripted(output, "w+", buffering == Output::Buffered);
  test::ProgressRecord progress;
  made.stdoutText = captureText([&](TextStream& report) {
    made.ok = makeImage(in, out, settings, report, &progress) == Verdict::Ok;
  });
  made.written = output.data;
  made.progressed = progress.bytes();
  (void)std::fclose(in);
  (void)std::fclose(out);
  return made;
}

TEST(MakeImage, WritesEveryKnownImageByteForByte) {
  for (const KnownImage* image : test::kKnownImages) {
    SCOPED_TRACE(image->name);
    StreamScript source;
    source.data = image->contents;
    StreamScript output;
    const Made made = make(source, output, image->settings);
    EXPECT_TRUE(made.ok);
    EXPECT_EQ(made.stdoutText, image->createReport());
    EXPECT_EQ(output.data, image->bytes());
    EXPECT_EQ(made.progressed, image->contents.size());
    // Left positioned at its end.
    EXPECT_EQ(output.position, image->bytes().size());
  }
}

TEST(MakeImage, StoresEverySettingUnchanged) {
  StreamScript source;
  source.data = "abcd";
  StreamScript output;
  const Made made = make(source, output,
                         {.imageType = 15,
                          .loadAddress = 0xFFFFFFFF,
                          .imagePartitionKBytes = 1024,
                          .totalPartitionKBytes = 0x80000000});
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
  for (const std::size_t size : {65535u, 65536u, 65537u, 3u * 65536u + 5u}) {
    std::string contents(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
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
      EXPECT_EQ(wholeOut.writeEnds,
                (std::vector<std::size_t>{256, 65536, 131072, 196608, 196613,
                                          196869, 256}));
    }
  }
}

TEST(MakeImage, EmptySourceLeavesThePlaceholder) {
  StreamScript source;
  StreamScript output;
  const Made made = make(source, output, kPlaceholder.settings);
  EXPECT_FALSE(made.ok);
  EXPECT_EQ(made.stdoutText,
            "len input file = 0x0\nError: input file is empty\n");
  EXPECT_EQ(output.data, kPlaceholder.header);
}

struct FailureCase {
  const char* what;
  int failWriteAt;
  int failReadAt;
  int failSeekAt;
  Output buffering;
  std::string expectedStdout;
  std::size_t bytesLeft;
};

TEST(MakeImage, EveryFailingStepReturnsFalse) {
  // The contents of "abcde" under the placeholder's settings: once they
  // are copied, the report is that image's.
  const KnownImage& abcde = test::kAbcdeType4;
  const std::string copied = abcde.createReport();
  const FailureCase cases[] = {
      {"placeholder write", 1, 0, 0, Output::Unbuffered, "Error: fwrite()\n",
       0},
      {"contents write", 2, 0, 0, Output::Unbuffered, "Error: fwrite()\n", 256},
      {"finished header write", 3, 0, 0, Output::Unbuffered, copied, 261},
      {"source read", 0, 1, 0, Output::Unbuffered, "Error: fread()\n", 256},
      {"seek to the start", 0, 0, -1, Output::Unbuffered, copied, 261},
      // Buffered: the first write reaches the file at the seek, the second
      // at the final flush.
      {"final flush", 2, 0, 0, Output::Buffered, copied, 261},
  };
  for (const FailureCase& c : cases) {
    StreamScript source;
    source.data = abcde.contents;
    source.failReadAt = c.failReadAt;
    StreamScript output;
    output.failWriteAt = c.failWriteAt;
    output.failSeekAt = c.failSeekAt;
    const Made made = make(source, output, kPlaceholder.settings, c.buffering);
    EXPECT_FALSE(made.ok) << c.what;
    EXPECT_EQ(made.stdoutText, c.expectedStdout) << c.what;
    EXPECT_EQ(made.written.size(), c.bytesLeft) << c.what;
    if (c.bytesLeft >= 256) {
      EXPECT_EQ(made.written.substr(0, 256), kPlaceholder.header) << c.what;
    }
  }
}

}  // namespace
}  // namespace zorv
