// Files that are no image at all given where an image must be (a flash
// dump, erased flash, a text file, noise): every command says so in one
// line, names --scan, writes nothing and ends with status 1, --force or
// not; the JSON document holds one finding that says it. An image whose
// header is damaged, but still a header, keeps its whole report.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "json_check.hpp"
#include "signature_fixture.hpp"

namespace zorv::test {
namespace {

// Deterministic bytes without a HeaderID, HeaderLength or checksum in them.
std::string noise(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t state = 12345;
  for (char& c : bytes) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

std::string noHeaderLine(const std::string& name) {
  return "zorv-checkimage: '" + name +
         "' holds no image header at offset 0 (for a flash dump, use "
         "--scan)\n";
}

// Each command, with and without what could let a corrupt image through,
// on each kind of file that is no image.
TEST_F(SignatureTest, AFileThatIsNoImageIsSaidSoInOneLineByEveryCommand) {
  const std::string erased(70000, '\xFF');
  struct Case {
    const char* what;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"erased flash", erased},
      {"zeros", std::string(300, '\0')},
      {"text",
       "# Release notes\n\nNo image in here.\n" + std::string(300, '.')},
      {"noise", noise(3000)},
      // A flash dump whose first image starts after its first bytes.
      {"a dump", std::string(4096, '\xFF') + read("ab.rom") + erased},
  };
  const std::vector<std::vector<std::string>> commands = {
      {"file.bin"},
      {"--quiet", "--digest", "file.bin"},
      {"--key", "test.pub", "file.bin"},
      {"--extract", "1", "file.bin", "out.bin"},
      {"--force", "--key", "test.pub", "--extract", "2", "file.bin", "out.bin"},
      {"--unpack", "parts", "file.bin"},
      {"--force", "--unpack", "parts", "file.bin"},
      {"--force", "--sign", "test.key", "file.bin"},
  };
  for (const Case& c : cases) {
    write("file.bin", c.bytes);
    for (const std::vector<std::string>& args : commands) {
      std::string command = c.what;
      for (const std::string& arg : args) command += " " + arg;
      SCOPED_TRACE(command);
      expectRun(check(args), "", noHeaderLine("file.bin"), 1);
      EXPECT_FALSE(exists("out.bin"));
      EXPECT_FALSE(exists("parts"));
      EXPECT_FALSE(exists("file.bin.minisig"));
    }
  }
}

// The document of such a file: valid against the schema, corrupt, no
// image, and its one finding says what the text line says.
TEST_F(SignatureTest, TheDocumentOfAFileThatIsNoImageHoldsOneFinding) {
  write("file.bin", std::string(5000, '\xFF'));
  const ToolRun run = check({"--json", "--digest", "file.bin"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "");
  expectValidReport(path("."), run.out);
  const nlohmann::json document = nlohmann::json::parse(run.out);
  EXPECT_EQ(document["status"], "corrupt");
  EXPECT_EQ(document["images"], nlohmann::json::array());
  const nlohmann::json finding = {
      {"severity", "corrupt"},
      {"check", "HeaderID"},
      {"offset", 0},
      {"detail", "no image header at offset 0 (for a flash dump, use --scan)"}};
  EXPECT_EQ(document["chain_findings"], nlohmann::json::array({finding}));
  const nlohmann::json summary = {
      {"images", 0}, {"corrupt", 0}, {"warnings", 0}};
  EXPECT_EQ(document["summary"], summary);
  EXPECT_FALSE(document.contains("digests"));
}

// A header that holds its HeaderID, its HeaderLength or its checksum is
// an image's, however damaged: the check reports it whole. Only bytes that
// fail all three are no image.
TEST_F(SignatureTest, ADamagedHeaderIsStillReportedWhole) {
  const std::string ab = read("ab.rom");
  const auto with = [&](std::size_t at, char value) {
    std::string bytes = ab;
    bytes[at] = value;
    return bytes;
  };
  std::string otherId = with(0, 'X');
  otherId[15] = 2;  // HeaderLength 258 too, the checksum taken again
  resealHeader(otherId, 0);
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> checks;  // the findings of image 1, in order
  };
  const std::vector<Case> cases = {
      {"HeaderID", with(3, 'X'), {"HeaderID", "HeaderChecksum32"}},
      {"HeaderLength", with(14, 2), {"HeaderLength", "HeaderChecksum32"}},
      {"HeaderID and HeaderLength, resealed",
       otherId,
       {"HeaderID", "HeaderLength"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("file.bin", c.bytes);
    const ToolRun run = check({"--json", "file.bin"});
    EXPECT_EQ(run.status, 1);
    const nlohmann::json document = nlohmann::json::parse(run.out);
    ASSERT_EQ(document["images"].size(), 2U);
    std::vector<std::string> checks;
    for (const auto& finding : document["images"][0]["findings"]) {
      checks.push_back(finding["check"]);
    }
    EXPECT_EQ(checks, c.checks);
  }
  // HeaderID and HeaderLength both hit, the checksum not taken again: no
  // header is left to tell an image by.
  write("file.bin", otherId.replace(16, 4, "\0\0\0\0"));
  expectRun(check({"file.bin"}), "", noHeaderLine("file.bin"), 1);
}

}  // namespace
}  // namespace zorv::test
