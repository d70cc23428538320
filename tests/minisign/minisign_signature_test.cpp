// The check and the making of signatures: the tool's signatures fed in
// every piece size, every change to the signed bytes or the signature
// caught in minisign's order, and the comments a signer refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "minisign/minisign.hpp"
#include "minisign_samples.hpp"

namespace zorv {
namespace {

using namespace minisign_test;

// finish returns std::nullopt when the signature holds. kMessage is 18 bytes long, so pieces of 5
// arrive as 5, 5, 5 and 3, and the verdict must not depend on where the cuts fall.
TEST(Minisign, ChecksTheToolsSignaturesInEveryPieceSize) {
  const PublicKey key = publicKey(kPublicW);
  for (const std::string& text : {kPrehashed, kLegacy}) {
    const Signature sig = signature(text);
    for (const std::size_t piece :
         {std::size_t{1}, std::size_t{5}, kMessage.size()}) {
      EXPECT_EQ(check(key, sig, kMessage, piece), std::nullopt) << text;
    }
    // A prehashed signature covers a hash that can be built as the pieces arrive. A legacy one
    // covers the message itself, which has to be held until finish.
    EXPECT_EQ(SignatureCheck(key, sig).keepsMessage(),
              sig.form == SignatureForm::Legacy);
  }
}

struct Tampering {
  const char* name;
  void (*change)(Signature&, std::string& message);
  MinisignFailure failure;
  std::string message;
};

// Each change is caught, in minisign's order: key id, signature, global
// signature.
TEST(Minisign, CatchesEveryChangeToTheSignedBytesOrTheSignature) {
  // The global signature covers the signature and the trusted comment, so a changed signature byte
  // spoils both checks, and SignatureMismatch shows that the message's signature is checked first.
  // A changed trusted comment leaves that signature valid and surfaces in the global check.
  const std::vector<Tampering> changes = {
      {"message byte", [](Signature&, std::string& m) { m[3] ^= 0x20; },
       MinisignFailure::SignatureMismatch,
       "signature does not match the image"},
      {"message longer", [](Signature&, std::string& m) { m += '\0'; },
       MinisignFailure::SignatureMismatch,
       "signature does not match the image"},
      {"signature byte",
       [](Signature& s, std::string&) { s.signature[17] ^= 1; },
       MinisignFailure::SignatureMismatch,
       "signature does not match the image"},
      {"form",
       [](Signature& s, std::string&) {
         s.form = s.form == SignatureForm::Legacy ? SignatureForm::Prehashed
                                                  : SignatureForm::Legacy;
       },
       MinisignFailure::SignatureMismatch,
       "signature does not match the image"},
      {"trusted comment",
       [](Signature& s, std::string&) { s.trustedComment += " "; },
       MinisignFailure::TrustedCommentMismatch,
       "trusted comment signature does not match"},
      {"global signature byte",
       [](Signature& s, std::string&) { s.globalSignature[40] ^= 0x80; },
       MinisignFailure::TrustedCommentMismatch,
       "trusted comment signature does not match"},
      {"key id and signature",
       [](Signature& s, std::string& m) {
         // The id is stored with its lowest byte first, so this turns the final 78 of the printed
         // id into 79. The message is changed too: KeyIdMismatch then shows that the ids are
         // compared before the signature.
         s.keyId[0] ^= 1;
         m[0] ^= 1;
       },
       MinisignFailure::KeyIdMismatch,
       "key id 0x47952FED245F0D79 of the signature is not the public key's "
       "0x47952FED245F0D78"},
  };
  const PublicKey key = publicKey(kPublicW);
  for (const std::string& text : {kPrehashed, kLegacy}) {
    for (const Tampering& t : changes) {
      // Fresh copies for each case, so that one change does not carry over into the next.
      Signature sig = signature(text);
      std::string message = kMessage;
      t.change(sig, message);
      const Status error = check(key, sig, message);
      ASSERT_TRUE(error.has_value()) << t.name;
      EXPECT_EQ(minisignFailureOf(*error), t.failure) << t.name;
      EXPECT_EQ(error->message, t.message) << t.name;
    }
  }
}

TEST(Minisign, RefusesAnotherKeysSignature) {
  const PublicKey other = publicKey(kPublicV);
  Signature sig = signature(kPrehashed);
  const Status error = check(other, sig, kMessage);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->message,
            "key id 0x47952FED245F0D78 of the signature is not the public "
            "key's 0x0E9795483DD1F61D");
  // The key id made to match does not make the signature hold.
  sig.keyId = other.keyId;
  // Asserted first because the next statement dereferences the status, which must hold an error.
  ASSERT_TRUE(check(other, sig, kMessage).has_value());
  EXPECT_EQ(minisignFailureOf(*check(other, sig, kMessage)),
            MinisignFailure::SignatureMismatch);
}

TEST(Minisign, SignsWhatItThenVerifies) {
  const SecretKey secret = secretKey(kSecretW);
  const PublicKey key = publicKey(kPublicW);
  std::string image(100000, '\0');
  for (std::size_t i = 0; i < image.size(); ++i) {
    // The first term repeats every 256 bytes; the second grows by one every 512, so that blocks
    // differ from one another. Byte 0 is 0, while byte 512 is 3584 + 1, which is 1 modulo 256.
    image[i] = static_cast<char>(i * 7 + (i >> 9));
  }
  const std::string comment = "chain of 3 images\tsha256:0123\xC3\xA9";
  for (const SignatureForm form :
       {SignatureForm::Prehashed, SignatureForm::Legacy}) {
    Signer signer(secret, form);
    // 4099 is 32 * 128 + 3, so the pieces do not line up with BLAKE2b's 128-byte blocks. The 25th
    // and last piece is 1624 bytes long.
    for (std::size_t at = 0; at < image.size(); at += 4099) {
      signer.update(image.data() + at,
                    std::min<std::size_t>(4099, image.size() - at));
    }
    const Result<Signature> made = signer.finish(comment);
    ASSERT_TRUE(made) << made.error().message;
    const std::string text = formatSignature(made.value());
    const std::vector<std::string> lines = linesOf(text);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0],
              "untrusted comment: signature from zorv-checkimage secret key");
    // The third base64 digit mixes the algorithm's last four bits with the top two bits of the key
    // id's first byte, 0x78. It is R for this key and may differ for another.
    EXPECT_EQ(lines[1].substr(0, 3), form == SignatureForm::Prehashed
                                         ? "RUR"    // "ED"
                                         : "RWR");  // "Ed"
    EXPECT_EQ(lines[2], "trusted comment: " + comment);
    const Signature back = signature(text);
    EXPECT_EQ(check(key, back, image, 65536), std::nullopt);
    EXPECT_EQ(back.trustedComment, comment);
    // The flipped byte stays flipped for the second form, whose signer then signs the changed
    // image. The check there still holds because signer and check read the same bytes.
    image[image.size() / 2] ^= 1;
    EXPECT_TRUE(check(key, back, image, 65536).has_value());
  }
}

TEST(Minisign, RefusesCommentsTheToolCouldNotReadBack) {
  const SecretKey secret = secretKey(kSecretW);
  struct Comments {
    std::string trusted;
    std::string untrusted;
    std::string message;  // empty: accepted
  };
  // The limits are what is left of a line after its prefix: 8190 - 17 = 8173 for the trusted
  // comment, 1022 - 19 = 1003 for the untrusted one. The text with a NUL needs its explicit
  // length, or it would end at "a".
  const std::vector<Comments> cases = {
      {std::string(TRUSTED_COMMENT_MAX, 't'),
       std::string(UNTRUSTED_COMMENT_MAX, 'u'), ""},
      {"", "", ""},
      {std::string(TRUSTED_COMMENT_MAX + 1, 't'), "u",
       "trusted comment is 8174 bytes long, more than the 8173 minisign "
       "reads"},
      {"a\nb", "u", "trusted comment holds a line end or a NUL byte"},
      {"a\r", "u", "trusted comment holds a line end or a NUL byte"},
      {std::string("a\0b", 3), "u",
       "trusted comment holds a line end or a NUL byte"},
      {"t", "u\n", "untrusted comment holds a line end or a NUL byte"},
      {"t", std::string(UNTRUSTED_COMMENT_MAX + 1, 'u'),
       "untrusted comment is 1004 bytes long, more than the 1003 minisign "
       "reads"},
  };
  for (const Comments& c : cases) {
    // A new signer for each case, finished without any update, so the signature is one of the
    // empty message.
    const Result<Signature> made =
        Signer(secret).finish(c.trusted, c.untrusted);
    if (c.message.empty()) {
      ASSERT_TRUE(made) << made.error().message;
      EXPECT_TRUE(parseSignature(formatSignature(made.value())));
    } else {
      ASSERT_FALSE(made) << c.message;
      EXPECT_EQ(minisignFailureOf(made.error()), MinisignFailure::BadComment);
      EXPECT_EQ(made.error().message, c.message);
    }
  }
}

// libsodium's rule, held to `minisign -S` by the interoperability test:
// minisign's defaults, a work bound with opslimit raised to its least, a
// memory bound with p above 1.

}  // namespace
}  // namespace zorv
