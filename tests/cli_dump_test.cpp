// Dump mode end to end: reports, chain walks and unreadable headers.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli_fixture.hpp"

namespace zorv::test {
namespace {

// The report of one header; the values that differ between the images of
// these tests are parameters.
std::string reportOf(const std::string& checksum, std::uint32_t type,
                     const std::string& version, const std::string& versionLine,
                     const std::string& product, std::uint32_t length,
                     const std::string& address, const std::string& contentsSum,
                     std::uint32_t next, std::uint32_t remaining) {
  char buffer[2048];
  std::snprintf(buffer, sizeof buffer,
                "HeaderType:                        0x0\n"
                "HeaderLength:                      0x100 (256)\n"
                "HeaderChecksum32:                  0x%s\n"
                "RebootOption:                      0x0\n"
                "ContentsType:                      0x%X\n"
                "ContentsMangleType:                0x0\n"
                "ContentsVersion[8]:                0x%s\n"
                "             [0-5]:                Version = %s\n"
                "             [6-7]:                Product Code = %s\n"
                "ContentsLength:                    0x%X (%u)\n"
                "ContentsFinalLength:               0x%X (%u)\n"
                "ContentsDestinationAddress:        0x%s\n"
                "ContentsChecksum32:                0x%s\n"
                "ContentsOptionalChecksumType:      0x0\n"
                "ContentsFinalChecksum32:           0x%s\n"
                "ContentsFinalOptionalChecksumType: 0x0\n"
                "ContentsPasscodeType:              0x0\n"
                "OffsetToNextHeader:                0x%X (%u)\n"
                "ImagePartitionSizeKBytes           0x0 (0)\n"
                "ChainedImageLengthRemaining        0x%X (%u)\n"
                "TotalPartitionSizeKBytes:          0x0 (0)\n"
                "\n",
                checksum.c_str(), type, version.c_str(), versionLine.c_str(),
                product.c_str(), length, length, length, length,
                address.c_str(), contentsSum.c_str(), contentsSum.c_str(), next,
                next, remaining, remaining);
  return std::string("HeaderID[8]:                       TAVIR-1\0\n", 44) +
         buffer;
}

const std::string kAbcReport =
    reportOf("1C563DAF", 2, "0000000000000000", "0.0.0.000", "00", 3,
             "00000000", "9E9D9CFF", 0, 0);

TEST_F(CliTest, DumpsTheWorkedImages) {
  create("abc", "abc", {"-t2"});
  expectRun(run({"-d", "abc.rom"}), kAbcReport, "", 0);
  // Written out in full once, independently of reportOf.
  const std::string literal =
      std::string("HeaderID[8]:                       TAVIR-1\0\n", 44) +
      "HeaderType:                        0x0\n"
      "HeaderLength:                      0x100 (256)\n"
      "HeaderChecksum32:                  0xA564ED7D\n"
      "RebootOption:                      0x0\n"
      "ContentsType:                      0x2\n"
      "ContentsMangleType:                0x0\n"
      "ContentsVersion[8]:                0x0100000052015031\n"
      "             [0-5]:                Version = 1.0.0.0R1\n"
      "             [6-7]:                Product Code = P1\n"
      "ContentsLength:                    0x3 (3)\n"
      "ContentsFinalLength:               0x3 (3)\n"
      "ContentsDestinationAddress:        0x23F00000\n"
      "ContentsChecksum32:                0x9E9D9CFF\n"
      "ContentsOptionalChecksumType:      0x0\n"
      "ContentsFinalChecksum32:           0x9E9D9CFF\n"
      "ContentsFinalOptionalChecksumType: 0x0\n"
      "ContentsPasscodeType:              0x0\n"
      "OffsetToNextHeader:                0x0 (0)\n"
      "ImagePartitionSizeKBytes           0x0 (0)\n"
      "ChainedImageLengthRemaining        0x0 (0)\n"
      "TotalPartitionSizeKBytes:          0x0 (0)\n"
      "\n";
  create("u-boot.bin", "abc", {"-t2", "-v1.0.0.0R1", "-iP1", "-r0x23f00000"});
  expectRun(run({"-d", "u-boot.rom"}), literal, "", 0);
}

class DumpChainTest : public CliTest {
 protected:
  void SetUp() override {
    create("a", "abc", {"-t2", "-v1.0.0.0R1", "-iP1", "-r0x23f00000"});
    create("b", "abcde", {"-t4"});
  }
  const std::string reportA_ =
      reportOf("A564ED7D", 2, "0100000052015031", "1.0.0.0R1", "P1", 3,
               "23F00000", "9E9D9CFF", 0, 0);
  const std::string reportB_ =
      reportOf("E6563E71", 4, "0000000000000000", "0.0.0.000", "00", 5,
               "00000000", "399D9C9B", 0, 0);
};

TEST_F(DumpChainTest, WalksChainsOfTwoAndThree) {
  ASSERT_EQ(run({"-c", "a.rom", "b.rom", "ab.rom"}).status, 0);
  ASSERT_EQ(run({"-c", "a.rom", "b.rom", "a.rom", "aba.rom"}).status, 0);
  expectRun(run({"-d", "ab.rom"}),
            reportOf("A564EA72", 2, "0100000052015031", "1.0.0.0R1", "P1", 3,
                     "23F00000", "9E9D9CFF", 259, 520) +
                reportB_,
            "", 0);
  expectRun(run({"-d", "aba.rom"}),
            reportOf("A564E96F", 2, "0100000052015031", "1.0.0.0R1", "P1", 3,
                     "23F00000", "9E9D9CFF", 259, 779) +
                reportOf("E6563B64", 4, "0000000000000000", "0.0.0.000", "00",
                         5, "00000000", "399D9C9B", 261, 520) +
                reportA_,
            "", 0);
}

TEST_F(DumpChainTest, TruncatedChainsAndShortFiles) {
  ASSERT_EQ(run({"-c", "a.rom", "b.rom", "ab.rom"}).status, 0);
  const std::string chain = read("ab.rom");
  const std::string first =
      reportOf("A564EA72", 2, "0100000052015031", "1.0.0.0R1", "P1", 3,
               "23F00000", "9E9D9CFF", 259, 520);
  struct Case {
    std::string bytes;
    std::string out;
    int got;
  };
  const Case cases[] = {
      {chain.substr(0, 259), first, 0},    // ends right after an image
      {chain.substr(0, 359), first, 100},  // ends inside a header
      {"", "", 0},
      {std::string(255, 'x'), "", 255},
  };
  for (const Case& c : cases) {
    write("cut.rom", c.bytes);
    expectRun(run({"-d", "cut.rom"}), c.out,
              "Unable to read header. Got " + std::to_string(c.got) +
                  ", expected bytes 256\nError dumping header\n",
              255);
  }
}

TEST_F(DumpChainTest, BytesAfterTheLastHeaderAreNeverRead) {
  write("tail.rom", read("a.rom") + std::string(1000, '\xFF'));
  expectRun(run({"-d", "tail.rom"}), reportA_, "", 0);
}

TEST_F(DumpChainTest, HandLinkedChainWithEmptyContents) {
  // ContentsLength 0 and a remaining length: the next header follows at
  // once.
  std::string first = read("a.rom").substr(0, 256);
  first.replace(40, 4, fromHex("00000000"));
  first.replace(208, 4, fromHex("00000001"));
  write("hand.rom", first + read("b.rom"));
  const ToolRun dump = run({"-d", "hand.rom"});
  EXPECT_EQ(dump.status, 0);
  EXPECT_EQ(dump.out.substr(dump.out.size() - reportB_.size()), reportB_);
  EXPECT_NE(dump.out.find("ChainedImageLengthRemaining        0x1 (1)\n"),
            std::string::npos);
}

TEST_F(DumpChainTest, AFileThatIsNoImageIsReportedAsFound) {
  // Arbitrary bytes: a skip by ContentsLength beyond the end of the file
  // ends in the short read.
  write("junk", std::string(300, '\x81'));
  // The first 256 bytes pass as a header despite the wrong ID. The remaining length is 0x81818181,
  // not 0, so the walk goes on and skips 2172748161 bytes, more than a signed 32-bit offset can
  // hold. Seeking past the end is no error in itself; the read after it gets 0 bytes.
  const ToolRun dump = run({"-d", "junk"});
  EXPECT_EQ(dump.err,
            "Unable to read header. Got 0, expected bytes 256\n"
            "Error dumping header\n");
  EXPECT_EQ(dump.status, 255);
  EXPECT_NE(dump.out.find("ContentsLength:                    0x81818181 "
                          "(2172748161)\n"),
            std::string::npos);
}

TEST_F(DumpChainTest, MissingFile) {
  expectRun(run({"-d", "nope.rom"}), "",
            "Unable to open input file \"nope.rom\"\nError dumping header\n",
            255);
}

TEST_F(DumpChainTest, APipeEndsTheWalkAfterTheFirstHeader) {
  ASSERT_EQ(run({"-c", "a.rom", "b.rom", "ab.rom"}).status, 0);
  const std::string chain = read("ab.rom");
  ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
  const ToolRun dump = run({"-d", "pipe"}, [&] {
    const int fd = open(path("pipe").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // The tool may stop reading early; a broken pipe is expected then.
    signal(SIGPIPE, SIG_IGN);
    [[maybe_unused]] const ssize_t n = ::write(fd, chain.data(), chain.size());
    close(fd);
  });
  expectRun(dump,
            reportOf("A564EA72", 2, "0100000052015031", "1.0.0.0R1", "P1", 3,
                     "23F00000", "9E9D9CFF", 259, 520),
            "", 0);
}

}  // namespace
}  // namespace zorv::test
