// Inputs that can make no image: empty ones, folders, and pipes that turn
// out empty or short. Each is refused while the output is as it was (or
// not there), with the lines a copy would have printed; a pipe that shows
// it is short only once copied removes the output the run made and leaves
// the bytes of one that was there past what the run wrote.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "cli_fixture.hpp"

namespace zorv::test {
namespace {

constexpr const char* kOld = "untouched";
const std::string kOnlyLast =
    ": only the last input may be other than one whole image\n";

class InputRefusalTest : public CliTest {
 protected:
  void SetUp() override {
    write("p.rom", kImageP.bytes());
    write("q.rom", kImageQ.bytes());
    write("r.rom", kImageR.bytes());
    write("empty", "");
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(path("dir").c_str(), 0755), 0);
  }

  // Runs `args` with and without an output `out.rom` there before (the
  // last argument), feeding `fed` into the FIFO when the arguments name
  // it, and expects the same result and an output left as it was.
  void expectRefusedBeforeTheOutput(std::vector<std::string> args,
                                    const std::string& out,
                                    const std::string& err,
                                    const std::string& fed = "") {
    args.push_back("out.rom");
    const bool fifo = std::find(args.begin(), args.end(), "fifo") != args.end();
    for (const bool existed : {false, true}) {
      SCOPED_TRACE(existed ? "output there before" : "no output before");
      if (existed) {
        write("out.rom", kOld);
      } else {
        (void)unlink(path("out.rom").c_str());
      }
      expectRun(run(args,
                    [&] {
                      if (fifo) feedFifo(path("fifo"), fed);
                    }),
                out, err, 255);
      if (existed) {
        EXPECT_EQ(read("out.rom"), kOld);
      } else {
        EXPECT_FALSE(exists("out.rom"));
      }
    }
  }
};

// Every position empty, as an empty file, as /dev/stdin (the runs read
// /dev/null there) and as a FIFO closed at once: the lines of the copy,
// the inputs before it counted, and the output not touched.
TEST_F(InputRefusalTest, AnEmptyInputLeavesTheOutputAsItWas) {
  const std::map<std::string, std::string> lengths = {
      {"p.rom", "0x4E8"}, {"q.rom", "0x2F4"}, {"r.rom", "0x164"}};
  const std::vector<std::vector<std::string>> inputLists = {
      {"", "q.rom"},          {"p.rom", ""},          {"", "q.rom", "r.rom"},
      {"p.rom", "", "r.rom"}, {"p.rom", "q.rom", ""},
  };
  for (const std::string empty : {"empty", "/dev/stdin", "fifo"}) {
    for (const std::vector<std::string>& inputs : inputLists) {
      std::vector<std::string> args = {"-c"};
      std::string out;
      for (std::size_t i = 0; i < inputs.size(); ++i) {
        const std::string number = std::to_string(i + 1);
        if (inputs[i].empty()) {
          args.push_back(empty);
          out += "len input file " + number + " = 0x0\nError: input file " +
                 number + " is empty\n";
          break;
        }
        args.push_back(inputs[i]);
        out +=
            "len input file " + number + " = " + lengths.at(inputs[i]) + "\n";
      }
      for (std::size_t i = args.size() - 1; i < inputs.size(); ++i) {
        args.push_back(inputs[i]);
      }
      SCOPED_TRACE(::testing::PrintToString(args));
      expectRefusedBeforeTheOutput(args, out, "");
    }
  }
}

// A pipe before an empty input is read to its end, so that its length is
// printed as a copy would have printed it; nothing goes to the output.
TEST_F(InputRefusalTest, APipeBeforeAnEmptyInputIsCountedNotWritten) {
  expectRefusedBeforeTheOutput(
      {"-c", "fifo", "empty"},
      "len input file 1 = 0x4E8\nlen input file 2 = 0x0\n"
      "Error: input file 2 is empty\n",
      "", kImageP.bytes());
  expectRefusedBeforeTheOutput({"-c", "p.rom", "fifo", "empty"},
                               "len input file 1 = 0x4E8\n"
                               "len input file 2 = 0x2F4\n"
                               "len input file 3 = 0x0\n"
                               "Error: input file 3 is empty\n",
                               "", kImageQ.bytes());
}

// A pipe before the last that ends within a header's worth is refused as
// a short file is, before the output is opened.
TEST_F(InputRefusalTest, APipeShorterThanAHeaderIsRefusedBeforeTheOutput) {
  const std::string err =
      "is 100 bytes long, shorter than a header of 256 bytes" + kOnlyLast;
  expectRefusedBeforeTheOutput({"-c", "fifo", "q.rom"}, "",
                               "Input file 1 \"fifo\" " + err,
                               std::string(100, 'x'));
  expectRefusedBeforeTheOutput({"-c", "p.rom", "fifo", "r.rom"}, "",
                               "Input file 2 \"fifo\" " + err,
                               std::string(100, 'x'));
}

// A pipe whose header promises more than it gives is known to be short
// only once copied: the output the run made is removed, and one that was
// there keeps what the run wrote over it and, past that, its own bytes.
TEST_F(InputRefusalTest, APipeShortAfterItsHeaderLeavesNoOutputOfTheRun) {
  const std::string cut = kImageP.bytes().substr(0, 600);
  const std::vector<std::string> args = {"-c", "fifo", "q.rom", "out.rom"};
  const std::string out =
      "len input file 1 = 0x258\nlen input file 2 = 0x2F4\n";
  const std::string err =
      "Input file 1 \"fifo\" is 600 bytes long, but its header gives 1256" +
      kOnlyLast;
  const auto feed = [&] { feedFifo(path("fifo"), cut); };
  expectRun(run(args, feed), out, err, 255);
  EXPECT_FALSE(exists("out.rom"));

  const std::string old(4000, 'o');
  write("out.rom", old);
  expectRun(run(args, feed), out, err, 255);
  const std::string written = cut + kImageQ.bytes();
  EXPECT_EQ(read("out.rom"), written + old.substr(written.size()));
}

// A folder opens for reading and fails every read: as a source or an input
// it is one that cannot be opened, and no output is made or touched.
TEST_F(InputRefusalTest, AFolderIsAnInputThatCannotBeOpened) {
  expectRefusedBeforeTheOutput({"-c", "dir", "q.rom"}, "",
                               "Unable to open input file 1 \"dir\"\n");
  expectRefusedBeforeTheOutput({"-c", "p.rom", "dir"}, "",
                               "Unable to open input file 2 \"dir\"\n");
  expectRefusedBeforeTheOutput({"-c", "p.rom", "q.rom", "dir"}, "",
                               "Unable to open input file 3 \"dir\"\n");

  expectRun(run({"-t4", "dir"}), "", "Unable to open input file \"dir\"\n",
            255);
  EXPECT_FALSE(exists("dir.rom"));
  write("dir.rom", kOld);
  expectRun(run({"-t4", "dir"}), "", "Unable to open input file \"dir\"\n",
            255);
  EXPECT_EQ(read("dir.rom"), kOld);

  expectRun(run({"-d", "dir"}), "",
            "Unable to open input file \"dir\"\nError dumping header\n", 255);
}

}  // namespace
}  // namespace zorv::test
