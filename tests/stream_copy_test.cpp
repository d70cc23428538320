/*
 * Runs copyStream from one scripted stream to another and checks its status, byte count, output
 * and checksum. Each case scripts the input and passes it to a shared helper, which owns the
 * output script and returns what the copy left behind. Failures are set by call number, so each
 * strikes at a known byte.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ops/stream_copy.hpp"
#include "test_support.hpp"

namespace zorv {
namespace {

using test::openScripted;
using test::StreamScript;

struct Copy {
  CopyResult result;
  std::string written;
  std::uint32_t checksum;
};

// The size of the buffer is the size of a chunk, so it decides where the limit and a numbered
// write failure fall. The output is unbuffered: write number 2 is the second chunk.
Copy copyThrough(StreamScript& in, std::size_t bufferSize, std::uint64_t limit,
                 int failWriteAt = 0) {
  StreamScript out;
  out.failWriteAt = failWriteAt;
  std::FILE* inFile = openScripted(in, "r", /*buffered=*/true);
  std::FILE* outFile = openScripted(out, "w");
  std::vector<std::uint8_t> buffer(bufferSize);
  ImageChecksum32Stream checksum;
  const CopyResult result = copyStream(inFile, outFile, buffer, limit, &checksum);
  std::fclose(inFile);
  std::fclose(outFile);
  return {result, out.data, checksum.finish()};
}

// The 1000 bytes make 15 chunks of 64 and a last one of 40.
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
  // The chunk the error cut short is not written.
  EXPECT_EQ(copy.result.bytes, 20u);
  EXPECT_EQ(copy.written, std::string(20, 'x'));
}

// Only the first chunk of 40 counts; the one whose write failed adds nothing.
TEST(CopyStream, AFailedWriteStopsTheCopy) {
  StreamScript in;
  in.data = std::string(100, 'y');
  const Copy copy = copyThrough(in, 40, 1 << 20, /*failWriteAt=*/2);
  EXPECT_EQ(copy.result.status, CopyStatus::WriteError);
  EXPECT_EQ(copy.result.bytes, 40u);
}

TEST(CopyStream, StopsBeforeAChunkThatWouldPassTheLimit) {
  StreamScript in;
  in.data = std::string(100, 'z');
  const Copy atLimit = copyThrough(in, 30, 100);
  EXPECT_EQ(atLimit.result.status, CopyStatus::Ok);
  EXPECT_EQ(atLimit.result.bytes, 100u);

  // After 30, 60 and 90 bytes the last 11 would make 101, past 100.
  StreamScript over;
  over.data = std::string(101, 'z');
  const Copy overLimit = copyThrough(over, 30, 100);
  EXPECT_EQ(overLimit.result.status, CopyStatus::TooLarge);
  EXPECT_EQ(overLimit.result.bytes, 90u);
  EXPECT_EQ(overLimit.written, std::string(90, 'z'));
}

}  // namespace
}  // namespace zorv
