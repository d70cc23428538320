// The signature pass as the check and the guard of --extract and --unpack
// run it: loaded once, fed the one read, one outcome. What it finds about
// a key, a signature or the chain's record is a finding; only a file that
// cannot be read is trouble.
#include "checkimage/signature_pass.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "chain/check_stream.hpp"
#include "checkimage/chain_record.hpp"
#include "checkimage/sign_command.hpp"
#include "io/descriptor.hpp"
#include "minisign/minisign.hpp"
#include "signature_test_files.hpp"

namespace zorv {
namespace {

using namespace signature_test;

// What loading and, when it checks, one read of `image` came to.
struct PassRun {
  std::optional<UnreadableFile> unreadable;
  bool checked = false;  // the pass had a signature to check
  SignatureOutcome outcome;
};

PassRun runPass(const std::string& image, const std::string& key,
                const std::string& signature) {
  PassRun run;
  SignaturePass pass;
  run.unreadable = pass.load({key}, signature);
  if (run.unreadable) return run;
  run.checked = pass.checks();
  if (run.checked) {
    Result<Descriptor> file = openForReading(image.c_str());
    if (!file) throw std::runtime_error("cannot open " + image);
    const CheckResult result = checkChain(file.value().get(), pass);
    if (result.error) throw std::runtime_error("cannot read " + image);
  }
  run.outcome = pass.finish();
  return run;
}

// A signature of `bytes` by the test key with `comment` as its trusted
// comment.
std::string signatureOf(const std::string& bytes, const std::string& comment) {
  const Result<SecretKeyFile> file = parseSecretKey(test::readFile(kSecretKey));
  const Result<SecretKey> key = openSecretKey(file.value(), "");
  Signer signer(key.value());
  signer.update(bytes.data(), bytes.size());
  return formatSignature(signer.finish(comment).value());
}

class SignaturePassTest : public testing::Test {
 protected:
  void SetUp() override {
    chain = twoImageChain();
    test::writeFile(image, chain);
    SignRequest request;
    request.imagePath = image.c_str();
    request.secretKeyPath = kSecretKey.c_str();
    const CommandRun signing = runCommand(
        [&](const CheckStreams& io) { return signImageFile(request, io); });
    ASSERT_EQ(signing.verdict, Verdict::Ok) << signing.err;
    signature = test::readFile(image + ".minisig");
    const std::string marker = "\ntrusted comment: ";
    const std::size_t at = signature.find(marker) + marker.size();
    record = signature.substr(at, signature.find('\n', at) - at);
  }

  test::TempDir dir;
  const std::string image = dir / "c.rom";
  std::string chain;
  std::string signature;  // as the sign command made it
  std::string record;     // its trusted comment
};

TEST_F(SignaturePassTest, AGoodSignatureHoldsWithItsRecordOfTheChain) {
  const PassRun run = runPass(image, kPublicKey, image + ".minisig");
  ASSERT_FALSE(run.unreadable);
  EXPECT_TRUE(run.checked);
  EXPECT_TRUE(signatureHolds(run.outcome));
  EXPECT_EQ(run.outcome.keyId, kKeyId);
  EXPECT_EQ(run.outcome.form, "prehashed");
  EXPECT_EQ(run.outcome.trustedComment, record);
  EXPECT_EQ(record.rfind("zorv-chain 1; image 1: type 2, ", 0), 0u) << record;
  EXPECT_EQ(signatureFault(run.outcome), "");
}

// Each finding, with whether the pass still had a signature to check.
TEST_F(SignaturePassTest, WhatIsFoundWrongIsAFindingOfThePass) {
  std::string flippedImage = chain;
  flippedImage[256 + 1] ^= 1;
  std::string flippedComment = signature;
  flippedComment[flippedComment.find("type 4")] = 'T';
  std::string otherRecord = record;
  otherRecord.replace(otherRecord.find("type 4"), 6, "type 5");
  struct Case {
    const char* what;
    std::string image;
    std::optional<std::string> signature;  // none: no signature file
    std::string key;
    bool checked;
    bool good;  // the signature itself holds
    std::string fault;
  };
  const std::string malformedKey = dir / "bad.pub";
  test::writeFile(malformedKey, "untrusted comment: k\n@@@@\n");
  const std::vector<Case> cases = {
      {"image byte", flippedImage, signature, kPublicKey, true, false,
       "signature does not match the image"},
      {"trusted comment", chain, flippedComment, kPublicKey, true, false,
       "trusted comment signature does not match"},
      {"signature cut short", chain, signature.substr(0, 100), kPublicKey,
       false, false, "signature file is malformed: line 2 is not base64"},
      {"another chain's record", chain, signatureOf(chain, otherRecord),
       kPublicKey, true, true,
       "the trusted comment records another chain: \"" + otherRecord +
           "\", the file holds \"" + record + "\""},
      {"no signature file", chain, std::nullopt, kPublicKey, false, false,
       "no signature file '" + image + ".minisig'"},
      {"malformed key", chain, signature, malformedKey, false, false,
       "public key '" + malformedKey +
           "': public key file is malformed: line 2 is not base64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::writeFile(image, c.image);
    (void)std::remove((image + ".minisig").c_str());
    if (c.signature) test::writeFile(image + ".minisig", *c.signature);
    const PassRun run = runPass(image, c.key, image + ".minisig");
    ASSERT_FALSE(run.unreadable) << run.unreadable->error.reason();
    EXPECT_EQ(run.checked, c.checked);
    EXPECT_EQ(run.outcome.good, c.good);
    EXPECT_FALSE(signatureHolds(run.outcome));
    EXPECT_EQ(signatureFault(run.outcome), c.fault);
    // The signer and form of a signature read are told either way.
    EXPECT_EQ(run.outcome.keyId, c.checked ? kKeyId : "");
  }
  // A comment that records no chain, such as minisign's own, is not
  // compared.
  test::writeFile(image + ".minisig", signatureOf(chain, "timestamp:1"));
  EXPECT_TRUE(
      signatureHolds(runPass(image, kPublicKey, image + ".minisig").outcome));
}

// A legacy signature is checked with every byte kept: past its bound the
// check is given up, told before the read when the size is known, else
// once the bytes fed pass it. A prehashed one has no bound. A signature
// made with another key is told by its key id before any byte is read.
TEST_F(SignaturePassTest, ALegacySignatureHasABoundAndAnyKeyIdIsCheckedFirst) {
  const Result<SecretKeyFile> file = parseSecretKey(test::readFile(kSecretKey));
  const Result<SecretKey> key = openSecretKey(file.value(), "");
  Signer signer(key.value(), SignatureForm::Legacy);
  signer.update(chain.data(), chain.size());
  const std::string legacy = dir / "legacy.minisig";
  test::writeFile(legacy,
                  formatSignature(signer.finish("timestamp:1").value()));
  const auto feed = [&](SignaturePass& pass) {
    Result<Descriptor> opened = openForReading(image.c_str());
    ASSERT_TRUE(opened);
    ASSERT_FALSE(checkChain(opened.value().get(), pass).error);
  };
  const std::string refusal =
      "a legacy signature (minisign -l) is checked with the whole file in "
      "memory, at most " +
      std::to_string(chain.size() - 1) + " bytes; this file is larger";
  for (const bool sizeKnown : {false, true}) {
    SCOPED_TRACE(sizeKnown ? "size known" : "size found by the read");
    SignaturePass pass(chain.size() - 1);
    ASSERT_FALSE(pass.load({kPublicKey}, legacy));
    if (sizeKnown) {
      pass.bound(static_cast<std::int64_t>(chain.size()));
      EXPECT_FALSE(pass.checks());
    } else {
      pass.bound(-1);
      EXPECT_TRUE(pass.checks());
      feed(pass);
    }
    EXPECT_EQ(pass.refusal(), refusal);
    EXPECT_EQ(signatureFault(pass.finish()), refusal);
  }
  SignaturePass fits(chain.size());
  ASSERT_FALSE(fits.load({kPublicKey}, legacy));
  fits.bound(static_cast<std::int64_t>(chain.size()));
  feed(fits);
  EXPECT_FALSE(fits.refusal());
  EXPECT_TRUE(signatureHolds(fits.finish()));
  SignaturePass prehashed(1);
  ASSERT_FALSE(prehashed.load({kPublicKey}, image + ".minisig"));
  prehashed.bound(static_cast<std::int64_t>(chain.size()));
  feed(prehashed);
  EXPECT_FALSE(prehashed.refusal());
  EXPECT_TRUE(signatureHolds(prehashed.finish()));

  Result<Signature> otherKey = parseSignature(signature);
  otherKey.value().keyId[7] ^= 0x80;
  test::writeFile(image + ".minisig", formatSignature(otherKey.value()));
  SignaturePass unread;
  ASSERT_FALSE(unread.load({kPublicKey}, image + ".minisig"));
  EXPECT_FALSE(unread.checks());
  EXPECT_EQ(signatureFault(unread.finish()),
            "key id 0xA7E898E2CFFD0C2F of the signature is not the public "
            "key's " +
                kKeyId);
}

// A key or signature file that exists but cannot be read, and a key that
// does not exist, are the run's trouble (a folder as the key is a folder
// of keys): "cannot open" for a file that did
// not open, "cannot read" for one that did.
TEST_F(SignaturePassTest, AFileThatCannotBeReadIsTroubleNotAFinding) {
  const std::string directory = dir / "directory";
  ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
  const std::string huge = dir / "huge.pub";
  test::writeFile(huge, std::string(MINISIGN_FILE_MAX + 1, 'k'));
  struct Case {
    std::string key;
    std::string signature;
    std::string line;
  };
  const std::vector<Case> cases = {
      {dir / "none.pub", image + ".minisig",
       "test: cannot open '" + dir / "none.pub" +
           "': No such file or directory\n"},
      {huge, image + ".minisig",
       "test: '" + huge + "' is not a public key (larger than a key file)\n"},
      {kPublicKey, huge,
       "test: '" + huge +
           "' is not a signature (larger than a signature file)\n"},
      {kPublicKey, directory,
       "test: cannot read '" + directory + "': Is a directory\n"},
  };
  for (const Case& c : cases) {
    const PassRun run = runPass(image, c.key, c.signature);
    ASSERT_TRUE(run.unreadable) << c.line;
    const CommandRun printed = runCommand([&](const CheckStreams& io) {
      return troubleLine(io, *run.unreadable);
    });
    EXPECT_EQ(printed.verdict, Verdict::Trouble);
    EXPECT_EQ(printed.err, c.line);
  }
}

}  // namespace
}  // namespace zorv
