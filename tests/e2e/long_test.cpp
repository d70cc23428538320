// End-to-end runs at the 4 GiB edges, each reading gigabytes of a sparse
// file: labelled "long", they run in the g++ stage of the full test run
// alone.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>

#include "cli_fixture.hpp"

namespace zorv::test {
namespace {

// A file of `size` zero bytes that takes no room.
void makeSparse(const std::string& name, off_t size) {
  const int fd = open(name.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, size), 0);
  close(fd);
}

// Gigabytes through an emulator would take far too long.
class EdgeTest : public CliTest {
 protected:
  void SetUp() override {
#if defined(ZORV_TOOL_EMULATOR)
    GTEST_SKIP() << "reading 4 GiB under an emulator takes too long";
#endif
  }
};

// The largest source the length fields can describe is taken: exactly
// 4 GiB - 1 bytes, into an image linked to /dev/null.
TEST_F(EdgeTest, ASourceOf4GiBMinusOneIsTaken) {
  makeSparse(path("edge.bin"), 4294967295LL);
  ASSERT_EQ(symlink("/dev/null", path("edge.rom").c_str()), 0);
  expectRun(run({"-t2", "edge.bin"}),
            "len input file = 0xFFFFFFFF\nchecksum = 0xFFFFFFFF\n", "", 0);
}

// Inputs of 4 GiB - 1 bytes in all pass the size check and are copied
// whole; /dev/null then gives back no header to link. Input 1 is one whole
// image of 2 GiB, as combine asks of every input but the last.
TEST_F(EdgeTest, CombinedInputsOf4GiBMinusOneAreCopied) {
  makeSparse(path("h1"), 2147483648LL);
  makeSparse(path("h2"), 2147483647LL);
  ImageHeader whole;
  whole.set(U32Field::HeaderLength, 256);
  whole.set(U32Field::ContentsLength, 2147483648U - 256);
  const int fd = open(path("h1").c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, whole.data(), 256, 0), 256);
  close(fd);
  ASSERT_EQ(symlink("/dev/null", path("null.rom").c_str()), 0);
  expectRun(run({"-c", "h1", "h2", "null.rom"}),
            "len input file 1 = 0x80000000\nlen input file 2 = 0x7FFFFFFF\n"
            "Error: fread() during header update\n",
            "", 255);
}

// Offsets are 64-bit: an image past 4 GiB in a dump is reported where it
// is, as a find, as an image of it and as a region, after 4 GiB of zeros.
TEST_F(EdgeTest, AScanFindsAnImagePast4GiB) {
  const std::string image = kAbcNoOptions.bytes();
  const int fd = open(path("sparse").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, image.data(), image.size(), (off_t{4} << 30) + 12345),
            static_cast<ssize_t>(image.size()));
  close(fd);
  expectRun(check({"--scan", "sparse"}),
            "find at 0x100003039: ok\n"
            "  image 1 at 0x100003039: type 2, version none, product none, "
            "3 bytes, checksum 0x9E9D9CFF: ok\n"
            "region at 0x0: 0x100003039 bytes of zeros (0x00)\n"
            "region at 0x100003039: 0x103 bytes, the chain found there\n"
            "1 find, 1 image, 0 corrupt, 0 rejected candidates\n",
            "", 0);
}

}  // namespace
}  // namespace zorv::test
