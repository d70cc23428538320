// Faults met by the built tool on real files: outputs that cannot seek, and
// inputs whose reads fail. Every one ends with status 255, never 0.
#include <sys/stat.h>
#include <unistd.h>

#include "cli_fixture.hpp"

namespace zorv::test {
namespace {

TEST_F(CliTest, CreateOntoAFifoFailsAtTheSeekBackToTheHeader) {
  const std::string contents = kAbcNoOptions.contents;
  write("f.bin", contents);
  ASSERT_EQ(mkfifo(path("f.rom").c_str(), 0600), 0);
  std::string received;
  const ToolRun made = run(kPlaceholder.args("f.bin"),
                           [&] { received = drainFifo(path("f.rom")); });
  // The contents were copied, and reported as for any image of them.
  expectRun(made, kAbcNoOptions.createReport(),
            "Error making image \"f.rom\"\n", 255);
  // What went through: the placeholder and the contents.
  EXPECT_EQ(received, kPlaceholder.header + contents);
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

// An input that opens for reading but whose reads fail: /proc/self/mem,
// whose first bytes the process has nothing mapped at (EIO). Create mode
// leaves the placeholder behind; combine mode fails with the lines of the
// copy before it opens the output; the dump takes a failed read as a short
// one.
TEST_F(CliTest, InputsWhoseReadsFailAreFailures) {
  ASSERT_EQ(symlink("/proc/self/mem", path("mem").c_str()), 0);
  write("p.rom", kImageP.bytes());
  expectRun(run(kPlaceholder.args("mem")), "Error: fread()\n",
            "Error making image \"mem.rom\"\n", 255);
  EXPECT_EQ(read("mem.rom"), kPlaceholder.header);

  expectRun(run({"-c", "p.rom", "mem", "out.rom"}),
            "len input file 1 = 0x4E8\nError: fread()\n", "", 255);
  EXPECT_FALSE(exists("out.rom"));

  expectRun(run({"-d", "mem"}), "",
            "Unable to read header. Got 0, expected bytes 256\n"
            "Error dumping header\n",
            255);
}

}  // namespace
}  // namespace zorv::test
