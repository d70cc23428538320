// zorv-checkimage --json end to end: the document is valid against the
// shipped schema for every file, carries the same findings as the text
// report, and carries any file name, whatever its bytes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "cli_fixture.hpp"
#include "json_check.hpp"

namespace zorv::test {
namespace {

using Json = nlohmann::json;

class JsonTest : public CliTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(createChainAB({"-r0x23f00000"}));
  }

  // Runs --json on `name`: one document on standard output, nothing on
  // standard error, valid against the schema. Returns it parsed.
  Json checkJson(const std::string& name, int status) {
    const ToolRun run = check({"--json", name});
    EXPECT_EQ(run.status, status) << name;
    EXPECT_EQ(run.err, "") << name;
    EXPECT_FALSE(run.out.empty());
    EXPECT_EQ(run.out.back(), '\n');
    expectValid(run.out);
    return Json::parse(run.out);
  }

  void expectValid(const std::string& document) {
    expectValidReport(path("."), document);
  }
};

std::string withByte(std::string bytes, std::size_t at, char value) {
  bytes[at] = value;
  return bytes;
}

// The text report's line for a finding of the JSON document.
std::string findingLine(const Json& f, unsigned image) {
  char where[64];
  if (image != 0) {
    (void)std::snprintf(where, sizeof where, "image %u, offset 0x%llX", image,
                        f["offset"].get<unsigned long long>());
  } else {
    (void)std::snprintf(where, sizeof where, "offset 0x%llX",
                        f["offset"].get<unsigned long long>());
  }
  return "  " + f["severity"].get<std::string>() + ": " + where + ": " +
         f["check"].get<std::string>() + ": " + f["detail"].get<std::string>() +
         "\n";
}

// Every kind of file the check meets: the JSON findings are the text
// report's findings, field by field and in the same order; status,
// summary and exit status agree.
TEST_F(JsonTest, FindingsAreTheTextReportsFindings) {
  const std::string ab = read("ab.rom");
  struct Case {
    const char* what;
    std::string bytes;
    int status;
  };
  const std::vector<Case> cases = {
      {"good chain", ab, 0},
      {"header byte", withByte(ab, 259 + 20, 1), 1},
      {"HeaderID", withByte(ab, 259 + 3, 'X'), 1},
      {"HeaderLength", withByte(ab, 259 + 14, 2), 1},
      {"contents byte", withByte(ab, 256 + 1, 'r'), 1},
      {"ContentsFinalLength", withByte(ab, 259 + 47, 4), 1},
      {"ChainedImageLengthRemaining", withByte(ab, 211, 9), 1},
      {"cut file", ab.substr(0, ab.size() - 2), 1},
      {"cut in the second header", ab.substr(0, 300), 1},
      {"trailing padding", ab + std::string(7, '\xFF'), 0},
      {"trailing garbage", ab + "junk", 0},
      {"header only", read("a.rom").substr(0, 256), 1},
      {"partition too small", "", 0},
      {"empty file", "", 1},
  };
  create("big", std::string(2000, 'x'), {"-t3", "-pimg1"});
  for (Case c : cases) {
    if (std::string(c.what) == "partition too small") c.bytes = read("big.rom");
    write("f.rom", c.bytes);
    const ToolRun text = check({"f.rom"});
    EXPECT_EQ(text.status, c.status) << c.what;
    const Json json = checkJson("f.rom", c.status);

    std::string lines;
    std::size_t warnings = 0;
    for (const Json& image : json["images"]) {
      for (const Json& f : image["findings"]) {
        lines += findingLine(f, image["number"].get<unsigned>());
        warnings += f["severity"] == "warning";
        // Where the check compares two numbers, the detail shows them.
        if (f.contains("expected") && f["check"] != "contents" &&
            f["check"] != "header") {
          EXPECT_NE(f["detail"].get<std::string>().find("expected "),
                    std::string::npos);
        }
      }
      EXPECT_EQ(
          image["status"] == "corrupt",
          image["findings"].dump().find("\"corrupt\"") != std::string::npos)
          << c.what;
    }
    for (const Json& f : json["chain_findings"]) {
      lines += findingLine(f, 0);
      warnings += f["severity"] == "warning";
    }
    std::string textLines;
    std::size_t from = 0;
    while (from < text.out.size()) {
      const std::size_t end = text.out.find('\n', from) + 1;
      const std::string line = text.out.substr(from, end - from);
      if (line.rfind("  ", 0) == 0) textLines += line;
      from = end;
    }
    EXPECT_EQ(lines, textLines) << c.what;
    const unsigned images = json["summary"]["images"];
    const unsigned corrupt = json["summary"]["corrupt"];
    EXPECT_EQ(json["images"].size(), images) << c.what;
    EXPECT_EQ(json["summary"]["warnings"], warnings) << c.what;
    EXPECT_EQ(json["status"], c.status == 0 ? "ok" : "corrupt") << c.what;
    const std::string summary =
        std::to_string(images) + (images == 1 ? " image, " : " images, ") +
        (corrupt == 0 ? std::string("all ok")
                      : std::to_string(corrupt) + " corrupt") +
        "\n";
    EXPECT_NE(text.out.find(summary), std::string::npos) << c.what;
  }
}

// The header as the layout names its fields, and the numbers a finding
// compares.
TEST_F(JsonTest,
       HeaderFieldsHaveTheirLayoutNamesAndFindingsTheNumbersCompared) {
  write("f.rom", withByte(read("ab.rom"), 256 + 1, 'r'));
  const Json json = checkJson("f.rom", 1);
  const Json& header = json["images"][0]["header"];
  EXPECT_EQ(header["HeaderID"], "54415649522D3100");
  EXPECT_EQ(header["ContentsVersion"], "0100000052015031");
  EXPECT_EQ(header["version"], "1.0.0.0R1");
  EXPECT_EQ(header["product"], "P1");
  EXPECT_EQ(header["ContentsType"], 2);
  EXPECT_EQ(header["ContentsLength"], 3);
  EXPECT_EQ(header["ContentsDestinationAddress"], 0x23F00000u);
  EXPECT_EQ(header["OffsetToNextHeader"], 259);
  EXPECT_EQ(header["ChainedImageLengthRemaining"], 520);
  EXPECT_EQ(header["ContentsChecksum32"], 0x9E9D9CFFu);
  EXPECT_EQ(header.size(), 22u);  // 18 numbers, 2 byte fields, 2 texts
  const Json& image = json["images"][0];
  EXPECT_EQ(image["contents_checksum"], 0x9E8D9CFFu);
  EXPECT_EQ(image["contents_present"], 3);
  const Json& finding = image["findings"][0];
  EXPECT_EQ(finding["check"], "ContentsChecksum32");
  EXPECT_EQ(finding["offset"], 52);
  EXPECT_EQ(finding["expected"], 0x9E8D9CFFu);
  EXPECT_EQ(finding["found"], 0x9E9D9CFFu);
  EXPECT_EQ(json["images"][1]["offset"], 259);
}

// A file cut inside image 2's contents: contents_present is the bytes
// there, not the length the header claims.
TEST_F(JsonTest, ContentsPresentCountsTheBytesOfACutImage) {
  const std::string ab = read("ab.rom");
  write("cut.rom", ab.substr(0, ab.size() - 2));
  const Json json = checkJson("cut.rom", 1);
  ASSERT_EQ(json["images"].size(), 2u);
  EXPECT_EQ(json["images"][0]["contents_present"], 3);
  EXPECT_EQ(json["images"][1]["header"]["ContentsLength"], 5);
  EXPECT_EQ(json["images"][1]["contents_present"], 3);
}

// Any name gives valid JSON: quotes, backslashes and control characters
// are escaped, bytes that are not UTF-8 become U+FFFD in "file" and stay
// whole in "file_bytes_hex".
TEST_F(JsonTest, AnyFileNameGivesValidJson) {
  struct Case {
    std::string name;
    std::string shown;
    const char* hex;
  };
  const Case cases[] = {
      {"q\"b\\s.rom", "q\"b\\s.rom", "7122625C732E726F6D"},
      {"c\x01\n\t.rom", "c\x01\n\t.rom", "63010A092E726F6D"},
      {"\xC3\xA9.rom", "\xC3\xA9.rom", "C3A92E726F6D"},
      {"\xFF\xFE.rom", "\xEF\xBF\xBD\xEF\xBF\xBD.rom", "FFFE2E726F6D"},
      {"\xC3.rom", "\xEF\xBF\xBD.rom", "C32E726F6D"},
  };
  for (const Case& c : cases) {
    write(c.name, read("a.rom"));
    const Json json = checkJson(c.name, 0);
    EXPECT_EQ(json["file"], c.shown) << c.hex;
    EXPECT_EQ(json["file_bytes_hex"], c.hex);
  }
}

// Standard output holds the document or nothing.
TEST_F(JsonTest, TroubleLeavesStandardOutputEmpty) {
  const std::string tryHelp =
      "Try 'zorv-checkimage --help' for more information.\n";
  expectRun(check({"--json", "missing.rom"}), "",
            "zorv-checkimage: cannot open 'missing.rom': No such file or "
            "directory\n",
            2);
  ASSERT_EQ(mkdir(path("dir").c_str(), 0755), 0);
  expectRun(check({"--json", "dir"}), "",
            "zorv-checkimage: cannot read 'dir': Is a directory\n", 2);
  expectRun(
      check({"--json", "-q", "ab.rom"}), "",
      "zorv-checkimage: --json and --quiet do not go together\n" + tryHelp, 2);
  expectRun(
      check({"--json", "-x1", "ab.rom", "out"}), "",
      "zorv-checkimage: --json and --extract do not go together\n" + tryHelp,
      2);
}

// Read through a pipe, the chain gives the same document.
TEST_F(JsonTest, APipeGivesTheSameDocument) {
  ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
  const std::string bytes = read("ab.rom") + std::string(3, '\0');
  const ToolRun piped =
      check({"--json", "pipe"}, [&] { feedFifo(path("pipe"), bytes); });
  EXPECT_EQ(piped.status, 0);
  write("file.rom", bytes);
  Json fromPipe = Json::parse(piped.out);
  Json fromFile = checkJson("file.rom", 0);
  for (Json* json : {&fromPipe, &fromFile}) {
    json->erase("file");
    json->erase("file_bytes_hex");
  }
  EXPECT_EQ(fromPipe, fromFile);
}

}  // namespace
}  // namespace zorv::test
