// zorv-checkimage --sign, --key and --digest end to end, with the test key
// pair in examples/ (made by `minisign -G -W`): what the reports say about
// good and damaged signatures, that nothing is extracted or unpacked from
// an image whose signature fails, the refusals of --sign, and the
// passphrase of a sealed key typed on a terminal. The exchange with
// minisign itself is tested by minisign_interop_test.sh.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "crypto/digest.hpp"
#include "json_check.hpp"
#include "minisign/minisign.hpp"
#include "signature_fixture.hpp"

namespace zorv::test {
namespace {

// A run of zorv-checkimage whose controlling terminal is a new
// pseudo-terminal: standard input is /dev/null and standard output and
// error are captured apart, so that only what the program writes to
// /dev/tty, and what is typed there, goes through the terminal.
struct TerminalRun {
  ToolRun run;
  std::string terminal;  // what the program wrote to the terminal
};

// Runs the program with `args` in `cwd` on a new pseudo-terminal and types
// `typed` there once `prompt` has shown; empty when the system has no
// pseudo-terminals.
std::optional<TerminalRun> runOnTerminal(const std::string& cwd,
                                         const std::vector<std::string>& args,
                                         const std::string& prompt,
                                         const std::string& typed) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return std::nullopt;
  const char* name = nullptr;
  if (grantpt(master) != 0 || unlockpt(master) != 0 ||
      (name = ptsname(master)) == nullptr) {
    close(master);
    return std::nullopt;
  }
  const std::string slave = name;
  // Held open here too, so that the terminal stays up between the
  // program's opening and closing of it.
  const int held = open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (held < 0) {
    close(master);
    return std::nullopt;
  }
  const TempDir capture;
  const std::string outPath = capture / "stdout";
  const std::string errPath = capture / "stderr";
  std::vector<std::string> words;
#ifdef ZORV_TOOL_EMULATOR
  words.emplace_back(ZORV_TOOL_EMULATOR);
#endif
  words.emplace_back(ZORV_CHECKIMAGE_PATH);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // A session of its own, whose controlling terminal the slave becomes
    // as it is opened.
    if (setsid() < 0) _exit(127);
    const int tty = open(slave.c_str(), O_RDWR);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (tty < 0 || in < 0 || out < 0 || err < 0 || chdir(cwd.c_str()) != 0 ||
        dup2(in, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0 ||
        dup2(err, STDERR_FILENO) < 0) {
      _exit(127);
    }
    for (const int fd : {tty, in, out, err}) close(fd);
    // The emulator of a cross build is named without its folder.
    execvp(argv[0], argv.data());
    _exit(127);
  }

  TerminalRun result;
  bool typedYet = false;
  int status = 0;
  bool exited = false;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!exited && std::chrono::steady_clock::now() < deadline) {
    pollfd ready = {master, POLLIN, 0};
    if (poll(&ready, 1, 20) > 0) {
      char chunk[256];
      const ssize_t n = read(master, chunk, sizeof chunk);
      if (n > 0) result.terminal.append(chunk, static_cast<std::size_t>(n));
    }
    if (!typedYet && result.terminal.find(prompt) != std::string::npos) {
      typedYet = write(master, typed.data(), typed.size()) ==
                 static_cast<ssize_t>(typed.size());
    }
    exited = waitpid(pid, &status, WNOHANG) == pid;
  }
  if (!exited) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    ADD_FAILURE() << "no end on the terminal; it shows: " << result.terminal;
  }
  // What is left on the terminal.
  pollfd ready = {master, POLLIN, 0};
  while (poll(&ready, 1, 0) > 0) {
    char chunk[256];
    const ssize_t n = read(master, chunk, sizeof chunk);
    if (n <= 0) break;
    result.terminal.append(chunk, static_cast<std::size_t>(n));
  }
  close(held);
  close(master);
  result.run.out = readFile(outPath);
  result.run.err = readFile(errPath);
  result.run.status = exited && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TEST_F(SignatureTest, ASignedChainChecksWithItsRecordAndSignerInBothReports) {
  expectRun(check({"--sign", "test.key", "ab.rom"}),
            "signed 'ab.rom' into 'ab.rom.minisig' with key " + kKeyId +
                "\ntrusted comment: " + kRecord + "\n",
            "", 0);
  const std::string firstSignature = read("ab.rom.minisig");
  EXPECT_NE(firstSignature.find("\ntrusted comment: " + kRecord + "\n"),
            std::string::npos);
  // Signing again replaces the signature.
  write("ab.rom.minisig", "old");
  sign("ab.rom");
  EXPECT_EQ(read("ab.rom.minisig"), firstSignature);

  expectRun(check({"--key", "test.pub", "ab.rom"}),
            kLines + "2 images, all ok\nsigned by key " + kKeyId +
                ", trusted comment: " + kRecord + "\n",
            "", 0);
  expectRun(check({"--quiet", "--key", "test.pub", "ab.rom"}),
            "signed by key " + kKeyId + ", trusted comment: " + kRecord + "\n",
            "", 0);
  // Elsewhere, named by --signature.
  write("elsewhere.sig", firstSignature);
  write("ab.rom.minisig", "junk");
  EXPECT_EQ(
      check({"--key", "test.pub", "--signature", "elsewhere.sig", "ab.rom"})
          .status,
      0);

  const ToolRun json = check({"--json", "--key", "test.pub", "--signature",
                              "elsewhere.sig", "ab.rom"});
  EXPECT_EQ(json.status, 0);
  expectValidReport(path("."), json.out);
  const auto document = nlohmann::json::parse(json.out);
  EXPECT_EQ(document["schema_version"], 2);
  EXPECT_EQ(document["signature"], nlohmann::json({{"status", "good"},
                                                   {"key_id", kKeyId},
                                                   {"form", "prehashed"},
                                                   {"trusted_comment", kRecord},
                                                   {"detail", nullptr}}));
}

// Each damage, what the finding says, and that --extract and --unpack then
// write nothing unless forced.
TEST_F(SignatureTest,
       AFailingSignatureIsStatus1AndGuardsExtractionAndUnpacking) {
  sign("ab.rom");
  const std::string image = read("ab.rom");
  const std::string signature = read("ab.rom.minisig");
  struct Damage {
    const char* what;
    std::string image;
    std::string signature;  // empty: no signature file
    const char* finding;
  };
  std::string flippedImage = image;
  flippedImage[256 + 260] ^= 1;  // image 2's contents
  std::string flippedComment = signature;
  flippedComment[flippedComment.find("type 4")] = 'T';
  const std::vector<Damage> damages = {
      {"image", flippedImage, signature, "signature does not match the image"},
      {"trusted comment", image, flippedComment,
       "trusted comment signature does not match"},
      {"no signature", image, "", "no signature file 'c.rom.minisig'"},
      {"truncated", image, signature.substr(0, 100),
       "signature file is malformed"},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    write("c.rom", d.image);
    std::filesystem::remove(path("c.rom.minisig"));
    if (!d.signature.empty()) write("c.rom.minisig", d.signature);
    const ToolRun run = check({"--key", "test.pub", "c.rom"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find(std::string("  corrupt: signature: ") + d.finding),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.substr(run.out.size() - 15), "signature: bad\n");
    const ToolRun json = check({"--json", "--key", "test.pub", "c.rom"});
    EXPECT_EQ(json.status, 1);
    expectValidReport(path("."), json.out);
    EXPECT_EQ(nlohmann::json::parse(json.out)["signature"]["status"], "bad");

    const ToolRun extract =
        check({"--key", "test.pub", "--extract", "1", "c.rom", "out.bin"});
    EXPECT_EQ(extract.status, 1);
    EXPECT_NE(extract.err.find(d.finding), std::string::npos) << extract.err;
    EXPECT_FALSE(exists("out.bin"));
    EXPECT_EQ(check({"--key", "test.pub", "--unpack", "parts", "c.rom"}).status,
              1);
    EXPECT_FALSE(exists("parts"));
  }
  // Forced, the sound image 1 is extracted all the same.
  EXPECT_EQ(check({"--key", "test.pub", "--force", "-q", "--extract", "1",
                   "c.rom", "out.bin"})
                .status,
            0);
  EXPECT_EQ(read("out.bin"), "abc");
}

// A good signature whose trusted comment records another chain than the
// file holds, as a signature made with a hand-written comment would.
TEST_F(SignatureTest, ARecordThatDiffersFromTheChainIsAFinding) {
  std::string other = kRecord;
  other.replace(other.find("type 4"), 6, "type 5");
  signWithComment("ab.rom", other);
  const ToolRun run = check({"--key", "test.pub", "ab.rom"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("  corrupt: signature: the trusted comment records "
                         "another chain: \"" +
                         other + "\", the file holds \"" + kRecord + "\"\n"),
            std::string::npos)
      << run.out;
  // A bad signature, whatever the images are: the report's last line and
  // the JSON report say so.
  EXPECT_EQ(run.out.substr(run.out.find("2 images")),
            "2 images, all ok\nsignature: bad\n");
  const ToolRun json = check({"--json", "--key", "test.pub", "ab.rom"});
  EXPECT_EQ(json.status, 1);
  expectValidReport(path("."), json.out);
  const auto reported = nlohmann::json::parse(json.out)["signature"];
  EXPECT_EQ(reported["status"], "bad");
  EXPECT_EQ(reported["trusted_comment"], other);
  EXPECT_EQ(reported["detail"],
            "the trusted comment records another chain: \"" + other +
                "\", the file holds \"" + kRecord + "\"");
  // A comment that records no chain (minisign's own) is not compared.
  signWithComment("ab.rom", "timestamp:1700000000");
  EXPECT_EQ(check({"--key", "test.pub", "ab.rom"}).status, 0);
}

TEST_F(SignatureTest, SignRefusesCorruptImagesAndUnreadableFiles) {
  std::string corrupt = read("ab.rom");
  corrupt[257] ^= 1;
  write("bad.rom", corrupt);
  const ToolRun refused = check({"--sign", "test.key", "bad.rom"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "zorv-checkimage: 'bad.rom' is corrupt: not signed (check it, or "
            "--force)\n");
  EXPECT_FALSE(exists("bad.rom.minisig"));
  EXPECT_EQ(check({"-q", "--force", "--sign", "test.key", "bad.rom"}).status,
            0);
  EXPECT_TRUE(exists("bad.rom.minisig"));
  // Never over the image itself.
  EXPECT_EQ(
      check({"--sign", "test.key", "--signature", "ab.rom", "ab.rom"}).status,
      2);
  EXPECT_EQ(read("ab.rom").size(), 259u + 261u);
  // Files that cannot be read are trouble.
  EXPECT_EQ(check({"--sign", "none.key", "ab.rom"}).status, 2);
  EXPECT_EQ(check({"--key", "none.pub", "ab.rom"}).status, 2);
  EXPECT_EQ(
      check({"--key", "test.pub", "--extract", "1", "none.rom", "o"}).status,
      2);
}

// A sealed key and no --passphrase-file: the passphrase is asked on the
// terminal, with echo off, and read from there (standard input is
// /dev/null). The signature made verifies with minisign; a wrong
// passphrase is refused with status 1 and leaves no signature.
TEST_F(SignatureTest, ASealedKeysPassphraseIsTypedOnTheTerminal) {
  const std::string passphrase = "correct horse battery";
  writeSealedKey("sealed.key", passphrase);

  auto typed = runOnTerminal(path("."), {"--sign", "sealed.key", "ab.rom"},
                             "Passphrase: ", passphrase + "\n");
  if (!typed) GTEST_SKIP() << "no pseudo-terminal on this system";
  expectRun(typed->run,
            "signed 'ab.rom' into 'ab.rom.minisig' with key " + kKeyId +
                "\ntrusted comment: " + kRecord + "\n",
            "", 0);
  // The prompt, then only the line end (ECHONL): the passphrase is not
  // echoed.
  EXPECT_EQ(typed->terminal, "Passphrase: \r\n");
  expectRun(runProgram("minisign", path("."),
                       {"-V", "-p", "test.pub", "-m", "ab.rom"}),
            "Signature and comment signature verified\nTrusted comment: " +
                kRecord + "\n",
            "", 0);

  std::filesystem::remove(path("ab.rom.minisig"));
  auto wrong = runOnTerminal(path("."), {"--sign", "sealed.key", "ab.rom"},
                             "Passphrase: ", "incorrect horse\n");
  ASSERT_TRUE(wrong);
  expectRun(wrong->run, "",
            "zorv-checkimage: secret key 'sealed.key': wrong passphrase or "
            "damaged secret key\n",
            1);
  EXPECT_EQ(wrong->terminal, "Passphrase: \r\n");
  EXPECT_FALSE(exists("ab.rom.minisig"));
}

TEST_F(SignatureTest, DigestsAreSha256OfTheFileAndOfEachImagesContents) {
  const auto sha = [](const std::string& bytes) {
    return hexOf(*digestOf(
        DigestAlgorithm::Sha256,
        {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}));
  };
  expectRun(check({"--digest", "ab.rom"}),
            kLines + "sha256 of image 1 contents: " + sha("abc") +
                "\nsha256 of image 2 contents: " + sha("abcde") +
                "\nsha256 of the file: " + sha(read("ab.rom")) +
                "\n2 images, all ok\n",
            "", 0);
  const ToolRun json = check({"--json", "--digest", "ab.rom"});
  expectValidReport(path("."), json.out);
  const auto digests = nlohmann::json::parse(json.out)["digests"];
  EXPECT_EQ(digests["file_sha256"], sha(read("ab.rom")));
  EXPECT_EQ(digests["images"][1]["contents_sha256"], sha("abcde"));
  // Without --digest nothing is hashed or said.
  EXPECT_EQ(check({"ab.rom"}).out, kLines + "2 images, all ok\n");
}

// An image without contents bytes has the SHA-256 of nothing, in its place
// among the others: an empty image (its verdict, and so its digest, comes
// after the contents of the image it is linked to) and a file that ends
// after a header; in the check and the scan, in text and JSON.
TEST_F(SignatureTest, AnImageWithoutContentsHasTheDigestOfNothing) {
  const std::string nothing =
      "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  const std::string abcde =
      "36bbe50ed96841d10443bcb670d6554f0a34b761be67ec9c4a8ad2c0c44ca42c";
  write("empty.rom", imageOf("", 3));
  ASSERT_EQ(run({"-c", "empty.rom", "b.rom", "eb.rom"}).status, 0);
  write("cut.rom", read("b.rom").substr(0, 256));
  struct Case {
    const char* file;
    std::vector<std::pair<unsigned, std::string>> images;
  };
  const std::vector<Case> cases = {
      {"eb.rom", {{1, nothing}, {2, abcde}}},
      {"cut.rom", {{1, nothing}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string lines, scanLines;
    nlohmann::json images = nlohmann::json::array();
    for (const auto& [number, digest] : c.images) {
      const std::string line = "sha256 of image " + std::to_string(number) +
                               " contents: " + digest + "\n";
      lines += line;
      scanLines += "  " + line;
      images.push_back({{"number", number}, {"contents_sha256", digest}});
    }
    const std::string text = check({"--digest", c.file}).out;
    EXPECT_NE(text.find("\n" + lines + "sha256 of the file: "),
              std::string::npos)
        << text;
    const std::string scan = check({"--scan", "--digest", c.file}).out;
    EXPECT_NE(scan.find("\n" + scanLines + "  sha256 of the chain ("),
              std::string::npos)
        << scan;
    const ToolRun json = check({"--json", "--digest", c.file});
    expectValidReport(path("."), json.out);
    EXPECT_EQ(nlohmann::json::parse(json.out)["digests"]["images"], images);
    const ToolRun found = check({"--scan", "--json", "--digest", c.file});
    expectValidReport(path("."), found.out);
    EXPECT_EQ(nlohmann::json::parse(found.out)["found"][0]["digests"]["images"],
              images);
  }
}

}  // namespace
}  // namespace zorv::test
