// --key given more than once or naming a folder of keys, the signature's
// key id picking among them, and a signature of the chain alone checked
// against a partition read back from flash: the chain, then 0xFF or 0x00
// to the end of the file, and nothing else. The keys are made here from
// fixed seeds; the exchange with minisign itself is tested by
// minisign_interop_test.sh.
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli_fixture.hpp"
#include "json_check.hpp"
#include "minisign/minisign.hpp"
#include "minisign/minisign_codec.hpp"

namespace zorv::test {
namespace {

// A key pair made from a seed of `n` bytes, its id `n` eight times.
struct TestKey {
  SecretKey secret;
  std::string publicFile;
  std::string id;
};

TestKey makeKey(std::uint8_t n) {
  TestKey key;
  key.secret.keyId.fill(n);
  key.secret.seed.fill(n);
  const auto publicKey = minisign_codec::ed25519PublicOf(key.secret.seed);
  if (!publicKey) throw std::runtime_error("no Ed25519 key");
  key.secret.publicKey = publicKey.value();
  std::vector<std::uint8_t> bytes = {'E', 'd'};
  bytes.insert(bytes.end(), key.secret.keyId.begin(), key.secret.keyId.end());
  bytes.insert(bytes.end(), publicKey.value().begin(), publicKey.value().end());
  key.publicFile = "untrusted comment: test key\n" +
                   minisign_codec::encodeBase64(bytes) + "\n";
  key.id = keyIdText(key.secret.keyId);
  return key;
}

std::string signatureOf(const TestKey& key, const std::string& bytes,
                        SignatureForm form = SignatureForm::Prehashed) {
  Signer signer(key.secret, form);
  signer.update(bytes.data(), bytes.size());
  return formatSignature(signer.finish("release 7").value());
}

const std::string kLines =
    "image 1 at 0x0: type 2, version 1.0.0.0R1, product P1, 3 bytes, "
    "checksum 0x9E9D9CFF: ok\n"
    "image 2 at 0x103: type 4, version none, product none, 5 bytes, "
    "checksum 0x399D9C9B: ok\n";

class SignatureKeysTest : public CliTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(createChainAB());
    chain = read("ab.rom");
    ASSERT_EQ(mkdir(path("keys").c_str(), 0755), 0);
    for (std::uint8_t n = 1; n <= 3; ++n) {
      keys.push_back(makeKey(n));
      const std::string name = "k" + std::to_string(n) + ".pub";
      write(name, keys.back().publicFile);
      write("keys/" + name, keys.back().publicFile);
    }
    write("keys/notes.txt", "not a key");
  }
  std::string signedLine(const TestKey& key) const {
    return "signed by key " + key.id + ", trusted comment: release 7\n";
  }

  std::string chain;
  std::vector<TestKey> keys;
};

TEST_F(SignatureKeysTest, TheSignaturesKeyIdPicksTheKeyAmongThoseGiven) {
  write("ab.rom.minisig", signatureOf(keys[1], chain));
  const std::string good = kLines + "2 images, all ok\n" + signedLine(keys[1]);
  expectRun(check({"--key", "k1.pub", "--key", "k2.pub", "--key", "k3.pub",
                   "ab.rom"}),
            good, "", 0);
  expectRun(check({"--key", "k3.pub", "--key", "k2.pub", "ab.rom"}), good, "",
            0);
  // A folder's .pub files are keys; other files are passed over.
  expectRun(check({"--key", "keys", "ab.rom"}), good, "", 0);
  expectRun(check({"--key", "k1.pub", "--key", "keys/", "ab.rom"}), good, "",
            0);
  // A key id that no key given has.
  const std::string bad = kLines + "  corrupt: signature: key id " +
                          keys[1].id +
                          " of the signature is none of the 2 public keys "
                          "given\n2 images, all ok\nsignature: bad\n";
  expectRun(check({"--key", "k1.pub", "--key", "k3.pub", "ab.rom"}), bad, "",
            1);
  // One key: its check names both ids, as always.
  expectRun(check({"--key", "k1.pub", "ab.rom"}),
            kLines + "  corrupt: signature: key id " + keys[1].id +
                " of the signature is not the public key's " + keys[0].id +
                "\n2 images, all ok\nsignature: bad\n",
            "", 1);
  // Keys that differ under one id, a folder without keys and a file that
  // is no key.
  TestKey twin = makeKey(9);
  twin.secret.keyId = keys[1].secret.keyId;
  std::vector<std::uint8_t> bytes = {'E', 'd'};
  bytes.insert(bytes.end(), twin.secret.keyId.begin(), twin.secret.keyId.end());
  bytes.insert(bytes.end(), twin.secret.publicKey.begin(),
               twin.secret.publicKey.end());
  write("twin.pub",
        "untrusted comment: k\n" + minisign_codec::encodeBase64(bytes) + "\n");
  ASSERT_EQ(mkdir(path("empty").c_str(), 0755), 0);
  struct Case {
    std::vector<std::string> keyArgs;
    std::string finding;  // how it starts
  };
  const Case cases[] = {
      {{"--key", "k2.pub", "--key", "twin.pub"},
       "key id " + keys[1].id +
           " names two public keys: 'k2.pub' and 'twin.pub'"},
      {{"--key", "empty"}, "no public key in the folder 'empty'"},
      {{"--key", "k1.pub", "--key", "ab.rom"}, "public key 'ab.rom': "},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.keyArgs;
    args.emplace_back("ab.rom");
    const ToolRun got = check(args);
    EXPECT_EQ(got.status, 1) << got.out << got.err;
    EXPECT_NE(got.out.find("  corrupt: signature: " + c.finding),
              std::string::npos)
        << got.out;
  }
  // --extract and --unpack take the keys the same way.
  expectRun(check({"--key", "keys", "-x2", "ab.rom", "out"}),
            "image 2: 5 bytes written to 'out'\n", "", 0);
  expectRun(
      check({"--key", "k1.pub", "--key", "k3.pub", "-u", "parts", "ab.rom"}),
      "",
      "zorv-checkimage: signature of 'ab.rom': key id " + keys[1].id +
          " of the signature is none of the 2 public keys given\n"
          "zorv-checkimage: nothing written (--force writes it all the "
          "same)\n",
      1);
  EXPECT_FALSE(exists("parts"));
}

// A partition read back from flash: the chain that was signed, then erased
// flash. The signature holds when every byte after the chain's end is
// 0xFF, or every one 0x00; the end is where --carve ends a chain, the
// padding that the first header counts included.
TEST_F(SignatureKeysTest, AReadBackPartitionHoldsTheSignatureOfItsChain) {
  const std::string erased(4096, '\xFF');
  // The first header counts 512 bytes of padding after image 2.
  const std::string counted =
      withU32(chain, 208, static_cast<std::uint32_t>(chain.size() + 512), 0) +
      std::string(512, '\xFF');
  struct Case {
    const char* what;
    std::string signedBytes;
    std::string partition;
    SignatureForm form;
    std::string note;  // empty: the signature does not hold
  };
  const Case cases[] = {
      {"erased flash", chain, chain + erased, SignatureForm::Prehashed,
       "covers the first 520 bytes, the chain, and not the 4096 bytes of "
       "0xFF after it"},
      {"zeros", chain, chain + std::string(3, '\0'), SignatureForm::Prehashed,
       "covers the first 520 bytes, the chain, and not the 3 bytes of 0x00 "
       "after it"},
      {"legacy", chain, chain + erased, SignatureForm::Legacy,
       "covers the first 520 bytes, the chain, and not the 4096 bytes of "
       "0xFF after it"},
      {"counted padding", counted, counted + erased, SignatureForm::Prehashed,
       "covers the first 1032 bytes, the chain, and not the 4096 bytes of "
       "0xFF after it"},
      {"counted padding unsigned", chain, counted + erased,
       SignatureForm::Prehashed, ""},
      {"junk after", chain, chain + erased + "x", SignatureForm::Prehashed, ""},
      {"both kinds after", chain, chain + erased + std::string(1, '\0'),
       SignatureForm::Prehashed, ""},
      {"less than the chain", chain.substr(0, 519), chain + erased,
       SignatureForm::Prehashed, ""},
      {"not the start", chain.substr(1), chain + erased,
       SignatureForm::Prehashed, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("part.bin", c.partition);
    write("part.bin.minisig", signatureOf(keys[0], c.signedBytes, c.form));
    const ToolRun got = check({"--key", "k1.pub", "part.bin"});
    if (c.note.empty()) {
      EXPECT_EQ(got.status, 1);
      EXPECT_NE(got.out.find("  corrupt: signature: signature does not match "
                             "the image\n"),
                std::string::npos)
          << got.out;
      EXPECT_EQ(got.out.find("note: signature"), std::string::npos);
      continue;
    }
    EXPECT_EQ(got.status, 0) << got.out << got.err;
    EXPECT_NE(got.out.find("  note: signature: " + c.note + "\n2 images"),
              std::string::npos);
    EXPECT_NE(got.out.find(signedLine(keys[0])), std::string::npos) << got.out;
    if (c.form == SignatureForm::Legacy) continue;
    // The quiet report keeps the signer's line alone.
    expectRun(check({"-q", "--key", "k1.pub", "part.bin"}), signedLine(keys[0]),
              "", 0);
  }
  // The whole report, the document, and --extract under --key.
  write("part.bin", chain + erased);
  write("part.bin.minisig", signatureOf(keys[0], chain));
  expectRun(check({"--key", "k1.pub", "part.bin"}),
            kLines +
                "  note: offset 0x208: trailing bytes: 4096 bytes of 0xFF "
                "flash padding after the last image\n"
                "  note: signature: covers the first 520 bytes, the chain, "
                "and not the 4096 bytes of 0xFF after it\n"
                "2 images, all ok\n" +
                signedLine(keys[0]),
            "", 0);
  const ToolRun json = check({"--json", "--key", "k1.pub", "part.bin"});
  EXPECT_EQ(json.status, 0);
  const TempDir scratch;
  expectValidReport(scratch.path(), json.out);
  EXPECT_EQ(nlohmann::json::parse(json.out)["signature"]["covers"],
            nlohmann::json(
                {{"bytes", 520}, {"after_bytes", 4096}, {"after", "0xFF"}}));
  expectRun(check({"--key", "k1.pub", "-x1", "part.bin", "out"}),
            "image 1: 3 bytes written to 'out'\n", "", 0);
  expectRun(check({"-q", "--key", "k1.pub", "-u", "parts", "part.bin"}), "", "",
            0);
  EXPECT_EQ(read("parts/padding.bin"), erased);
  // A signature of the whole file says nothing of what it covers.
  write("part.bin.minisig", signatureOf(keys[0], chain + erased));
  const ToolRun whole = check({"--json", "--key", "k1.pub", "part.bin"});
  EXPECT_FALSE(
      nlohmann::json::parse(whole.out)["signature"].contains("covers"));
}

}  // namespace
}  // namespace zorv::test
