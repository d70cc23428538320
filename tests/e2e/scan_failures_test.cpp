// A scan that fails leaves nothing it made, whatever fails: the map, the
// report's stream, a spool, after the carved files were written and their
// names printed; carving names its files early when descriptors run out,
// the directory made first.
#include <filesystem>
#include <string>
#include <vector>

#include "chain/scanner.hpp"
#include "checkimage/carver.hpp"
#include "scan_fixture.hpp"

namespace zorv::test {
namespace {

TEST_F(ScanTest, AFailedScanLeavesNothingItMade) {
  // Finds enough for the JSON text of the finds to wait in a file.
  std::string dump;
  for (int i = 0; i < 100; ++i) {
    dump += boot_ + noise(100, static_cast<unsigned>(i));
  }
  write("dump", dump);
  const std::vector<std::string> before = namesIn(path("."));
  struct Case {
    const char* what;
    std::vector<std::string> args;
    RunOptions options;
    std::string err;
  };
  RunOptions full;
  full.stdoutPath = "/dev/full";
  RunOptions noSpool;
  noSpool.environment = {"TMPDIR=" + path("missing")};
  const std::string noSpace =
      "zorv-checkimage: cannot write standard output: No space left on "
      "device\n";
  const std::vector<Case> cases = {
      {"the map cannot be made",
       {"--scan", "--carve", "d", "--map", "/nonexistent/x.svg", "dump"},
       {},
       "zorv-checkimage: cannot write '/nonexistent/x.svg': No such file or "
       "directory\n"},
      {"standard output is full",
       {"--scan", "--map", "m.svg", "dump"},
       full,
       noSpace},
      {"standard output is full, after the carved names",
       {"--scan", "--carve", "d", "--map", "m.svg", "dump"},
       full,
       noSpace},
      {"JSON, standard output is full",
       {"--scan", "--json", "--digest", "--carve", "d", "--map", "m.svg",
        "dump"},
       full,
       noSpace},
      {"the finds cannot wait",
       {"--scan", "--json", "--carve", "d", "--map", "m.svg", "dump"},
       noSpool,
       "zorv-checkimage: cannot spool the scan of 'dump': No such file or "
       "directory\n"},
  };
  for (const Case& c : cases) {
    const ToolRun run = start(ZORV_CHECKIMAGE_PATH, c.args, c.options);
    EXPECT_EQ(run.status, 2) << c.what;
    EXPECT_EQ(run.err, c.err) << c.what;
    EXPECT_EQ(namesIn(path(".")), before) << c.what;
  }
}

// When DIR is still to be made, the files named early for want of
// descriptors are named in it once it is made, at every limit that leaves
// room for the sixteen chains checked at once: here each header lies in the
// contents of those before, and every chain is still being checked (its
// file open) when the next find comes.
TEST_F(ScanTest, CarvingMakesItsDirectoryWhenDescriptorsRunOut) {
#if defined(ZORV_INSTRUMENTED)
  GTEST_SKIP() << "the sanitizers' own checks need descriptors of their own";
#endif
  constexpr int kFinds = 40;
  const std::string header =
      withU32(withU32(boot_.substr(0, 256), 40, 0xFFFFFF00), 44, 0xFFFFFF00, 0);
  std::string dump;
  for (int i = 0; i < kFinds; ++i) dump += header;
  write("dump", dump);
  for (std::uint64_t limit = 28; limit <= 40; ++limit) {
    SCOPED_TRACE(limit);
    const std::string dir = "out" + std::to_string(limit);
    RunOptions few;
    few.openFileLimit = limit;
    const ToolRun run =
        start(ZORV_CHECKIMAGE_PATH, {"--scan", "--carve", dir, "dump"}, few);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 1);  // every chain is cut short
    ASSERT_TRUE(exists(dir));
    // Sixteen finds; the headers after them are not checked.
    EXPECT_EQ(namesIn(path(dir)).size(), SCAN_CHAINS_AT_ONCE);
    const std::size_t third = std::size_t{256} * 3;
    EXPECT_TRUE(read(dir + "/" + carvedName(third)) == dump.substr(third));
  }
}

}  // namespace
}  // namespace zorv::test
