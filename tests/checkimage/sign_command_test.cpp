// The sign command: the signature it writes holds for the image under the
// check's own signature pass, and it writes nothing, leaving the path as
// it was, when it refuses a chain, a key or a place to write.
#include "checkimage/sign_command.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "checkimage/check_command.hpp"
#include "minisign/minisign.hpp"
#include "signature_test_files.hpp"

namespace zorv {
namespace {

using namespace signature_test;

// Each test gets its own directory holding one chain that is not signed yet, so a listing of the
// directory tells exactly what a command has added.
class SignCommandTest : public testing::Test {
 protected:
  void SetUp() override { test::writeFile(image, twoImageChain()); }

  CommandRun sign(const SignRequest& request) {
    return runCommand(
        [&](const CheckStreams& io) { return signImageFile(request, io); });
  }
  // Signs the image with `key`, which must outlive the request.
  SignRequest request(const std::string& key = kSecretKey) const {
    // The request holds bare pointers from c_str(), not copies of the text. That is why the tests
    // below keep each path in a named string instead of passing a temporary.
    SignRequest r;
    r.imagePath = image.c_str();
    r.secretKeyPath = key.c_str();
    return r;
  }

  test::TempDir dir;
  const std::string image = dir / "c.rom";
};

TEST_F(SignCommandTest, SignsWhatTheSignatureCheckThenHolds) {
  const CommandRun run = sign(request());
  ASSERT_EQ(run.verdict, Verdict::Ok) << run.err;
  const std::string signature = test::readFile(image + ".minisig");
  const std::string marker = "\ntrusted comment: ";
  // Steps past the marker to the first character of the comment; the record then runs up to, but
  // without, the next newline.
  const std::size_t at = signature.find(marker) + marker.size();
  const std::string record =
      signature.substr(at, signature.find('\n', at) - at);
  // The whole output is compared, so the record printed has to be the very text that was read back
  // from the signature file.
  EXPECT_EQ(run.out, "signed '" + image + "' into '" + image +
                         ".minisig' with key " + kKeyId +
                         "\ntrusted comment: " + record + "\n");
  EXPECT_EQ(run.err, "");
  // An exact listing also shows that no temporary file stays behind.
  EXPECT_EQ(test::namesIn(dir.path()),
            (std::vector<std::string>{"c.rom", "c.rom.minisig"}));
  // No path of a signature is passed, so the check has to find the one beside the image by itself.
  const CommandRun checked = runCommand([&](const CheckStreams& io) {
    return checkImageFile({image.c_str(),
                           ReportFormat::Text,
                           true,
                           {kPublicKey},
                           nullptr,
                           false,
                           nullptr,
                           {}},
                          io);
  });
  EXPECT_EQ(checked.verdict, Verdict::Ok) << checked.err;
}

// Each refusal: its verdict and line, and no signature written; an old
// signature stays as it was.
TEST_F(SignCommandTest, ARefusalWritesNothing) {
  std::string corrupt = twoImageChain();
  // One flipped bit keeps the length of the file and is enough for the chain to count as corrupt.
  corrupt[257] ^= 1;
  test::writeFile(dir / "bad.rom", corrupt);
  // The test key sealed anew under the passphrase "right", for the cases that need a key which
  // cannot be opened without asking.
  const std::string sealed = dir / "sealed.key";
  std::array<std::uint8_t, 32> salt{};
  const auto clear = parseSecretKey(test::readFile(kSecretKey));
  test::writeFile(
      sealed, formatSecretKey(resealSecretKey(clear.value(), "", "right", salt,
                                              std::uint64_t{1} << 15,
                                              std::uint64_t{16} << 20)
                                  .value()));
  test::writeFile(dir / "wrong", "wrong\n");
  const std::string taken = dir / "taken";
  // A directory standing where a signature is to go. It stays empty throughout, which the loop
  // below checks.
  ASSERT_EQ(mkdir(taken.c_str(), 0700), 0);

  struct Case {
    const char* what;
    SignRequest request;
    Verdict verdict;
    std::string err;
  };
  // These strings are declared ahead of the cases because the requests in them point into their
  // text.
  const std::string badImage = dir / "bad.rom";
  const std::string wrong = dir / "wrong";
  std::vector<Case> cases;
  {
    SignRequest r = request();
    r.imagePath = badImage.c_str();
    cases.push_back({"corrupt chain", r, Verdict::Corrupt,
                     "test: '" + badImage +
                         "' is corrupt: not signed (check it, or --force)\n"});
  }
  const std::string noKey = dir / "none.key";
  cases.push_back(
      {"no key", request(noKey), Verdict::Trouble,
       "test: cannot open '" + noKey + "': No such file or directory\n"});
  // Files of the wrong kind are named for what they are.
  cases.push_back({"a public key", request(kPublicKey), Verdict::Corrupt,
                   "test: '" + kPublicKey +
                       "' is a minisign public key, not a secret key\n"});
  const std::string huge = dir / "huge";
  // One byte over the limit for a key file. The same file serves further down as a passphrase file
  // that is too large.
  test::writeFile(huge, std::string(MINISIGN_FILE_MAX + 1, 'k'));
  cases.push_back(
      {"larger than a key", request(huge), Verdict::Trouble,
       "test: '" + huge + "' is not a secret key (larger than a key file)\n"});
  {
    SignRequest r = request(sealed);
    // push_back copies `r`, so the passphrase paths set on it afterwards do not reach this case,
    // which stays without one.
    cases.push_back({"sealed, nothing to ask on", r, Verdict::Trouble,
                     "test: the secret key '" + sealed +
                         "' is sealed with a passphrase: no terminal to ask "
                         "it on (use --passphrase-file)\n"});
    r.passphrasePath = wrong.c_str();
    cases.push_back({"sealed, wrong passphrase", r, Verdict::Corrupt,
                     "test: secret key '" + sealed +
                         "': wrong passphrase or damaged secret key\n"});
    r.passphrasePath = huge.c_str();
    cases.push_back({"sealed, passphrase file too large", r, Verdict::Trouble,
                     "test: '" + huge +
                         "' is not a passphrase file (larger than 65536 "
                         "bytes)\n"});
  }
  {
    SignRequest r = request();
    // Writing the signature here would destroy the very file it signs, so the path is refused
    // although a regular file may otherwise be replaced.
    r.signaturePath = image.c_str();
    cases.push_back(
        {"over the image", r, Verdict::Trouble,
         "test: the signature '" + image + "' would replace the image\n"});
    r.signaturePath = taken.c_str();
    cases.push_back({"a directory in the way", r, Verdict::Trouble,
                     "test: the signature '" + taken +
                         "' is not a regular file: not replaced\n"});
  }
  const std::string old = "old signature";
  // The old signature has to exist before the names are listed, or the listing would not match the
  // one taken after each case.
  test::writeFile(image + ".minisig", old);
  // Taken once, after the last setup file is written. A case that leaves anything behind, even a
  // temporary file, makes the next listing differ.
  const std::vector<std::string> names = test::namesIn(dir.path());
  for (const Case& c : cases) {
    const CommandRun run = sign(c.request);
    EXPECT_EQ(run.verdict, c.verdict) << c.what;
    EXPECT_EQ(run.err, c.err) << c.what;
    EXPECT_EQ(run.out, "") << c.what;
    EXPECT_EQ(test::namesIn(dir.path()), names) << c.what;
    EXPECT_EQ(test::readFile(image + ".minisig"), old) << c.what;
    EXPECT_EQ(test::namesIn(taken), std::vector<std::string>{}) << c.what;
  }

  // The right passphrase from its file, and a corrupt chain forced.
  test::writeFile(dir / "right", "right\r\n");
  // The passphrase file holds "right" followed by a carriage return and a newline. The key opens
  // all the same, so the line ending is not taken as part of the passphrase.
  SignRequest unsealed = request(sealed);
  const std::string right = dir / "right";
  unsealed.passphrasePath = right.c_str();
  unsealed.quiet = true;
  const CommandRun signedSealed = sign(unsealed);
  EXPECT_EQ(signedSealed.verdict, Verdict::Ok) << signedSealed.err;
  EXPECT_EQ(signedSealed.out, "");
  // An old signature that is a regular file is replaced without `force`, unlike the directory
  // above.
  EXPECT_NE(test::readFile(image + ".minisig"), old);
  // The same corrupt chain that was refused in the first case; `force` alone turns the refusal
  // into a signature.
  SignRequest forced = request();
  forced.imagePath = badImage.c_str();
  forced.force = true;
  EXPECT_EQ(sign(forced).verdict, Verdict::Ok);
  EXPECT_TRUE(test::fileExists(badImage + ".minisig"));
}

}  // namespace
}  // namespace zorv
