// Faults met by the built tool on real files: outputs that cannot seek, and
// inputs whose reads fail. Every one ends with status 255, never 0.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "cli_fixture.hpp"

namespace zorv::test {
namespace {

TEST_F(CliTest, CreateOntoAFifoFailsAtTheSeekBackToTheHeader) {
  write("f.bin", "abc");
  ASSERT_EQ(mkfifo(path("f.rom").c_str(), 0600), 0);
  std::string received;
  const ToolRun made =
      run({"-t2", "f.bin"}, [&] { received = drainFifo(path("f.rom")); });
  expectRun(made, "len input file = 0x3\nchecksum = 0x9E9D9CFF\n",
            "Error making image \"f.rom\"\n", 255);
  // What went through: the placeholder and the contents.
  ASSERT_EQ(received.size(), 259u);
  EXPECT_EQ(beAt(received, 16), 0u);
  EXPECT_EQ(received.substr(256), "abc");
}

// The headers are linked by seeking back to them: an output that cannot be
// positioned is refused before a byte is written, and a FIFO nobody reads
// does not hold the run up.
TEST_F(CliTest, CombineRefusesAnOutputItCannotSeekIn) {
  create("p", std::string(70000, 'p'), {"-t2"});
  create("q", "qq", {"-t4"});
  ASSERT_EQ(mkfifo(path("out").c_str(), 0600), 0);
  expectRun(run({"-c", "p.rom", "q.rom", "out"}), "",
            "Output file \"out\" cannot be positioned: Illegal seek\n", 255);
}

// /proc/self/mem opens as a regular file, but reading its first bytes fails:
// the process has nothing mapped at address 0.
TEST_F(CliTest, AnInputWhoseReadsFailIsAFailure) {
  ASSERT_EQ(symlink("/proc/self/mem", path("mem").c_str()), 0);
  expectRun(run({"-t2", "mem"}), "Error: fread()\n",
            "Error making image \"mem.rom\"\n", 255);
  EXPECT_EQ(read("mem.rom").size(), 256u);

  create("p", "ppp", {"-t2"});
  expectRun(run({"-c", "p.rom", "mem", "out.rom"}),
            "len input file 1 = 0x103\nError: fread()\n", "", 255);
  EXPECT_EQ(read("out.rom"), read("p.rom"));

  // The dump takes a failed read as a short one.
  expectRun(run({"-d", "mem"}), "",
            "Unable to read header. Got 0, expected bytes 256\n"
            "Error dumping header\n",
            255);
}

}  // namespace
}  // namespace zorv::test
