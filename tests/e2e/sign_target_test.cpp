// Where --sign writes: a new name, or over an old signature, atomically
// and with the mode of a new file under the umask, as minisign's; never
// over a key, a device, a FIFO, a symbolic link or a folder. And the line
// that tells a terminal the key is being derived from its passphrase.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "signature_fixture.hpp"

namespace zorv::test {
namespace {

std::string notRegular(const std::string& path) {
  return "zorv-checkimage: the signature '" + path +
         "' is not a regular file: not replaced\n";
}
std::string holdsKey(const std::string& path) {
  return "zorv-checkimage: the signature '" + path +
         "' holds a minisign key: not replaced\n";
}

TEST_F(SignatureTest, SignWritesOnlyANewNameOrOverASignature) {
  sign("ab.rom");
  const std::string old = read("ab.rom.minisig");
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(path("folder").c_str(), 0700), 0);
  std::filesystem::create_symlink("test.pub", path("link.pub"));
  std::filesystem::create_symlink("ab.rom.minisig", path("link.minisig"));
  struct Target {
    std::string path;
    std::string err;  // empty: written
  };
  const std::vector<Target> targets = {
      {"test.key", holdsKey("test.key")},
      {"test.pub", holdsKey("test.pub")},
      {"/dev/null", notRegular("/dev/null")},
      {"fifo", notRegular("fifo")},
      {"link.pub", notRegular("link.pub")},
      {"link.minisig", notRegular("link.minisig")},
      {"folder", notRegular("folder")},
      {"new.minisig", ""},
      {"ab.rom.minisig", ""},
  };
  for (const Target& t : targets) {
    SCOPED_TRACE(t.path);
    const std::vector<std::string> names = namesIn(path("."));
    const std::string key = read("test.key");
    const std::string pub = read("test.pub");
    const ToolRun run =
        check({"-q", "--sign", "test.key", "--signature", t.path, "ab.rom"});
    EXPECT_EQ(read("test.key"), key);
    EXPECT_EQ(read("test.pub"), pub);
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
    if (!t.err.empty()) {
      expectRun(run, "", t.err, 2);
      EXPECT_EQ(namesIn(path(".")), names);
      EXPECT_EQ(namesIn(path("folder")), std::vector<std::string>{});
      EXPECT_EQ(read("ab.rom.minisig"), old);
      EXPECT_TRUE(std::filesystem::is_symlink(path("link.pub")));
      EXPECT_TRUE(std::filesystem::is_fifo(path("fifo")));
      continue;
    }
    expectRun(run, "", "", 0);
    // What was written verifies, and the signature is made anew each time
    // (the same bytes: Ed25519 is deterministic).
    EXPECT_EQ(read(t.path), old);
    EXPECT_EQ(
        check({"-q", "--key", "test.pub", "--signature", t.path, "ab.rom"})
            .status,
        0);
  }
  EXPECT_EQ(namesIn(path(".")),
            (std::vector<std::string>{"a", "a.rom", "ab.rom", "ab.rom.minisig",
                                      "b", "b.rom", "fifo", "folder",
                                      "link.minisig", "link.pub", "new.minisig",
                                      "test.key", "test.pub"}));
}

// The signature file gets 0666 less the umask, whatever mode the file it
// replaces had.
TEST_F(SignatureTest, TheSignaturesModeFollowsTheUmask) {
  write("ab.rom.minisig", "old");
  ASSERT_EQ(chmod(path("ab.rom.minisig").c_str(), 0600), 0);
  for (const auto& [mask, mode] : std::vector<std::pair<mode_t, mode_t>>{
           {022, 0644}, {077, 0600}, {002, 0664}}) {
    const mode_t before = umask(mask);
    const ToolRun run = check({"-q", "--sign", "test.key", "ab.rom"});
    umask(before);
    EXPECT_EQ(run.status, 0) << run.err;
    struct stat status {};
    ASSERT_EQ(stat(path("ab.rom.minisig").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, mode) << std::oct << mask;
  }
}

// With --progress, the line that says a sealed key is being derived is
// shown while it is (on a terminal, and taken away before the report); on
// a standard error that is no terminal, as a plain line.
TEST_F(SignatureTest, DerivingASealedKeyIsShownOnTheProgressLine) {
  writeSealedKey("sealed.key", "words");
  write("pass", "words\n");
  expectRun(check({"-q", "--progress", "--sign", "sealed.key",
                   "--passphrase-file", "pass", "ab.rom"}),
            "", "deriving the key of 'sealed.key' from its passphrase\n", 0);
  // A key in the clear is not derived.
  expectRun(check({"-q", "--progress", "--sign", "test.key", "ab.rom"}), "", "",
            0);
}

}  // namespace
}  // namespace zorv::test
