// zorv_scan against zorv-checkimage --scan --json: the same document, each
// find handed to the callback with its element of the document, a json
// output that is a write callback, and stops (a find callback, a failing
// output) that leave no carved file and no map.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "api_fixture.hpp"

namespace zorv::test {
namespace {

// Compares zorv_scan with the program's scan of a dump that holds sound and damaged images between
// runs of 0xFF. The onFind callback copies each find into a Seen record, and scanned() runs the
// call and moves its raw handles into an Outcome. Tests then match the document and the single
// finds against the program's JSON, or send the document to a writer instead. The last scans check
// that carved files and the map stay only when a scan runs to its end.
class ScanApiTest : public ApiTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(createChainAB());
    std::string bad = read("b.rom");
    bad[258] ^= 1;  // its contents no longer match the checksum
    const std::string fill(1000, '\xFF');
    // Fill stands before, between and after the pieces, so no image touches another or an edge of
    // the dump. The first chain therefore starts at offset 1000.
    dump_ = fill + read("ab.rom") + fill + bad + fill + read("a.rom") + fill;
    write("dump.bin", dump_);
  }

  // The three vectors run in step: index i in each belongs to the same find, because onFind
  // appends to all of them on every call.
  struct Seen {
    std::vector<std::string> json;
    std::vector<unsigned long long> offsets;
    std::vector<zorv_status> statuses;
    std::size_t stopAfter = 0;  // 0: never
  };
  static int onFind(void* user, const zorv_find* find) {
    auto* seen = static_cast<Seen*>(user);
    size_t len = 0;
    const char* json = zorv_find_json(find, &len);
    // The text is copied by its length, so the record does not depend on the find after the
    // callback returns.
    seen->json.emplace_back(json, len);
    seen->offsets.push_back(zorv_find_offset(find));
    seen->statuses.push_back(zorv_find_status(find));
    // The size is at least 1 by now, so a stopAfter of 0 never matches and the scan runs on. With
    // 1, the first call already returns 1 and stops it.
    return seen->json.size() == seen->stopAfter ? 1 : 0;
  }
  // A null seen means that no callback is passed at all. Both raw handles go to the Outcome, which
  // frees them, whether the scan succeeded or failed.
  static Outcome scanned(const zorv_input* input,
                         const zorv_scan_options* options, Seen* seen) {
    Outcome outcome;
    zorv_result* result = nullptr;
    zorv_error* error = nullptr;
    outcome.status =
        zorv_scan(input, options, seen != nullptr ? onFind : nullptr, seen,
                  &result, &error);
    outcome.result.reset(result);
    outcome.error.reset(error);
    return outcome;
  }

  // Kept in memory so that a BytesReader can serve the same bytes as dump.bin.
  std::string dump_;
};

TEST_F(ScanApiTest, TheDocumentAndEachFindAreTheProgramsBytes) {
  const ToolRun program = check(
      {"--scan", "--json", "--list-rejected", "--digest", path("dump.bin")});
  ASSERT_EQ(program.status, 1) << program.err;
  Owned<zorv_scan_options> options(zorv_scan_options_new());
  zorv_scan_options_set_list_rejected(options.get(), 1);
  zorv_scan_options_set_digest(options.get(), 1);
  BytesReader reader{dump_};
  std::vector<Owned<zorv_input>> inputs;
  inputs.push_back(pathInput("dump.bin"));
  inputs.push_back(reader.input());
  for (const Owned<zorv_input>& input : inputs) {
    // The reader has no name of its own, and the document states one, so both inputs get the path
    // the program was given.
    zorv_input_set_name(input.get(), path("dump.bin").c_str());
    Seen seen;
    const Outcome outcome = scanned(input.get(), options.get(), &seen);
    EXPECT_EQ(outcome.status, ZORV_CORRUPT);
    EXPECT_EQ(outcome.json(), program.out);
    EXPECT_EQ(outcome.text(), "");
    const auto found = nlohmann::json::parse(program.out)["found"];
    // This has to be an ASSERT: the loop below indexes the seen vectors by the size of the
    // program's list.
    ASSERT_EQ(seen.json.size(), found.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(nlohmann::json::parse(seen.json[i]), found[i]);
      // As the document holds it, indentation included.
      EXPECT_NE(program.out.find("    " + seen.json[i]), std::string::npos);
      EXPECT_EQ(seen.offsets[i], found[i]["offset"].get<std::uint64_t>());
      EXPECT_EQ(seen.statuses[i],
                found[i]["status"] == "ok" ? ZORV_OK : ZORV_CORRUPT);
    }
  }
}

TEST_F(ScanApiTest, TheDocumentGoesToAWriteCallback) {
  const ToolRun program = check({"--scan", "--json", path("dump.bin")});
  StringWriter writer;
  Owned<zorv_output> output = writer.output();
  Owned<zorv_scan_options> options(zorv_scan_options_new());
  zorv_scan_options_set_json_output(options.get(), output.get());
  Owned<zorv_input> input = pathInput("dump.bin");
  const Outcome outcome = scanned(input.get(), options.get(), nullptr);
  EXPECT_EQ(outcome.status, ZORV_CORRUPT);
  // The document went to the output, so the result holds no copy and returns null for it.
  EXPECT_EQ(zorv_result_json(outcome.result.get(), nullptr), nullptr);
  EXPECT_EQ(writer.taken, program.out);
}

TEST_F(ScanApiTest, AStoppedOrFailedScanLeavesNothingItMade) {
  const std::string carve = path("carved");
  const std::string map = path("dump.svg");
  Owned<zorv_scan_options> options(zorv_scan_options_new());
  zorv_scan_options_set_carve(options.get(), carve.c_str());
  zorv_scan_options_set_map(options.get(), map.c_str());
  {
    // Stopped by the first find's callback.
    Seen seen;
    seen.stopAfter = 1;
    Owned<zorv_input> input = pathInput("dump.bin");
    const Outcome outcome = scanned(input.get(), options.get(), &seen);
    EXPECT_EQ(outcome.status, ZORV_E_CANCELLED);
    EXPECT_EQ(outcome.result, nullptr);
    EXPECT_EQ(seen.json.size(), 1u);
  }
  // The folder itself must be gone, not just the files in it.
  EXPECT_FALSE(exists("carved"));
  EXPECT_FALSE(exists("dump.svg"));
  {
    // The document's output fails: the program's trouble with standard
    // output, named for the callback.
    StringWriter writer;
    // A hundred bytes cannot hold the document, so the output fails while the report is being
    // written.
    writer.room = 100;
    Owned<zorv_output> output = writer.output();
    // This output ends with the block while the options live on, so the next block clears it
    // before scanning again.
    zorv_scan_options_set_json_output(options.get(), output.get());
    Owned<zorv_input> input = pathInput("dump.bin");
    const Outcome outcome = scanned(input.get(), options.get(), nullptr);
    EXPECT_EQ(outcome.status, ZORV_TROUBLE);
    EXPECT_EQ(outcome.message(),
              "cannot write the report: No space left on device");
    EXPECT_EQ(zorv_error_errno(outcome.error.get()), ENOSPC);
  }
  EXPECT_FALSE(exists("carved"));
  EXPECT_FALSE(exists("dump.svg"));
  {
    // Kept once the scan is whole.
    zorv_scan_options_set_json_output(options.get(), nullptr);
    Owned<zorv_input> input = pathInput("dump.bin");
    // ZORV_CORRUPT is the verdict of a finished scan, not a failure, so the carved files and the
    // map are kept.
    EXPECT_EQ(scanned(input.get(), options.get(), nullptr).status,
              ZORV_CORRUPT);
  }
  // Three files, as many as the pieces SetUp placed in the dump.
  EXPECT_EQ(namesIn(carve).size(), 3u);
  EXPECT_TRUE(exists("dump.svg"));
}

TEST_F(ScanApiTest, NullArgumentsAreUsageErrors) {
  zorv_result* result = nullptr;
  Owned<zorv_input> input = pathInput("dump.bin");
  EXPECT_EQ(zorv_scan(nullptr, nullptr, nullptr, nullptr, &result, nullptr),
            ZORV_E_USAGE);
  EXPECT_EQ(zorv_scan(input.get(), nullptr, nullptr, nullptr, nullptr, nullptr),
            ZORV_E_USAGE);
  EXPECT_EQ(zorv_scan_options_set_carve(nullptr, "x"), ZORV_E_USAGE);
  Owned<zorv_scan_options> options(zorv_scan_options_new());
  EXPECT_EQ(zorv_scan_options_set_map(options.get(), ""), ZORV_E_USAGE);
  // Offset 0 is also a valid place for a find, so this value alone does not reveal a NULL find;
  // the null JSON and the usage status do.
  EXPECT_EQ(zorv_find_offset(nullptr), 0u);
  EXPECT_EQ(zorv_find_json(nullptr, nullptr), nullptr);
  EXPECT_EQ(zorv_find_status(nullptr), ZORV_E_USAGE);
}

}  // namespace
}  // namespace zorv::test
