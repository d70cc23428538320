// The ways past a key that zorv-checkimage refuses, end to end: an empty
// file name for a key, signature or passphrase option; a secret key
// damaged in any part; a public key of small order; a file of the wrong
// kind, or too large, given as a key or a signature; and a signature file
// that would go over anything but a signature. Each refusal leaves the
// files as they were.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "minisign/minisign_codec.hpp"
#include "signature_fixture.hpp"

namespace zorv::test {
namespace {

const std::string kTryHelp =
    "Try 'zorv-checkimage --help' for more information.\n";

TEST_F(SignatureTest, AnEmptyFileNameIsAUsageErrorNotAnOptionLeftOut) {
  sign("ab.rom");
  const std::string signature = read("ab.rom.minisig");
  struct Case {
    std::string option;
    std::vector<std::string> before, after;
  };
  const std::vector<Case> cases = {
      {"--key", {}, {"--extract", "1", "ab.rom", "out.bin"}},
      {"--key", {}, {"--unpack", "parts", "ab.rom"}},
      {"--signature", {"--key", "test.pub"}, {"-x1", "ab.rom", "out.bin"}},
      {"--signature", {"--sign", "test.key"}, {"ab.rom"}},
      {"--sign", {}, {"ab.rom"}},
      {"--passphrase-file", {"--sign", "test.key"}, {"ab.rom"}},
  };
  const std::vector<std::string> names = namesIn(path("."));
  for (const Case& c : cases) {
    for (const bool joined : {false, true}) {
      std::vector<std::string> args = c.before;
      if (joined) {
        args.push_back(c.option + "=");
      } else {
        args.insert(args.end(), {c.option, ""});
      }
      args.insert(args.end(), c.after.begin(), c.after.end());
      SCOPED_TRACE(c.option + (joined ? "=" : " ''") + " " + c.after[0]);
      expectRun(check(args), "",
                "zorv-checkimage: empty name for " + c.option + "\n" + kTryHelp,
                2);
      EXPECT_EQ(namesIn(path(".")), names);
      EXPECT_EQ(read("ab.rom.minisig"), signature);
    }
  }
}

// One bit flipped in each part of a sealed secret key (the decoded bytes
// of its second line), and in the parts of one in the clear that can be
// told damaged: status 1, nothing written, the old signature untouched.
TEST_F(SignatureTest, ASecretKeyDamagedInAnyPartSignsNothing) {
  writeSealedKey("sealed.key", "words");
  write("pass", "words\n");
  ASSERT_EQ(check({"-q", "--sign", "sealed.key", "--passphrase-file", "pass",
                   "ab.rom"})
                .status,
            0);
  const std::string signature = read("ab.rom.minisig");
  const std::string wrong = "wrong passphrase or damaged secret key";
  struct Damage {
    const char* what;
    const char* key;
    std::size_t byte;
    std::uint8_t bit;
    std::string message;
  };
  const std::vector<Damage> damages = {
      {"signature algorithm", "sealed.key", 0, 1,
       "secret key file uses the unknown key algorithm \"Dd\""},
      {"key derivation", "sealed.key", 2, 1,
       "secret key file uses the unknown key derivation \"Rc\""},
      {"checksum algorithm", "sealed.key", 4, 1,
       "secret key file uses the unknown checksum \"C2\""},
      {"salt", "sealed.key", 20, 0x40, wrong},
      {"opslimit", "sealed.key", 40, 1, wrong},
      {"memlimit", "sealed.key", 49, 1, wrong},
      {"key id, first byte", "sealed.key", 54, 1, wrong},
      {"key id, last byte", "sealed.key", 61, 0x80, wrong},
      {"seed", "sealed.key", 70, 4, wrong},
      {"public half", "sealed.key", 100, 2, wrong},
      {"checksum", "sealed.key", 140, 8, wrong},
      {"seed, in the clear", "test.key", 70, 4,
       "secret key file is malformed: its public key is not the one its "
       "seed gives"},
      {"checksum, in the clear", "test.key", 140, 8,
       "secret key file is malformed: its checksum does not match its key"},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    const std::string text = read(d.key);
    const std::size_t line = text.find('\n') + 1;
    std::vector<std::uint8_t> bytes = *minisign_codec::decodeBase64(
        text.substr(line, text.size() - line - 1));
    bytes.at(d.byte) ^= d.bit;
    write("damaged.key",
          text.substr(0, line) + minisign_codec::encodeBase64(bytes) + "\n");
    const std::vector<std::string> names = namesIn(path("."));
    expectRun(
        check({"--sign", "damaged.key", "--passphrase-file", "pass", "ab.rom"}),
        "", "zorv-checkimage: secret key 'damaged.key': " + d.message + "\n",
        1);
    EXPECT_EQ(namesIn(path(".")), names);
    EXPECT_EQ(read("ab.rom.minisig"), signature);
  }
}

// A key that no secret key gives accepts, under a lax check, a signature
// of zeros for any file; it is a bad signature here, as for minisign -V.
TEST_F(SignatureTest, APublicKeyOfSmallOrderIsABadSignature) {
  std::vector<std::uint8_t> key(42, 0);
  key[0] = 'E';
  key[1] = 'd';
  key[10] = 1;  // the neutral element: y = 1
  write("weak.pub", "untrusted comment: minisign public key\n" +
                        minisign_codec::encodeBase64(key) + "\n");
  std::vector<std::uint8_t> zeros(74, 0);
  zeros[0] = 'E';
  zeros[1] = 'd';
  write("ab.rom.minisig",
        "untrusted comment: x\n" + minisign_codec::encodeBase64(zeros) +
            "\ntrusted comment: x\n" +
            minisign_codec::encodeBase64(std::vector<std::uint8_t>(64, 0)) +
            "\n");
  expectRun(check({"--key", "weak.pub", "ab.rom"}),
            kLines +
                "  corrupt: signature: public key 'weak.pub': public key "
                "file is malformed: its Ed25519 key is not a point a secret "
                "key gives (of small order, or not canonically encoded)\n"
                "2 images, all ok\nsignature: bad\n",
            "", 1);
  EXPECT_EQ(check({"--key", "weak.pub", "-x1", "ab.rom", "out.bin"}).status, 1);
  EXPECT_FALSE(exists("out.bin"));
}

// A key or signature option given a file of another kind, or one larger
// than any key or signature, names what it got: a wrong file read is a
// finding or a refused key (status 1), one too large to read is trouble
// (status 2), as before.
TEST_F(SignatureTest, AFileOfTheWrongKindIsNamedForWhatItIs) {
  sign("ab.rom");
  write("big.bin", std::string(3 << 20, 'k'));
  const auto finding = [](const std::string& what) {
    return kLines + "  corrupt: signature: " + what +
           "\n2 images, all ok\nsignature: bad\n";
  };
  struct Case {
    std::vector<std::string> args;
    std::string out, err;
    int status;
  };
  const std::vector<Case> cases = {
      {{"--key", "test.key", "ab.rom"},
       finding("'test.key' is a minisign secret key, not a public key"),
       "",
       1},
      {{"--key", "ab.rom.minisig", "ab.rom"},
       finding("'ab.rom.minisig' is a minisign signature, not a public key"),
       "",
       1},
      {{"--key", "test.pub", "--signature", "test.pub", "ab.rom"},
       finding("'test.pub' is a minisign public key, not a signature"),
       "",
       1},
      {{"--sign", "test.pub", "--signature", "new.minisig", "ab.rom"},
       "",
       "zorv-checkimage: 'test.pub' is a minisign public key, not a secret "
       "key\n",
       1},
      {{"--key", "big.bin", "ab.rom"},
       "",
       "zorv-checkimage: 'big.bin' is not a public key (larger than a key "
       "file)\n",
       2},
      {{"--key", "test.pub", "--signature", "big.bin", "-x1", "ab.rom",
        "out.bin"},
       "",
       "zorv-checkimage: 'big.bin' is not a signature (larger than a "
       "signature file)\n",
       2},
      {{"--sign", "big.bin", "--signature", "new.minisig", "ab.rom"},
       "",
       "zorv-checkimage: 'big.bin' is not a secret key (larger than a key "
       "file)\n",
       2},
  };
  const std::vector<std::string> names = namesIn(path("."));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    expectRun(check(c.args), c.out, c.err, c.status);
    EXPECT_EQ(namesIn(path(".")), names);
  }
}

}  // namespace
}  // namespace zorv::test
