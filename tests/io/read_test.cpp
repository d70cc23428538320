// The read primitive: a full read puts a pipe's pieces together and is
// short only at the end; every failure says it was the read, with errno
// and the offset where it failed; a positioned read leaves the position.
#include "io/read.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "inputs.hpp"
#include "test_support.hpp"

namespace zorv {
namespace {

using test::FedInput;

std::string bytesOf(const std::vector<std::uint8_t>& buffer, std::size_t n) {
  return {reinterpret_cast<const char*>(buffer.data()), n};
}

TEST(ReadFull, PutsAPipesPiecesTogetherAndIsShortOnlyAtTheEnd) {
  std::string data(1000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) {
    data[i] = static_cast<char>(i * 13);
  }
  FedInput input(data, {.piece = 7});
  std::vector<std::uint8_t> buffer(600);
  const std::size_t expected[] = {600, 400, 0};
  std::uint64_t offset = 0;
  for (const std::size_t size : expected) {
    const Result<std::size_t> got = readFull(input.fd(), buffer, offset);
    ASSERT_TRUE(got);
    ASSERT_EQ(got.value(), size);
    EXPECT_EQ(bytesOf(buffer, size), data.substr(offset, size));
    offset += size;
  }
}

// The offset of a failure is the input's offset given for the read, plus
// the bytes a full read had put together before it.
TEST(Read, AFailureSaysItWasTheReadWithErrnoAndWhere) {
  std::vector<std::uint8_t> buffer(600);
  FedInput reset(std::string(1000, 'x'), {.piece = 100, .failAt = 300});
  const Result<std::size_t> full = readFull(reset.fd(), buffer, 5000);
  ASSERT_FALSE(full);
  EXPECT_STREQ(full.error().operation, "read");
  EXPECT_EQ(full.error().error, ECONNRESET);
  EXPECT_EQ(full.error().offset, 5300u);

  test::TempDir dir;
  const int directory = open(dir.path().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(directory, 0);
  for (const Result<std::size_t>& read :
       {readSome(directory, buffer, 40), readAt(directory, buffer, 40),
        readFull(directory, buffer, 40)}) {
    ASSERT_FALSE(read);
    EXPECT_STREQ(read.error().operation, "read");
    EXPECT_EQ(read.error().error, EISDIR);
    EXPECT_EQ(read.error().offset, 40u);
  }
  close(directory);
}

TEST(ReadAt, LeavesThePositionWhereItWas) {
  const Descriptor file = test::fileHolding("0123456789");
  std::vector<std::uint8_t> buffer(3);
  const Result<std::size_t> at = readAt(file.get(), buffer, 5);
  ASSERT_TRUE(at);
  EXPECT_EQ(bytesOf(buffer, at.value()), "567");
  const Result<std::size_t> next = readSome(file.get(), buffer, 0);
  ASSERT_TRUE(next);
  EXPECT_EQ(bytesOf(buffer, next.value()), "012");
}

}  // namespace
}  // namespace zorv
