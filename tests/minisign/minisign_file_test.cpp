// The readers and writers of minisign's files: the tool's own files read
// and written back byte for byte, the forms its verifier also takes, what
// a malformed file is told by, and the passphrase file's first line.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "minisign/minisign.hpp"
#include "minisign_samples.hpp"

namespace zorv {
namespace {

using namespace minisign_test;

TEST(Minisign, ReadsTheToolsFilesAndWritesThemBackByteForByte) {
  const PublicKey key = publicKey(kPublicW);
  EXPECT_EQ(keyIdNumber(key.keyId), 0x47952FED245F0D78u);
  EXPECT_EQ(keyIdText(publicKey(kPublicV).keyId), "0x0E9795483DD1F61D");
  const SecretKey secret = secretKey(kSecretW);
  EXPECT_EQ(secret.keyId, key.keyId);
  EXPECT_EQ(secret.publicKey, key.key);
  EXPECT_EQ(formatSecretKey(parsed(parseSecretKey(kSecretW))), kSecretW);

  const Signature prehashed = signature(kPrehashed);
  EXPECT_EQ(prehashed.form, SignatureForm::Prehashed);
  EXPECT_EQ(prehashed.keyId, key.keyId);
  EXPECT_EQ(prehashed.untrustedComment, "signature from minisign secret key");
  EXPECT_EQ(prehashed.trustedComment,
            "timestamp:1700000000\tfile:msg.txt\thashed");
  EXPECT_EQ(formatSignature(prehashed), kPrehashed);
  EXPECT_EQ(signature(kLegacy).form, SignatureForm::Legacy);
  EXPECT_EQ(formatSignature(signature(kLegacy)), kLegacy);
}

// What minisign's verifier also takes: other line ends, lines after the
// fourth, and base64 whose unused last bits are set.
TEST(Minisign, ReadsFilesInTheFormsTheToolAccepts) {
  std::vector<std::string> lines = linesOf(kPrehashed);
  const std::string crlf = joined(lines, "\r\n");
  const std::string noFinalNewline =
      kPrehashed.substr(0, kPrehashed.size() - 1);
  const std::string extraLines = kPrehashed + "more\n\n";
  ASSERT_EQ(lines[1].substr(lines[1].size() - 2), "w=");
  lines[1][lines[1].size() - 2] = 'x';
  const std::string looseBits = joined(lines);
  const PublicKey key = publicKey(joined(linesOf(kPublicW), "\r\n"));
  for (const std::string& text :
       {crlf, noFinalNewline, extraLines, looseBits}) {
    const Result<Signature> sig = parseSignature(text);
    ASSERT_TRUE(sig) << sig.error().message << "\n" << text;
    EXPECT_EQ(formatSignature(sig.value()), kPrehashed);
    EXPECT_EQ(check(key, sig.value(), kMessage), std::nullopt) << text;
  }
}

enum class FileKind { Public, Secret, Signature };

struct Malformed {
  const char* name;
  FileKind kind;
  std::string text;
  MinisignFailure failure;
  std::string message;
};

Status parseAs(FileKind kind, const std::string& text) {
  switch (kind) {
    case FileKind::Public: {
      auto r = parsePublicKey(text);
      if (!r) return r.error();
      break;
    }
    case FileKind::Secret: {
      auto r = parseSecretKey(text);
      if (!r) return r.error();
      break;
    }
    case FileKind::Signature: {
      auto r = parseSignature(text);
      if (!r) return r.error();
      break;
    }
  }
  return std::nullopt;
}

TEST(Minisign, NamesWhatIsWrongWithAMalformedFile) {
  const std::vector<std::string> pub = linesOf(kPublicW);
  const std::vector<std::string> sec = linesOf(kSecretW);
  const std::vector<std::string> sig = linesOf(kPrehashed);
  const PublicKey key = publicKey(kPublicW);
  const std::string keyBytes = bytesText(key.keyId) + bytesText(key.key);
  std::string secretBytes(158, '\0');
  secretBytes.replace(0, 6, std::string("Ed\0\0B2", 6));
  const auto secretWith = [&](std::size_t at, const std::string& bytes) {
    std::string changed = secretBytes;
    changed.replace(at, bytes.size(), bytes);
    return joined({sec[0], base64(changed)});
  };
  const Signature parsedSig = signature(kPrehashed);
  const std::string sigBytes =
      bytesText(parsedSig.keyId) + bytesText(parsedSig.signature);
  const auto sigWith = [&](std::size_t line, const std::string& text) {
    std::vector<std::string> lines = sig;
    lines[line - 1] = text;
    return joined(lines);
  };
  using F = MinisignFailure;
  const std::string pk = "public key file is malformed: ";
  const std::string sk = "secret key file is malformed: ";
  const std::string sf = "signature file is malformed: ";
  const std::vector<Malformed> cases = {
      {"empty", FileKind::Public, "", F::Malformed, pk + "line 1 is missing"},
      {"comment alone", FileKind::Public, pub[0] + "\n", F::Malformed,
       pk + "line 2 is missing"},
      {"junk", FileKind::Public, pub[0] + "\n@@@@\n", F::Malformed,
       pk + "line 2 is not base64"},
      {"blank after base64", FileKind::Public, joined({pub[0], pub[1] + " "}),
       F::Malformed, pk + "line 2 is not base64"},
      {"digits cut short", FileKind::Public,
       joined({pub[0], pub[1].substr(0, 54)}), F::Malformed,
       pk + "line 2 is not base64"},
      {"too few bytes", FileKind::Public,
       joined({pub[0], pub[1].substr(0, 52)}), F::Malformed,
       pk + "line 2 holds 39 bytes, not 42"},
      {"too many bytes", FileKind::Public,
       joined({pub[0], base64("Ed" + keyBytes + "x")}), F::Malformed,
       pk + "line 2 holds 43 bytes, not 42"},
      {"comment too long", FileKind::Public,
       joined({std::string(1023, 'c'), pub[1]}), F::Malformed,
       pk + "line 1 is longer than 1022 bytes"},
      {"other key algorithm", FileKind::Public,
       joined({pub[0], base64("Ez" + keyBytes)}), F::UnknownAlgorithm,
       "public key file uses the unknown key algorithm \"Ez\""},
      {"secret key cut short", FileKind::Secret,
       joined({sec[0], base64(secretBytes.substr(0, 157))}), F::Malformed,
       sk + "line 2 holds 157 bytes, not 158"},
      {"secret key of no algorithm", FileKind::Secret,
       secretWith(0, std::string(2, '\0')), F::UnknownAlgorithm,
       "secret key file uses the unknown key algorithm 0x0000"},
      {"other key derivation", FileKind::Secret, secretWith(2, "Ar"),
       F::UnknownAlgorithm,
       "secret key file uses the unknown key derivation \"Ar\""},
      {"other checksum", FileKind::Secret, secretWith(4, "B3"),
       F::UnknownAlgorithm, "secret key file uses the unknown checksum \"B3\""},
      {"untrusted comment unnamed", FileKind::Signature,
       sigWith(1, "Untrusted comment: x"), F::Malformed,
       sf + "line 1 does not start with \"untrusted comment:\""},
      {"three lines", FileKind::Signature, joined({sig[0], sig[1], sig[2]}),
       F::Malformed, sf + "line 4 is missing"},
      {"blank line inserted", FileKind::Signature,
       joined({sig[0], sig[1], "", sig[2], sig[3]}), F::Malformed,
       sf + "line 3 does not start with \"trusted comment:\""},
      {"signature padding lost", FileKind::Signature,
       sigWith(2, sig[1].substr(0, sig[1].size() - 1)), F::Malformed,
       sf + "line 2 is not base64"},
      {"NUL in trusted comment", FileKind::Signature,
       sigWith(3, std::string("trusted comment: a\0b", 20)), F::Malformed,
       sf + "its trusted comment holds a NUL byte"},
      {"carriage return in trusted comment", FileKind::Signature,
       sigWith(3, "trusted comment: a\rb"), F::Malformed,
       sf + "its trusted comment holds a carriage return"},
      {"trusted comment too long", FileKind::Signature,
       sigWith(3, "trusted comment: " + std::string(8174, 't')), F::Malformed,
       sf + "line 3 is longer than 8190 bytes"},
      {"global signature short", FileKind::Signature,
       sigWith(4, base64(std::string(63, 'g'))), F::Malformed,
       sf + "line 4 holds 63 bytes, not 64"},
      {"other signature algorithm", FileKind::Signature,
       sigWith(2, base64("EX" + sigBytes)), F::UnknownAlgorithm,
       "signature file uses the unknown signature algorithm \"EX\""},
      // A file of another kind is named for what it is; one only of its
      // size is not.
      {"a secret key as a public key", FileKind::Public, joined(sec),
       F::OtherKind, "a minisign secret key, not a public key"},
      {"a signature as a public key", FileKind::Public, joined(sig),
       F::OtherKind, "a minisign signature, not a public key"},
      {"a public key as a secret key", FileKind::Secret, joined(pub),
       F::OtherKind, "a minisign public key, not a secret key"},
      {"a signature as a secret key", FileKind::Secret, joined(sig),
       F::OtherKind, "a minisign signature, not a secret key"},
      {"a public key as a signature", FileKind::Signature, joined(pub),
       F::OtherKind, "a minisign public key, not a signature"},
      {"a secret key as a signature", FileKind::Signature, joined(sec),
       F::OtherKind, "a minisign secret key, not a signature"},
      {"a secret key's size, another algorithm", FileKind::Public,
       secretWith(0, "Ez"), F::Malformed,
       pk + "line 2 holds 158 bytes, not 42"},
      {"a secret key's lines, no comment", FileKind::Public,
       joined({"comment", sec[1]}), F::Malformed,
       pk + "line 2 holds 158 bytes, not 42"},
  };
  for (const Malformed& c : cases) {
    const Status error = parseAs(c.kind, c.text);
    ASSERT_TRUE(error.has_value()) << c.name;
    EXPECT_EQ(minisignFailureOf(*error), c.failure) << c.name;
    EXPECT_EQ(error->message, c.message) << c.name;
  }
  // The longest lines minisign reads are read.
  EXPECT_TRUE(parsePublicKey(joined({std::string(1022, 'c'), pub[1]})));
  const std::string longest(TRUSTED_COMMENT_MAX, 't');
  EXPECT_TRUE(parseSignature(sigWith(3, "trusted comment: " + longest)));
}

TEST(Minisign, TakesThePassphraseFromTheFilesFirstLine) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"words\n", "words"},
      {"words\r\n", "words"},
      {"words", "words"},
      {"words \n", "words "},
      {"one\ntwo\n", "one"},
      {"\nwords\n", ""},
      {"", ""},
  };
  for (const auto& [file, passphrase] : cases) {
    EXPECT_EQ(passphraseOf(file), passphrase) << file;
  }
}

}  // namespace
}  // namespace zorv
