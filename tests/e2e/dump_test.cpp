// Dump mode end to end: reports, chain walks and unreadable headers.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "cli_fixture.hpp"

namespace zorv::test {
namespace {

// What the report of one header shows that differs between the images of
// these tests; the defaults are those of an image made without options.
struct Report {
  std::uint32_t headerChecksum = 0;
  std::uint32_t type = 0;
  std::string version = "0000000000000000";  // ContentsVersion, hexadecimal
  std::string versionLine = "0.0.0.000";
  std::string product = "00";
  std::uint32_t length = 0;
  std::uint32_t address = 0;
  std::uint32_t contentsChecksum = 0;
  std::uint32_t next = 0;
  std::uint32_t remaining = 0;
};

std::string reportOf(const Report& r) {
  char buffer[2048];
  (void)std::snprintf(buffer, sizeof buffer,
                      "HeaderType:                        0x0\n"
                      "HeaderLength:                      0x100 (256)\n"
                      "HeaderChecksum32:                  0x%X\n"
                      "RebootOption:                      0x0\n"
                      "ContentsType:                      0x%X\n"
                      "ContentsMangleType:                0x0\n"
                      "ContentsVersion[8]:                0x%s\n"
                      "             [0-5]:                Version = %s\n"
                      "             [6-7]:                Product Code = %s\n"
                      "ContentsLength:                    0x%X (%u)\n"
                      "ContentsFinalLength:               0x%X (%u)\n"
                      "ContentsDestinationAddress:        0x%08X\n"
                      "ContentsChecksum32:                0x%X\n"
                      "ContentsOptionalChecksumType:      0x0\n"
                      "ContentsFinalChecksum32:           0x%X\n"
                      "ContentsFinalOptionalChecksumType: 0x0\n"
                      "ContentsPasscodeType:              0x0\n"
                      "OffsetToNextHeader:                0x%X (%u)\n"
                      "ImagePartitionSizeKBytes           0x0 (0)\n"
                      "ChainedImageLengthRemaining        0x%X (%u)\n"
                      "TotalPartitionSizeKBytes:          0x0 (0)\n"
                      "\n",
                      r.headerChecksum, r.type, r.version.c_str(),
                      r.versionLine.c_str(), r.product.c_str(), r.length,
                      r.length, r.length, r.length, r.address,
                      r.contentsChecksum, r.contentsChecksum, r.next, r.next,
                      r.remaining, r.remaining);
  return std::string("HeaderID[8]:                       TAVIR-1\0\n", 44) +
         buffer;
}

// The images the chains are made of, each header alone.
const Report kReportA = {.headerChecksum = kAbcAllOptions.headerChecksum(),
                         .type = 2,
                         .version = "0100000052015031",
                         .versionLine = "1.0.0.0R1",
                         .product = "P1",
                         .length = 3,
                         .address = 0x23F00000,
                         .contentsChecksum = kAbcAllOptions.contentsChecksum()};
const Report kReportB = {.headerChecksum = kAbcdeType4.headerChecksum(),
                         .type = 4,
                         .length = 5,
                         .contentsChecksum = kAbcdeType4.contentsChecksum()};

// `report` with the values combine mode linked its header with.
Report linked(Report report, const ChainLink& link) {
  report.headerChecksum = link.headerChecksum;
  report.next = link.next;
  report.remaining = link.remaining;
  return report;
}

TEST_F(CliTest, TheDumpOfAnImageShowsEveryHeaderField) {
  write("abc.rom", kAbcNoOptions.bytes());
  expectRun(run({"-d", "abc.rom"}),
            reportOf({.headerChecksum = kAbcNoOptions.headerChecksum(),
                      .type = 2,
                      .length = 3,
                      .contentsChecksum = kAbcNoOptions.contentsChecksum()}),
            "", 0);
  // The image with every option: its report, written out in full
  // independently of reportOf, is a golden file.
  write("u-boot.rom", kAbcAllOptions.bytes());
  const ToolRun dump = run({"-d", "u-boot.rom"});
  expectGolden("abc-all-options.dump.txt", dump.out);
  EXPECT_EQ(dump.err, "");
  EXPECT_EQ(dump.status, 0);
}

class DumpChainTest : public CliTest {
 protected:
  void SetUp() override {
    write("a.rom", kAbcAllOptions.bytes());
    write("b.rom", kAbcdeType4.bytes());
  }
  const std::string reportA_ = reportOf(kReportA);
  const std::string reportB_ = reportOf(kReportB);
  // The first header of the a, b chain.
  const std::string reportAB1_ = reportOf(linked(kReportA, kChainAB.links[0]));
};

TEST_F(DumpChainTest, WalksChainsOfTwoAndThree) {
  write("ab.rom", kChainAB.bytes());
  write("aba.rom", kChainABA.bytes());
  expectRun(run({"-d", "ab.rom"}), reportAB1_ + reportB_, "", 0);
  expectRun(run({"-d", "aba.rom"}),
            reportOf(linked(kReportA, kChainABA.links[0])) +
                reportOf(linked(kReportB, kChainABA.links[1])) + reportA_,
            "", 0);
}

TEST_F(DumpChainTest, AHeaderCutShortFailsTheDumpAfterTheHeadersBeforeIt) {
  const std::string chain = kChainAB.bytes();
  const std::string& first = reportAB1_;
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
  write("tail.rom", kAbcAllOptions.bytes() + std::string(1000, '\xFF'));
  expectRun(run({"-d", "tail.rom"}), reportA_, "", 0);
}

TEST_F(DumpChainTest, AfterEmptyContentsTheNextHeaderFollowsAtOnce) {
  // ContentsLength 0 and a remaining length: the next header follows at
  // once.
  std::string first = kAbcAllOptions.header;
  first.replace(40, 4, fromHex("00000000"));
  first.replace(208, 4, fromHex("00000001"));
  write("hand.rom", first + kAbcdeType4.bytes());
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
  const ToolRun dump = run({"-d", "junk"});
  EXPECT_EQ(dump.err,
            "Unable to read header. Got 0, expected bytes 256\n"
            "Error dumping header\n");
  EXPECT_EQ(dump.status, 255);
  EXPECT_NE(dump.out.find("ContentsLength:                    0x81818181 "
                          "(2172748161)\n"),
            std::string::npos);
}

TEST_F(DumpChainTest, AMissingFileFailsTheDump) {
  expectRun(run({"-d", "nope.rom"}), "",
            "Unable to open input file \"nope.rom\"\nError dumping header\n",
            255);
}

TEST_F(DumpChainTest, APipeEndsTheWalkAfterTheFirstHeader) {
  const std::string chain = kChainAB.bytes();
  ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
  const ToolRun dump = run({"-d", "pipe"}, [&] {
    const int fd = open(path("pipe").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // The tool may stop reading early; a broken pipe is expected then.
    EXPECT_NE(signal(SIGPIPE, SIG_IGN), SIG_ERR);
    [[maybe_unused]] const ssize_t n = ::write(fd, chain.data(), chain.size());
    close(fd);
  });
  expectRun(dump, reportAB1_, "", 0);
}

}  // namespace
}  // namespace zorv::test
