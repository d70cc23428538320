// Create mode end to end: images, option values, failures and what stays on
// disk after them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli_fixture.hpp"

namespace zorv::test {
namespace {

const std::string kAbcOut = "len input file = 0x3\nchecksum = 0x9E9D9CFF\n";

// The worked example: the header bytes given field by field.
const std::string kGoldenImage =
    fromHex(
        "54415649522D3100 00000000 00000100 A564ED7D 00000000 00000002"
        "00000000 0100000052015031 00000003 00000003 23F00000 9E9D9CFF"
        "00000000") +
    std::string(32, '\0') + fromHex("9E9D9CFF") + std::string(160, '\0') +
    "abc";

TEST_F(CliTest, CreatesTheWorkedExampleImage) {
  write("u-boot.bin", "abc");
  expectRun(run({"-t2", "u-boot.bin", "-v1.0.0.0R1", "-iP1", "-r0x23f00000"}),
            kAbcOut, "", 0);
  EXPECT_EQ(read("u-boot.rom"), kGoldenImage);
  EXPECT_EQ(read("u-boot.bin"), "abc");
}

TEST_F(CliTest, SourceNameAloneGivesAllDefaults) {
  write("abc", "abc");
  expectRun(run({"-t2", "abc"}), kAbcOut, "", 0);
  const std::string image = read("abc.rom");
  ASSERT_EQ(image.size(), 259u);
  EXPECT_EQ(beAt(image, 16), 0x1C563DAFu);
  std::string expected = kGoldenImage;
  expected.replace(16, 4, fromHex("1C563DAF"));
  expected.replace(32, 8, std::string(8, '\0'));
  expected.replace(48, 4, std::string(4, '\0'));
  EXPECT_EQ(image, expected);
}

// One option set and the header values it must produce. Numbers are compared as parsed 32-bit
// values, the version as its eight raw bytes.
struct OptionCase {
  std::vector<std::string> args;  // after the source name
  std::string type;               // -t argument
  std::uint32_t typeValue;
  std::string version;  // ContentsVersion, hexadecimal
  std::uint32_t address, pimg, ptot;
};

TEST_F(CliTest, OptionValuesReachTheHeader) {
  const std::vector<OptionCase> cases = {
      {{}, "-t0x0A", 10, "0000000000000000", 0, 0, 0},
      {{}, "-t010", 8, "0000000000000000", 0, 0, 0},
      {{}, "-t5abc", 5, "0000000000000000", 0, 0, 0},
      {{}, "-t 5", 5, "0000000000000000", 0, 0, 0},
      {{}, "-t15", 15, "0000000000000000", 0, 0, 0},
      {{"-iP1"}, "-t1", 1, "0000000000005031", 0, 0, 0},
      {{"-i12"}, "-t1", 1, "0000000000003132", 0, 0, 0},
      {{"-i\xC3\xA9"}, "-t1", 1, "000000000000C3A9", 0, 0, 0},
      {{"-v1.0.0.0R1"}, "-t1", 1, "0100000052010000", 0, 0, 0},
      {{"-v255.255.255.255A255", "-iZZ"},
       "-t1",
       1,
       "FFFFFFFF41FF5A5A",
       0,
       0,
       0},
      {{"-v1. 2.3.4B5"}, "-t1", 1, "0102030442050000", 0, 0, 0},
      {{"-v1.0.0.0R1-rc"}, "-t1", 1, "0100000052010000", 0, 0, 0},
      {{"-r-1"}, "-t1", 1, "0000000000000000", 0xFFFFFFFF, 0, 0},
      {{"-pimg0x400"}, "-t1", 1, "0000000000000000", 0, 1024, 0},
      {{"-pimg"}, "-t1", 1, "0000000000000000", 0, 0, 0},
      {{"-pimgabc", "-ptot077"}, "-t1", 1, "0000000000000000", 0, 0, 63},
      {{"-ptot4294967296"}, "-t1", 1, "0000000000000000", 0, 0, 0xFFFFFFFF},
      {{"-v9.8.7.6T5", "-iAB", "-r0x1000", "-pimg100", "-ptot200"},
       "-t12",
       12,
       "0908070654054142",
       0x1000,
       100,
       200},
  };
  int n = 0;
  for (const OptionCase& c : cases) {
    const std::string source = "src" + std::to_string(n++);
    write(source, "abcde");
    std::vector<std::string> args = {c.type, source};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(source);
    expectRun(run(args), "len input file = 0x5\nchecksum = 0x399D9C9B\n", "",
              0);
    const std::string image = read(source + ".rom");
    ASSERT_EQ(image.size(), 261u);
    EXPECT_EQ(beAt(image, 24), c.typeValue);
    EXPECT_EQ(image.substr(32, 8), fromHex(c.version));
    EXPECT_EQ(beAt(image, 48), c.address);
    EXPECT_EQ(beAt(image, 204), c.pimg);
    EXPECT_EQ(beAt(image, 212), c.ptot);
    EXPECT_EQ(imageChecksum32(image.data(), 256), 0u);
  }
}

TEST_F(CliTest, ImageIsWrittenNextToTheSource) {
  ASSERT_EQ(mkdir(path("a.bin").c_str(), 0755), 0);
  write("a.bin/file", "x");
  write("a.bin/.bin", "y");
  write("-v1.0.0.0R1", "z");
  EXPECT_EQ(run({"-t3", "a.bin/file"}).status, 0);
  EXPECT_EQ(run({"-t3", "a.bin/.bin"}).status, 0);
  EXPECT_EQ(run({"-t3", "-v1.0.0.0R1"}).status, 0);
  EXPECT_EQ(read("a.bin/file.rom").substr(256), "x");
  EXPECT_EQ(read("a.bin/.rom").substr(256), "y");
  EXPECT_EQ(read("-v1.0.0.0R1.rom").substr(256), "z");
  // No fixed-size name buffer: a path longer than 255 characters works.
  const std::string dir(200, 'd');
  ASSERT_EQ(mkdir(path(dir).c_str(), 0755), 0);
  const std::string longName = dir + "/" + std::string(200, 'f') + ".bin";
  write(longName, "abc");
  expectRun(run({"-t2", longName}), kAbcOut, "", 0);
  EXPECT_EQ(read(dir + "/" + std::string(200, 'f') + ".rom").size(), 259u);
}

TEST_F(CliTest, EmptySourceLeavesThePlaceholderHeader) {
  write("empty.bin", "");
  expectRun(run({"-t2", "empty.bin", "-v1.0.0.0R1", "-iP1", "-r0x23f00000",
                 "-pimg1", "-ptot2"}),
            "len input file = 0x0\nError: input file is empty\n",
            "Error making image \"empty.rom\"\n", 255);
  const std::string expected =
      fromHex(
          "54415649522D3100 00000000 00000100 00000000 00000000 00000002"
          "00000000 0100000052015031") +
      std::string(164, '\0') + fromHex("00000001 00000000 00000002") +
      std::string(40, '\0');
  EXPECT_EQ(read("empty.rom"), expected);
}

TEST_F(CliTest, MissingSourceLeavesAnExistingOutputAlone) {
  write("gone.rom", "keep");
  expectRun(run({"-t2", "gone.bin"}), "",
            "Unable to open input file \"gone.bin\"\n", 255);
  // The source has to be opened before the output; the other order would already have truncated
  // this file.
  EXPECT_EQ(read("gone.rom"), "keep");
  expectRun(run({"-t2", "never"}), "", "Unable to open input file \"never\"\n",
            255);
  EXPECT_FALSE(exists("never.rom"));
}

TEST_F(CliTest, AnExistingOutputIsTruncatedAndWrittenAnew) {
  write("f.bin", "abc");
  write("f.rom", std::string(5000, 'o'));
  expectRun(run({"-t2", "f.bin"}), kAbcOut, "", 0);
  EXPECT_EQ(read("f.rom").size(), 259u);
}

TEST_F(CliTest, OutputThatCannotBeOpened) {
  write("f.bin", "abc");
  ASSERT_EQ(mkdir(path("f.rom").c_str(), 0755), 0);
  expectRun(run({"-t2", "f.bin"}), "", "Unable to open output file \"f.rom\"\n",
            255);
}

TEST_F(CliTest, OutputThatIsTheSourceIsRefusedBeforeTruncating) {
  write("f.bin", "abc");
  // The link target is relative to the link's own directory, so f.rom resolves to f.bin. The names
  // differ, so comparing paths as text would not notice that both are one file.
  ASSERT_EQ(symlink("f.bin", path("f.rom").c_str()), 0);
  expectRun(run({"-t2", "f.bin"}), "",
            "Output file \"f.rom\" is the same file as input file \"f.bin\"\n",
            255);
  EXPECT_EQ(read("f.bin"), "abc");
  // A hard link too.
  write("g", "abcd");
  ASSERT_EQ(link(path("g").c_str(), path("g.rom").c_str()), 0);
  expectRun(run({"-t2", "g"}), "",
            "Output file \"g.rom\" is the same file as input file \"g\"\n",
            255);
  EXPECT_EQ(read("g"), "abcd");
}

TEST_F(CliTest, AFullDeviceIsNeverReportedAsSuccess) {
  // The output is written unbuffered: the placeholder header already fails.
  write("small.bin", "abc");
  // Linux's /dev/full opens normally, but writes to it fail with "no space left". No length line
  // is expected, since the header is written before the contents are read.
  ASSERT_EQ(symlink("/dev/full", path("small.rom").c_str()), 0);
  expectRun(run({"-t2", "small.bin"}), "Error: fwrite()\n",
            "Error making image \"small.rom\"\n", 255);
}

TEST_F(CliTest, AReadErrorOnTheSourceIsAFailure) {
  // A directory opens for reading, but every read of it fails.
  ASSERT_EQ(mkdir(path("dir").c_str(), 0755), 0);
  expectRun(run({"-t2", "dir"}), "Error: fread()\n",
            "Error making image \"dir.rom\"\n", 255);
  EXPECT_EQ(read("dir.rom").size(), 256u);
}

TEST_F(CliTest, APipeSourceGivesTheSameImageAsAFile) {
  std::string contents;
  // 200003 is not a multiple of 4, so the contents end in a partial word, and the period of 251
  // keeps the pattern from lining up with power-of-two buffers.
  for (int i = 0; i < 200003; ++i) contents += static_cast<char>(i % 251);
  write("file.bin", contents);
  ASSERT_EQ(run({"-t4", "file.bin", "-r0x100"}).status, 0);
  ASSERT_EQ(mkfifo(path("pipe.bin").c_str(), 0600), 0);
  const ToolRun piped = run({"-t4", "pipe.bin", "-r0x100"}, [&] {
    // Opening a FIFO for writing blocks until a reader has it open, so this has to happen while
    // the tool runs.
    const int fd = open(path("pipe.bin").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // Writes of 13 bytes let short reads end at any position within a 4-byte word; the last one
    // carries 11 bytes, as 200003 = 15384 * 13 + 11.
    for (std::size_t at = 0; at < contents.size(); at += 13) {
      const std::size_t n = std::min<std::size_t>(13, contents.size() - at);
      ASSERT_EQ(::write(fd, contents.data() + at, n), static_cast<ssize_t>(n));
    }
    close(fd);
  });
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(read("pipe.rom"), read("file.rom"));
}

TEST_F(CliTest, ASourceOf4GiBOrMoreIsRefusedBeforeWriting) {
  // A sparse file: nothing is read, the size alone decides.
  const int fd = open(path("huge.bin").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  // 2^32 is the first size that a 32-bit length field cannot hold; cut to 32 bits it would read as
  // 0.
  ASSERT_EQ(ftruncate(fd, 4294967296LL), 0);
  close(fd);
  // Refused before the output is opened: none is created, an existing one
  // keeps its bytes.
  expectRun(run({"-t2", "huge.bin"}), "Error: input file is 4 GiB or larger\n",
            "Error making image \"huge.rom\"\n", 255);
  EXPECT_FALSE(exists("huge.rom"));
  write("huge.rom", "old");
  expectRun(run({"-t2", "huge.bin"}), "Error: input file is 4 GiB or larger\n",
            "Error making image \"huge.rom\"\n", 255);
  EXPECT_EQ(read("huge.rom"), "old");
}

}  // namespace
}  // namespace zorv::test
