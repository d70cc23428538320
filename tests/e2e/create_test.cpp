// Create mode end to end: images, option values, failures and what stays on
// disk after them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli_fixture.hpp"

namespace zorv::test {
namespace {

TEST_F(CliTest, CreatesEveryKnownImage) {
  struct Case {
    const KnownImage* image;
    std::string source;
    std::string output;
  };
  const Case cases[] = {
      {&kAbcAllOptions, "u-boot.bin", "u-boot.rom"},
      {&kAbcNoOptions, "abc", "abc.rom"},
      {&kAbcdeType4, "abcde", "abcde.rom"},
      {&kImageP, "p", "p.rom"},
      {&kImageQ, "q.bin", "q.rom"},
      {&kImageR, "r", "r.rom"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image->name);
    write(c.source, c.image->contents);
    expectRun(run(c.image->args(c.source)), c.image->createReport(), "", 0);
    EXPECT_EQ(read(c.output), c.image->bytes());
    EXPECT_EQ(read(c.source), c.image->contents);
  }
}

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
    write(source, kAbcdeType4.contents);
    std::vector<std::string> args = {c.type, source};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(source);
    expectRun(run(args), kAbcdeType4.createReport(), "", 0);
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
  write(longName, kAbcNoOptions.contents);
  expectRun(run(kAbcNoOptions.args(longName)), kAbcNoOptions.createReport(), "",
            0);
  EXPECT_EQ(read(dir + "/" + std::string(200, 'f') + ".rom"),
            kAbcNoOptions.bytes());
}

TEST_F(CliTest, EmptySourceLeavesThePlaceholderHeader) {
  write("empty.bin", "");
  expectRun(run(kPlaceholder.args("empty.bin")),
            "len input file = 0x0\nError: input file is empty\n",
            "Error making image \"empty.rom\"\n", 255);
  EXPECT_EQ(read("empty.rom"), kPlaceholder.header);
}

TEST_F(CliTest, MissingSourceLeavesAnExistingOutputAlone) {
  write("gone.rom", "keep");
  expectRun(run({"-t2", "gone.bin"}), "",
            "Unable to open input file \"gone.bin\"\n", 255);
  EXPECT_EQ(read("gone.rom"), "keep");
  expectRun(run({"-t2", "never"}), "", "Unable to open input file \"never\"\n",
            255);
  EXPECT_FALSE(exists("never.rom"));
}

TEST_F(CliTest, AnExistingOutputIsTruncatedAndWrittenAnew) {
  write("f.bin", kAbcNoOptions.contents);
  write("f.rom", std::string(5000, 'o'));
  expectRun(run(kAbcNoOptions.args("f.bin")), kAbcNoOptions.createReport(), "",
            0);
  EXPECT_EQ(read("f.rom"), kAbcNoOptions.bytes());
}

TEST_F(CliTest, AnOutputThatCannotBeOpenedIsAFailure) {
  write("f.bin", "abc");
  ASSERT_EQ(mkdir(path("f.rom").c_str(), 0755), 0);
  expectRun(run({"-t2", "f.bin"}), "", "Unable to open output file \"f.rom\"\n",
            255);
}

TEST_F(CliTest, OutputThatIsTheSourceIsRefusedBeforeTruncating) {
  write("f.bin", "abc");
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
  ASSERT_EQ(symlink("/dev/full", path("small.rom").c_str()), 0);
  expectRun(run({"-t2", "small.bin"}), "Error: fwrite()\n",
            "Error making image \"small.rom\"\n", 255);
}

TEST_F(CliTest, APipeSourceGivesTheSameImageAsAFile) {
  std::string contents;
  for (int i = 0; i < 200003; ++i) contents += static_cast<char>(i % 251);
  write("file.bin", contents);
  ASSERT_EQ(run({"-t4", "file.bin", "-r0x100"}).status, 0);
  ASSERT_EQ(mkfifo(path("pipe.bin").c_str(), 0600), 0);
  const ToolRun piped = run({"-t4", "pipe.bin", "-r0x100"}, [&] {
    const int fd = open(path("pipe.bin").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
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
