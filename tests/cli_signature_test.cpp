// zorv-checkimage --sign, --key and --digest end to end, with the test key
// pair in examples/ (made by `minisign -G -W`): what the reports say about
// good and damaged signatures, that nothing is extracted or unpacked from
// an image whose signature fails, and the refusals of --sign. The exchange
// with minisign itself is tested by minisign_interop_test.sh.
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "checkimage/digest.hpp"
#include "checkimage/minisign.hpp"
#include "cli_fixture.hpp"
#include "json_check.hpp"

namespace zorv::test {
namespace {

const std::string kKeyId = "0x27E898E2CFFD0C2F";
const std::string kRecord =
    "zorv-chain 1; image 1: type 2, version 1.0.0.0R1, product P1, 3 bytes, "
    "checksum 0x9E9D9CFF; image 2: type 4, version none, product none, 5 "
    "bytes, checksum 0x399D9C9B";
const std::string kLines =
    "image 1 at 0x0: type 2, version 1.0.0.0R1, product P1, 3 bytes, "
    "checksum 0x9E9D9CFF: ok\n"
    "image 2 at 0x103: type 4, version none, product none, 5 bytes, "
    "checksum 0x399D9C9B: ok\n";

class SignatureTest : public CliTest {
 protected:
  void SetUp() override {
    create("a", "abc", {"-t2", "-v1.0.0.0R1", "-iP1"});
    create("b", "abcde", {"-t4"});
    ASSERT_EQ(run({"-c", "a.rom", "b.rom", "ab.rom"}).status, 0);
    const std::string examples = std::string(ZORV_SOURCE_DIR) + "/examples/";
    write("test.key", readFile(examples + "test-only-signing.key"));
    write("test.pub", readFile(examples + "test-only-signing.pub"));
  }
  void sign(const std::string& image) {
    ASSERT_EQ(check({"--quiet", "--sign", "test.key", image}).status, 0);
  }
};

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
  auto keyFile = parseSecretKey(read("test.key"));
  ASSERT_TRUE(keyFile);
  auto key = openSecretKey(keyFile.value(), "");
  ASSERT_TRUE(key);
  Signer signer(key.value());
  const std::string image = read("ab.rom");
  signer.update(image.data(), image.size());
  std::string other = kRecord;
  other.replace(other.find("type 4"), 6, "type 5");
  auto signature = signer.finish(other);
  ASSERT_TRUE(signature);
  write("ab.rom.minisig", formatSignature(signature.value()));
  const ToolRun run = check({"--key", "test.pub", "ab.rom"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("  corrupt: signature: the trusted comment records "
                         "another chain: \"" +
                         other + "\", the file holds \"" + kRecord + "\"\n"),
            std::string::npos)
      << run.out;
  // A comment that records no chain (minisign's own) is not compared.
  Signer plain(key.value());
  plain.update(image.data(), image.size());
  write("ab.rom.minisig",
        formatSignature(plain.finish("timestamp:1700000000").value()));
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

// What --extract and --unpack write under --key is read again after the
// signature check: a pipe, whose second read would find nothing (or other
// bytes), is refused before anything is written.
TEST_F(SignatureTest, TheGuardRefusesAnImageThatCannotBeReadTwice) {
  sign("ab.rom");
  write("pipe.minisig", read("ab.rom.minisig"));
  ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
  const std::string refused =
      "zorv-checkimage: cannot check the signature of 'pipe': not a regular "
      "file (--key with --extract or --unpack reads IMAGE twice)\n";
  const auto feed = [&] { feedFifo(path("pipe"), read("ab.rom")); };
  expectRun(
      check({"--key", "test.pub", "--extract", "1", "pipe", "out.bin"}, feed),
      "", refused, 2);
  EXPECT_FALSE(exists("out.bin"));
  expectRun(check({"--key", "test.pub", "--unpack", "parts", "pipe"}, feed), "",
            refused, 2);
  EXPECT_FALSE(exists("parts"));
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

}  // namespace
}  // namespace zorv::test
