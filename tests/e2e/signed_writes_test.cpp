// --extract and --unpack under --key end to end: the signature's check
// rides on their one read, pipes and FIFOs included; nothing is written
// unless it holds, nor from an image that misses what is expected of it,
// --force writes past a signature that fails but never past trouble, and
// a legacy signature over more than it can hold in memory is refused
// before the read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "signature_fixture.hpp"

namespace zorv::test {
namespace {

class SignedWritesTest : public SignatureTest {
 protected:
  // The run's writes: out.bin from --extract, parts/ from --unpack.
  bool wroteAnything() const { return exists("out.bin") || exists("parts"); }
  void removeOutputs() const {
    std::filesystem::remove(path("out.bin"));
    std::filesystem::remove_all(path("parts"));
  }
};

// Read from a FIFO, as from a file: the bytes that came through it once
// are the bytes whose signature is checked and the bytes written.
TEST_F(SignedWritesTest, APipeIsReadOnceForTheSignatureAndTheContents) {
  sign("ab.rom");
  ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
  write("pipe.minisig", read("ab.rom.minisig"));
  const auto from = [&](const std::string& bytes) {
    return [this, bytes] { feedFifo(path("pipe"), bytes); };
  };
  expectRun(check({"--key", "test.pub", "--extract", "2", "pipe", "out.bin"},
                  from(read("ab.rom"))),
            "image 2: 5 bytes written to 'out.bin'\n", "", 0);
  EXPECT_EQ(read("out.bin"), "abcde");
  const ToolRun unpacked =
      check({"--key", "test.pub", "-q", "--unpack", "parts", "pipe"},
            from(read("ab.rom")));
  expectRun(unpacked, "", "", 0);
  EXPECT_EQ(read("parts/image1.bin"), "abc");
  EXPECT_EQ(read("parts/image2.bin"), "abcde");
  removeOutputs();

  // Other sound bytes through the same FIFO: the signature is not theirs.
  const std::string refused =
      "zorv-checkimage: signature of 'pipe': signature does not match the "
      "image\n"
      "zorv-checkimage: nothing written (--force writes it all the same)\n";
  expectRun(check({"--key", "test.pub", "--extract", "1", "pipe", "out.bin"},
                  from(read("a.rom"))),
            "", refused, 1);
  expectRun(check({"--key", "test.pub", "--unpack", "parts", "pipe"},
                  from(read("a.rom"))),
            "", refused, 1);
  EXPECT_FALSE(wroteAnything());
}

// A good signature whose trusted comment records another chain guards the
// writes as a bad one does: nothing written, status 1; --force writes.
TEST_F(SignedWritesTest, ARecordOfAnotherChainRefusesTheWritesUnlessForced) {
  std::string other = kRecord;
  other.replace(other.find("type 4"), 6, "type 5");
  signWithComment("ab.rom", other);
  const std::string refused =
      "zorv-checkimage: signature of 'ab.rom': the trusted comment records "
      "another chain: \"" +
      other + "\", the file holds \"" + kRecord +
      "\"\n"
      "zorv-checkimage: nothing written (--force writes it all the same)\n";
  expectRun(check({"--key", "test.pub", "--extract", "2", "ab.rom", "out.bin"}),
            "", refused, 1);
  expectRun(check({"--key", "test.pub", "--unpack", "parts", "ab.rom"}), "",
            refused, 1);
  EXPECT_FALSE(wroteAnything());

  const std::string told = refused.substr(0, refused.find('\n') + 1);
  expectRun(check({"--key", "test.pub", "--force", "-q", "--extract", "2",
                   "ab.rom", "out.bin"}),
            "", told, 0);
  EXPECT_EQ(read("out.bin"), "abcde");
  expectRun(check({"--key", "test.pub", "--force", "-q", "--unpack", "parts",
                   "ab.rom"}),
            "", told, 0);
  EXPECT_EQ(read("parts/image2.bin"), "abcde");
}

// The expectations ride on the same read: every image is checked for the
// signature, but --extract holds image N alone to them, and --unpack
// every image; a miss writes nothing.
TEST_F(SignedWritesTest, TheExpectationsHoldOnTheSignedRead) {
  sign("ab.rom");
  expectRun(check({"--key", "test.pub", "--expect-type", "4", "-x2", "ab.rom",
                   "out.bin"}),
            "image 2: 5 bytes written to 'out.bin'\n", "", 0);
  removeOutputs();
  const std::string miss =
      "  corrupt: image 2, offset 0x129: ContentsVersion: product none, "
      "expected P1 (--expect-product)\n";
  expectRun(check({"--key", "test.pub", "--expect-product", "P1", "-x2",
                   "ab.rom", "out.bin"}),
            "",
            miss +
                "zorv-checkimage: image 2 is corrupt; nothing written "
                "(--force extracts it anyway)\n",
            1);
  expectRun(check({"--key", "test.pub", "--expect-product", "P1", "-u", "parts",
                   "ab.rom"}),
            "",
            miss +
                "zorv-checkimage: 'ab.rom' is corrupt; nothing written "
                "(--force unpacks it anyway)\n",
            1);
  EXPECT_FALSE(wroteAnything());
}

// --force lets a signature that fails through, never a run that cannot
// check it: a key, a signature or an image that cannot be read.
TEST_F(SignedWritesTest, ForceNeverWritesPastTrouble) {
  sign("ab.rom");
  ASSERT_EQ(mkdir(path("directory").c_str(), 0700), 0);
  // A folder of keys whose one key is a folder too.
  ASSERT_EQ(mkdir(path("keys").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(path("keys/a.pub").c_str(), 0700), 0);
  struct Case {
    std::vector<std::string> options;  // before --extract or --unpack
    std::string image;
    std::string line;
  };
  const std::vector<Case> cases = {
      {{"--key", "none.pub"},
       "ab.rom",
       "zorv-checkimage: cannot open 'none.pub': No such file or directory\n"},
      {{"--key", "keys"},
       "ab.rom",
       "zorv-checkimage: cannot read 'keys/a.pub': Is a directory\n"},
      {{"--key", "test.pub", "--signature", "directory"},
       "ab.rom",
       "zorv-checkimage: cannot read 'directory': Is a directory\n"},
      {{"--key", "test.pub"},
       "none.rom",
       "zorv-checkimage: cannot open 'none.rom': No such file or directory\n"},
      {{"--key", "test.pub", "--signature", "ab.rom.minisig"},
       "directory",
       "zorv-checkimage: cannot read 'directory': Is a directory\n"},
  };
  for (const Case& c : cases) {
    for (const bool unpack : {false, true}) {
      SCOPED_TRACE(c.line + (unpack ? " (unpack)" : " (extract)"));
      std::vector<std::string> args = c.options;
      args.emplace_back("--force");
      if (unpack) {
        args.insert(args.end(), {"--unpack", "parts", c.image});
      } else {
        args.insert(args.end(), {"--extract", "1", c.image, "out.bin"});
      }
      expectRun(check(args), "", c.line, 2);
      EXPECT_FALSE(wroteAnything());
    }
  }
}

// A legacy signature is checked with the whole file in memory: a file
// larger than its bound is refused before it is read, forced or not, and
// a signature made with another key is told by its key id, unread too.
TEST_F(SignedWritesTest, ALegacySignatureOverTooLargeAFileIsRefusedUnread) {
  auto keyFile = parseSecretKey(read("test.key"));
  ASSERT_TRUE(keyFile);
  auto key = openSecretKey(keyFile.value(), "");
  ASSERT_TRUE(key);
  Signer legacy(key.value(), SignatureForm::Legacy);
  legacy.update("x", 1);
  auto signature = legacy.finish("timestamp:1");
  ASSERT_TRUE(signature);
  write("big.rom.minisig", formatSignature(signature.value()));
  // A sparse file one byte past the bound, an image at its start: a read
  // of it would show.
  write("big.rom", read("a.rom"));
  const int big = open(path("big.rom").c_str(), O_WRONLY);
  ASSERT_GE(big, 0);
  ASSERT_EQ(ftruncate(big, (off_t{1} << 30) + 1), 0);
  ASSERT_EQ(close(big), 0);
  const std::string refused =
      "zorv-checkimage: cannot check the signature of 'big.rom': a legacy "
      "signature (minisign -l) is checked with the whole file in memory, at "
      "most 1073741824 bytes; this file is larger\n";
  expectRun(check({"--key", "test.pub", "--force", "--extract", "1", "big.rom",
                   "out.bin"}),
            "", refused, 2);
  expectRun(
      check({"--key", "test.pub", "--force", "--unpack", "parts", "big.rom"}),
      "", refused, 2);
  expectRun(check({"--key", "test.pub", "big.rom"}), "", refused, 2);
  EXPECT_FALSE(wroteAnything());

  Signature otherKey = signature.value();
  otherKey.keyId[0] ^= 1;
  write("big.rom.minisig", formatSignature(otherKey));
  expectRun(
      check({"--key", "test.pub", "--extract", "1", "big.rom", "out.bin"}), "",
      "zorv-checkimage: signature of 'big.rom': key id "
      "0x27E898E2CFFD0C2E of the signature is not the public key's "
      "0x27E898E2CFFD0C2F\n"
      "zorv-checkimage: nothing written (--force writes it all the "
      "same)\n",
      1);
  EXPECT_FALSE(wroteAnything());
}

}  // namespace
}  // namespace zorv::test
