#include "io/copy.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "test_support.hpp"

namespace zorv {
namespace {

using test::openScripted;
using test::StreamScript;

struct Copy {
  CopyResult result;
  std::string written;
  std::uint32_t checksum;
  test::ProgressRecord progress;
};

Copy copyThrough(StreamScript& in, std::size_t bufferSize, std::uint64_t limit,
                 int failWriteAt = 0, std::size_t holdBack = 0,
                 StreamScript* output = nullptr) {
  StreamScript scratch;
  StreamScript& out = output != nullptr ? *output : scratch;
  out.failWriteAt = failWriteAt;
  std::FILE* inFile = openScripted(in, "r", /*buffered=*/true);
  std::FILE* outFile = openScripted(out, "a");
  std::vector<std::uint8_t> buffer(bufferSize);
  ImageChecksum32Stream checksum;
  test::ProgressRecord progress;
  const CopyResult result = copyStream(
      inFile, outFile, buffer, limit,
      [&checksum](const std::uint8_t* data, std::size_t size) {
        checksum.update(data, size);
      },
      holdBack, &progress);
  (void)std::fclose(inFile);
  (void)std::fclose(outFile);
  return {result, out.data, checksum.finish(), progress};
}

TEST(CopyStream, CopiesEveryByteAndChecksumsIt) {
  StreamScript in;
  for (int i = 0; i < 1000; ++i) in.data += static_cast<char>(i * 7);
  in.readChunk = 3;  // pieces shorter than the buffer, as from a pipe
  const Copy copy = copyThrough(in, 64, 1 << 20);
  EXPECT_EQ(copy.result.status, CopyStatus::Ok);
  EXPECT_EQ(copy.result.bytes, 1000u);
  EXPECT_EQ(copy.written, in.data);
  EXPECT_EQ(copy.checksum, imageChecksum32(in.data.data(), 1000));
}

TEST(CopyStream, AReadErrorIsNotEndOfFile) {
  StreamScript in;
  in.data = std::string(100, 'x');
  in.readChunk = 10;
  in.failReadAt = 4;  // after 30 bytes, within the second chunk
  const Copy copy = copyThrough(in, 20, 1 << 20);
  EXPECT_EQ(copy.result.status, CopyStatus::ReadError);
  ASSERT_TRUE(copy.result.error);
  EXPECT_STREQ(copy.result.error->operation, "read");
  // The chunk the error cut short is not written.
  EXPECT_EQ(copy.result.bytes, 20u);
  EXPECT_EQ(copy.written, std::string(20, 'x'));
}

TEST(CopyStream, AFailedWriteStopsTheCopy) {
  StreamScript in;
  in.data = std::string(100, 'y');
  const Copy copy = copyThrough(in, 40, 1 << 20, /*failWriteAt=*/2);
  EXPECT_EQ(copy.result.status, CopyStatus::WriteError);
  EXPECT_EQ(copy.result.bytes, 40u);
  ASSERT_TRUE(copy.result.error);
  EXPECT_EQ(copy.result.error->error, ENOSPC);
  EXPECT_EQ(copy.result.error->offset, 40u);
}

TEST(CopyStream, StopsBeforeAChunkThatWouldPassTheLimit) {
  StreamScript in;
  in.data = std::string(100, 'z');
  const Copy atLimit = copyThrough(in, 30, 100);
  EXPECT_EQ(atLimit.result.status, CopyStatus::Ok);
  EXPECT_EQ(atLimit.result.bytes, 100u);

  StreamScript over;
  over.data = std::string(101, 'z');
  const Copy overLimit = copyThrough(over, 30, 100);
  EXPECT_EQ(overLimit.result.status, CopyStatus::TooLarge);
  EXPECT_EQ(overLimit.result.bytes, 90u);
  EXPECT_EQ(overLimit.written, std::string(90, 'z'));
}

// With the output a few bytes past a chunk boundary (create mode's header),
// holding those bytes back puts every write but the first and the last on
// the output's chunk boundaries, however the input arrives.
TEST(CopyStream, HeldBackBytesKeepTheWritesOnChunkBoundaries) {
  for (const std::size_t readChunk : {std::size_t{1000}, std::size_t{7}}) {
    StreamScript in;
    for (int i = 0; i < 3 * 64 + 5; ++i) in.data += static_cast<char>(i * 5);
    in.readChunk = readChunk;
    StreamScript out;
    out.data = std::string(16, 'h');  // stands 16 bytes into the output
    out.position = 16;
    const Copy copy = copyThrough(in, 16 + 64, 1 << 20, 0, 16, &out);
    EXPECT_EQ(copy.result.status, CopyStatus::Ok);
    EXPECT_EQ(copy.result.bytes, in.data.size());
    EXPECT_EQ(copy.written, std::string(16, 'h') + in.data);
    EXPECT_EQ(copy.checksum, imageChecksum32(in.data.data(), 3 * 64 + 5));
    // The short last chunk goes out less the bytes held back, which follow
    // at the end of the input.
    EXPECT_EQ(out.writeEnds, (std::vector<std::size_t>{64, 128, 192, 197, 213}))
        << readChunk;
  }
}

// Whatever ends a copy that holds bytes back, every chunk read whole before
// the end is in the output, as when each chunk goes out at once.
TEST(CopyStream, HeldBackBytesAreWrittenWhateverEndsTheCopy) {
  struct Case {
    const char* what;
    std::size_t size;
    int failReadAt;
    int failWriteAt;
    std::uint64_t limit;
    CopyStatus status;
    std::uint64_t bytes;
    std::uint64_t read;  // the chunks read whole, as the progress saw them
  };
  const Case cases[] = {
      // Reads of 10 bytes, two to a chunk of 20: the fourth fails.
      {"read error", 100, 4, 0, 1 << 20, CopyStatus::ReadError, 20, 20},
      {"too large", 101, 0, 0, 100, CopyStatus::TooLarge, 100, 100},
      {"end of input", 50, 0, 0, 1 << 20, CopyStatus::Ok, 50, 50},
      // The held bytes go out in the last write, which fails.
      {"last write", 5, 0, 1, 1 << 20, CopyStatus::WriteError, 0, 5},
  };
  for (const Case& c : cases) {
    StreamScript in;
    in.data = std::string(c.size, 'x');
    in.readChunk = 10;
    in.failReadAt = c.failReadAt;
    const Copy copy = copyThrough(in, 8 + 20, c.limit, c.failWriteAt, 8);
    EXPECT_EQ(copy.result.status, c.status) << c.what;
    EXPECT_EQ(copy.result.bytes, c.bytes) << c.what;
    EXPECT_EQ(copy.written, std::string(c.bytes, 'x')) << c.what;
    EXPECT_EQ(copy.progress.bytes(), c.read) << c.what;
    EXPECT_EQ(copy.progress.passes.size(), 1u) << c.what;
  }
}

// Between regular files the kernel copies; the limit still holds exactly.
TEST(AppendStream, CopiesRegularFilesAndKeepsTheLimit) {
  const std::string data = [] {
    std::string bytes;
    for (int i = 0; i < 100000; ++i) bytes += static_cast<char>(i * 13);
    return bytes;
  }();
  struct Case {
    std::uint64_t limit;
    CopyStatus status;
    std::uint64_t bytes;
  };
  const Case cases[] = {{1000000, CopyStatus::Ok, 100000},
                        {100000, CopyStatus::Ok, 100000},
                        {99999, CopyStatus::TooLarge, 99999},
                        {0, CopyStatus::TooLarge, 0}};
  for (const Case& c : cases) {
    for (const bool withProgress : {false, true}) {
      std::FILE* in = std::tmpfile();
      std::FILE* out = std::tmpfile();
      ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), in), data.size());
      std::rewind(in);
      EXPECT_GE(std::fputs("head", out),
                0);  // appended after what the output holds
      std::vector<std::uint8_t> buffer(64);
      test::ProgressRecord progress;
      const CopyResult result = appendStream(
          in, out, buffer, c.limit, withProgress ? &progress : nullptr);
      EXPECT_EQ(result.status, c.status) << c.limit;
      EXPECT_EQ(result.bytes, c.bytes) << c.limit;
      // Every byte copied, and none other, advanced the line.
      EXPECT_EQ(progress.bytes(), withProgress ? c.bytes : 0) << c.limit;
      std::rewind(out);
      std::string copied(200000, '\0');
      copied.resize(std::fread(copied.data(), 1, copied.size(), out));
      EXPECT_EQ(copied, "head" + data.substr(0, c.bytes)) << c.limit;
      (void)std::fclose(in);
      (void)std::fclose(out);
    }
  }
}

TEST(AppendStream, FallsBackToTheBufferForOtherStreams) {
  StreamScript in;
  in.data = std::string(1000, 'q');
  StreamScript out;
  std::FILE* inFile = openScripted(in, "r", true);
  std::FILE* outFile = openScripted(out, "w");
  std::vector<std::uint8_t> buffer(64);
  test::ProgressRecord progress;
  const CopyResult result =
      appendStream(inFile, outFile, buffer, 1 << 20, &progress);
  (void)std::fclose(inFile);
  (void)std::fclose(outFile);
  EXPECT_EQ(result.status, CopyStatus::Ok);
  EXPECT_EQ(out.data, in.data);
  EXPECT_EQ(progress.bytes(), 1000u);
}

// A large file goes through the kernel in pieces when the line is shown,
// so that it moves during the copy; without it, in one call.
TEST(AppendStream, TheKernelCopyAdvancesPieceByPiece) {
  std::FILE* in = std::tmpfile();
  std::FILE* out = std::tmpfile();
  const std::uint64_t size = 2 * kKernelProgressChunk + 5;
  // A file of holes: large, yet nothing to write.
  ASSERT_EQ(ftruncate(fileno(in), static_cast<off_t>(size)), 0);
  std::vector<std::uint8_t> buffer(64);
  test::ProgressRecord progress;
  const CopyResult result = appendStream(in, out, buffer, size, &progress);
  EXPECT_EQ(result.status, CopyStatus::Ok);
  EXPECT_EQ(result.bytes, size);
  EXPECT_EQ(progress.bytes(), size);
  EXPECT_GE(progress.passes.back().pieces.size(), 3u);
  for (const std::uint64_t piece : progress.passes.back().pieces) {
    EXPECT_LE(piece, kKernelProgressChunk);
  }
  (void)std::fclose(in);
  (void)std::fclose(out);
}

}  // namespace
}  // namespace zorv
