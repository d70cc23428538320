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

TEST_F(CombineTest, OutputThatCannotBeCreated) {
  expectRun(run({"-c", "p.rom", "q.rom", "no/such/dir.rom"}), "",
            "Unable to open output file \"no/such/dir.rom\"\n", 255);
}

TEST_F(CombineTest, EmptyInputs) {
  write("empty", "");
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string left;  // the output file afterwards
  };
  const Case cases[] = {
      {{"-c", "empty", "q.rom", "o.rom"},
       "len input file 1 = 0x0\nError: input file 1 is empty\n",
       ""},
      {{"-c", "p.rom", "empty", "o.rom"},
       "len input file 1 = 0x4E8\nlen input file 2 = 0x0\n"
       "Error: input file 2 is empty\n",
       kImageP.bytes()},
      {{"-c", "p.rom", "q.rom", "empty", "o.rom"},
       "len input file 1 = 0x4E8\nlen input file 2 = 0x2F4\n"
       "len input file 3 = 0x0\nError: input file 3 is empty\n",
       kImageP.bytes() + kImageQ.bytes()},
  };
  for (const Case& c : cases) {
    expectRun(run(c.args), c.out, "", 255);
    EXPECT_EQ(read("o.rom"), c.left);
  }
}

TEST_F(CombineTest, InputsShorterThanAHeader) {
  write("x", std::string(100, 'x'));
  write("y", std::string(100, 'y'));
  expectRun(run({"-c", "x", "y", "xy"}),
            "len input file 1 = 0x64\nlen input file 2 = 0x64\n"
            "Error: fread() during header update\n",
            "", 255);
  EXPECT_EQ(read("xy"), std::string(100, 'x') + std::string(100, 'y'));

  // A short input 1 in a longer output: the first 256 bytes, reaching into
  // input 2, are taken as the header all the same.
  const ToolRun run2 = run({"-c", "x", "q.rom", "xq"});
  EXPECT_EQ(run2.status, 0);
  const std::string xq = read("xq");
  std::string expected = std::string(100, 'x') + kImageQ.bytes();
  EXPECT_EQ(xq.size(), expected.size());
  EXPECT_EQ(beAt(xq, 208), 856u);
  EXPECT_EQ(imageChecksum32(xq.data(), 256), 0u);
  for (const std::size_t field : {16u, 200u, 208u}) {
    expected.replace(field, 4, xq.substr(field, 4));
  }
  EXPECT_EQ(xq, expected);
}

TEST_F(CombineTest, ChainInputsFirstAndLast) {
  write("pq.rom", kChainPQ.bytes());
  // A chain as the last input keeps its links: the walk reaches all three.
  ASSERT_EQ(run({"-c", "r.rom", "pq.rom", "rpq.rom"}).status, 0);
  EXPECT_EQ(reportCount("rpq.rom"), 3u);
  // A chain as input 1 with three inputs: the second header linked is the
  // last one inside input 1, so the walk goes on into input 2 and ends
  // there, before input 3.
  expectRun(run({"-c", "pq.rom", "r.rom", "r.rom", "pqrr.rom"}),
            "len input file 1 = 0x7DC\nlen input file 2 = 0x164\n"
            "len input file 3 = 0x164\n"
            "offset to next header = 1256\n"
            "chained image length remaining = 2724\n"
            "offset to next header = 756\n"
            "chained image length remaining = 712\n",
            "", 0);
  EXPECT_EQ(read("pqrr.rom").substr(kChainPQ.bytes().size()),
            kImageR.bytes() + kImageR.bytes());
  EXPECT_EQ(reportCount("pqrr.rom"), 3u);
  // With two inputs, the last header inside input 1 keeps its 0 and the
  // walk ends before input 2.
  ASSERT_EQ(run({"-c", "pq.rom", "r.rom", "pqr.rom"}).status, 0);
  EXPECT_EQ(reportCount("pqr.rom"), 2u);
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
  for (const char* name : {"h1", "h2"}) {
    const int fd = open(path(name).c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 2147483648LL), 0);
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
  first.replace(0, 256, headerBytes(header));
  write("long-header.rom", first);
  write("b.rom", kAbcdeType4.bytes());
  expectRun(run({"-c", "long-header.rom", "b.rom", "out.rom"}),
            "len input file 1 = 0x103\nlen input file 2 = 0x105\n"
            "offset to next header = 515\n"
            "chained image length remaining = 520\n",
            "", 0);
  EXPECT_EQ(beAt(read("out.rom"), 200), 515u);
}

}  // namespace
}  // namespace zorv::test
