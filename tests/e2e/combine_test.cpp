// Combine mode end to end: the known chains, every failure with what it
// leaves on disk, and inputs that are no single image.
#include <fcntl.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "cli_fixture.hpp"

namespace zorv::test {
namespace {

class CombineTest : public CliTest {
 protected:
  // The number of headers the dump walks in `name`; asserts it succeeds.
  std::size_t reportCount(const std::string& name) {
    const ToolRun walk = run({"-d", name});
    EXPECT_EQ(walk.status, 0) << walk.err;
    std::size_t reports = 0;
    for (std::size_t at = 0;
         (at = walk.out.find("HeaderID[8]", at)) != std::string::npos; ++at) {
      ++reports;
    }
    return reports;
  }

  void SetUp() override {
    write("p.rom", kImageP.bytes());
    write("q.rom", kImageQ.bytes());
    write("r.rom", kImageR.bytes());
  }
};

// Two inputs or three, the last name the combined image: every known chain.
TEST_F(CombineTest, MakesTheKnownChains) {
  write("a.rom", kAbcAllOptions.bytes());
  write("b.rom", kAbcdeType4.bytes());
  struct Case {
    std::vector<std::string> args;
    const KnownChain* chain;
  };
  const Case cases[] = {
      {{"-c", "p.rom", "q.rom", "pq.rom"}, &kChainPQ},
      {{"-c", "p.rom", "q.rom", "r.rom", "pqr.rom"}, &kChainPQR},
      {{"-c", "a.rom", "b.rom", "ab.rom"}, &kChainAB},
      {{"-c", "a.rom", "b.rom", "a.rom", "aba.rom"}, &kChainABA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chain->name);
    expectRun(run(c.args), c.chain->combineReport(), "", 0);
    EXPECT_EQ(read(c.args.back()), c.chain->bytes());
  }
}

// An output that is there is written in place, as cp writes: a longer one
// is cut to the chain, and a hard link to it sees the chain too.
TEST_F(CombineTest, AnExistingOutputBecomesTheChainInPlace) {
  write("out.rom", std::string(10000, 'o'));
  ASSERT_EQ(link(path("out.rom").c_str(), path("alias.rom").c_str()), 0);
  expectRun(run({"-c", "p.rom", "q.rom", "r.rom", "out.rom"}),
            kChainPQR.combineReport(), "", 0);
  EXPECT_EQ(read("out.rom"), kChainPQR.bytes());
  EXPECT_EQ(read("alias.rom"), kChainPQR.bytes());
}

TEST_F(CombineTest, InputsThatCannotBeOpenedLeaveTheOutputAlone) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"-c", "nope", "q.rom", "out.rom"},
       "Unable to open input file 1 \"nope\"\n"},
      {{"-c", "p.rom", "nope", "out.rom"},
       "Unable to open input file 2 \"nope\"\n"},
      {{"-c", "p.rom", "q.rom", "nope", "out.rom"},
       "Unable to open input file 3 \"nope\"\n"},
  };
  write("out.rom", "untouched");
  for (const Case& c : cases) {
    expectRun(run(c.args), "", c.err, 255);
    EXPECT_EQ(read("out.rom"), "untouched");
  }
  expectRun(run({"-c", "p.rom", "q.rom", "nope", "fresh.rom"}), "",
            "Unable to open input file 3 \"nope\"\n", 255);
  EXPECT_FALSE(exists("fresh.rom"));
}

TEST_F(CombineTest, AnOutputThatCannotBeCreatedIsAFailure) {
  expectRun(run({"-c", "p.rom", "q.rom", "no/such/dir.rom"}), "",
            "Unable to open output file \"no/such/dir.rom\"\n", 255);
}

// The links are made from each header's lengths, so every input but the
// last must be one whole image: a short one, one padded as flash reads
// back, or a chain is refused before the output is opened.
TEST_F(CombineTest, InputsBeforeTheLastThatAreNoWholeImageAreRefused) {
  write("x", std::string(100, 'x'));
  write("padded.rom", kImageP.bytes() + std::string(100, '\xFF'));
  write("pq.rom", kChainPQ.bytes());
  const std::string tail =
      ": only the last input may be other than one whole image\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"-c", "x", "q.rom", "out.rom"},
       "Input file 1 \"x\" is 100 bytes long, shorter than a header of 256 "
       "bytes" +
           tail},
      {{"-c", "padded.rom", "q.rom", "out.rom"},
       "Input file 1 \"padded.rom\" is 1356 bytes long, but its header "
       "gives 1256" +
           tail},
      {{"-c", "pq.rom", "r.rom", "out.rom"},
       "Input file 1 \"pq.rom\" is 2012 bytes long, but its header gives "
       "1256" +
           tail},
      {{"-c", "r.rom", "pq.rom", "r.rom", "out.rom"},
       "Input file 2 \"pq.rom\" is 2012 bytes long, but its header gives "
       "1256" +
           tail},
  };
  for (const Case& c : cases) {
    expectRun(run(c.args), "", c.err, 255);
    EXPECT_FALSE(exists("out.rom")) << c.args[1];
  }
  write("out.rom", "untouched");
  expectRun(run(cases[1].args), "", cases[1].err, 255);
  EXPECT_EQ(read("out.rom"), "untouched");

  // The last input may be anything: a chain keeps its links, and the walk
  // reaches all three images.
  ASSERT_EQ(run({"-c", "r.rom", "pq.rom", "rpq.rom"}).status, 0);
  EXPECT_EQ(reportCount("rpq.rom"), 3u);
  ASSERT_EQ(run({"-c", "r.rom", "padded.rom", "rp.rom"}).status, 0);
  EXPECT_EQ(read("rp.rom").substr(kImageR.bytes().size()), read("padded.rom"));
}

// Read from a pipe, an input shows its length only once copied: one that
// is not one whole image fails then, and no output is left that claims to
// be the chain (one made by the run is removed, one there before keeps
// what was written over it, and past that its own bytes). A whole image
// from a pipe is linked as ever.
TEST_F(CombineTest, APipedInputBeforeTheLastIsCheckedOnceCopied) {
  ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
  const auto fromPipe = [&](const std::string& bytes,
                            const std::vector<std::string>& args) {
    return run(args, [&] { feedFifo(path("pipe"), bytes); });
  };
  expectRun(fromPipe(kImageP.bytes(), {"-c", "pipe", "q.rom", "pq.rom"}),
            kChainPQ.combineReport(), "", 0);
  EXPECT_EQ(read("pq.rom"), kChainPQ.bytes());

  const std::string padded = kImageP.bytes() + std::string(100, '\xFF');
  const std::string out =
      "len input file 1 = 0x54C\nlen input file 2 = 0x2F4\n";
  const std::string err =
      "Input file 1 \"pipe\" is 1356 bytes long, but its header gives 1256: "
      "only the last input may be other than one whole image\n";
  expectRun(fromPipe(padded, {"-c", "pipe", "q.rom", "new.rom"}), out, err,
            255);
  EXPECT_FALSE(exists("new.rom"));
  const std::string old(3000, 'o');
  write("old.rom", old);
  expectRun(fromPipe(padded, {"-c", "pipe", "q.rom", "old.rom"}), out, err,
            255);
  const std::string written = padded + kImageQ.bytes();
  EXPECT_EQ(read("old.rom"), written + old.substr(written.size()));
}

// The progress lines go to standard output: a combined image that is
// standard output, under any name, is refused before it is opened.
TEST_F(CombineTest, AnOutputThatIsStandardOutputIsRefused) {
  for (const std::string name : {"/dev/stdout", "/proc/self/fd/1"}) {
    expectRun(
        run({"-c", "p.rom", "q.rom", name}), "",
        "Output file \"" + name + "\" is the same file as standard output\n",
        255);
  }
  write("c.rom", "untouched");
  RunOptions options;
  options.stdoutPath = path("c.rom");
  options.stdoutOpen = RunOptions::StdoutOpen::InPlace;
  const ToolRun refused =
      start(ZORV_MAKEIMAGE_PATH, {"-c", "p.rom", "q.rom", "c.rom"}, options);
  EXPECT_EQ(refused.status, 255);
  EXPECT_EQ(refused.err,
            "Output file \"c.rom\" is the same file as standard output\n");
  EXPECT_EQ(read("c.rom"), "untouched");
}

TEST_F(CombineTest, OutputThatIsAnInputIsRefusedBeforeTruncating) {
  expectRun(
      run({"-c", "p.rom", "q.rom", "p.rom"}), "",
      "Output file \"p.rom\" is the same file as input file 1 \"p.rom\"\n",
      255);
  ASSERT_EQ(symlink("r.rom", path("link.rom").c_str()), 0);
  expectRun(
      run({"-c", "p.rom", "q.rom", "r.rom", "link.rom"}), "",
      "Output file \"link.rom\" is the same file as input file 3 \"r.rom\"\n",
      255);
  EXPECT_EQ(read("p.rom"), kImageP.bytes());
  EXPECT_EQ(read("r.rom"), kImageR.bytes());
}

TEST_F(CombineTest, AFullDeviceIsNeverReportedAsSuccess) {
  // The output is written unbuffered: the first chunk already fails.
  expectRun(run({"-c", "p.rom", "q.rom", "/dev/full"}), "Error: fwrite()\n", "",
            255);
}

TEST_F(CombineTest, InputsOf4GiBOrMoreAreRefusedBeforeTheOutputIsOpened) {
  // h1 is one whole image of 2 GiB, h2 2 GiB of anything.
  ImageHeader whole;
  whole.set(U32Field::HeaderLength, 256);
  whole.set(U32Field::ContentsLength, 2147483648U - 256);
  for (const char* name : {"h1", "h2"}) {
    const int fd = open(path(name).c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 2147483648LL), 0);
    if (std::string(name) == "h1") {
      ASSERT_EQ(pwrite(fd, whole.data(), 256, 0), 256);
    }
    close(fd);
  }
  write("out.rom", "untouched");
  expectRun(run({"-c", "h1", "h2", "out.rom"}), "",
            "Combined image would be 4 GiB or larger\n", 255);
  EXPECT_EQ(read("out.rom"), "untouched");
}

// Where the kernel will not copy between the inputs' and the output's file
// systems (tmpfs to disk), the buffer loop makes the same chain.
TEST_F(CombineTest, InputsOnAnotherFileSystemGiveTheSameChain) {
  struct statfs fs {};
  if (statfs("/dev/shm", &fs) != 0) GTEST_SKIP() << "no /dev/shm";
  char shm[] = "/dev/shm/zorv-test-XXXXXX";
  ASSERT_NE(mkdtemp(shm), nullptr);
  const std::string dir = shm;
  const auto& chain = kChainPQR;
  std::vector<std::string> args = {"-c"};
  for (std::size_t i = 0; i < chain.inputs.size(); ++i) {
    const std::string name = dir + "/in" + std::to_string(i);
    writeFile(name, chain.inputs[i]->bytes());
    args.push_back(name);
  }
  args.push_back("far.rom");
  const ToolRun combined = run(args);
  std::filesystem::remove_all(dir);
  EXPECT_EQ(combined.status, 0) << combined.out;
  EXPECT_EQ(read("far.rom"), chain.bytes());
}

// The next header lies HeaderLength + ContentsLength on, whatever
// HeaderLength says.
TEST_F(CombineTest, OffsetToNextHeaderUsesHeaderLength) {
  std::string first = kAbcNoOptions.bytes();
  ImageHeader header;
  std::memcpy(header.data(), first.data(), 256);
  header.set(U32Field::HeaderLength, 0x200);
  header.updateHeaderChecksum();
  // A header of 0x200 bytes, then the 3 bytes of contents.
  first = headerBytes(header) + std::string(0x100, '\0') + first.substr(256);
  write("long-header.rom", first);
  write("b.rom", kAbcdeType4.bytes());
  expectRun(run({"-c", "long-header.rom", "b.rom", "out.rom"}),
            "len input file 1 = 0x203\nlen input file 2 = 0x105\n"
            "offset to next header = 515\n"
            "chained image length remaining = 776\n",
            "", 0);
  EXPECT_EQ(beAt(read("out.rom"), 200), 515u);
}

}  // namespace
}  // namespace zorv::test
