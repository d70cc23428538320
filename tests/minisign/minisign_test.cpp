/*
 * Exercises the minisign library from file text to verdict: parsing and formatting keys and
 * signatures, checking and making signatures, sealing secret keys, and reading the files from
 * disk. Sample files made by the real tool are the fixed reference, and helpers turn them into
 * keys and signatures, throwing if that fails so that test bodies can work with plain values.
 * Tests that expect a refusal call the library directly and compare both the kind of failure and
 * the exact message. Damaged inputs are made from copies of the samples, by changing a parsed
 * field or by replacing a line and encoding it again, so the shared constants stay as they are.
 */
#include "minisign/minisign.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace zorv {
namespace {

// Files that Debian's minisign 0.11 made: two key pairs in the clear
// (`minisign -G -W`), and signatures of kMessage by the first key, the
// default prehashed one and a legacy one (`-l`).
const std::string kPublicW =
    "untrusted comment: minisign public key 47952FED245F0D78\n"
    "RWR4DV8k7S+VRzUNrrYpRh1h3SEfHGS1wrCY88F35qt5BSAL7I1ODN1e\n";
// The comment line says "encrypted", yet this key opens with an empty passphrase: that line is
// free text and does not tell whether a key is sealed.
const std::string kSecretW =
    "untrusted comment: minisign encrypted secret key\n"
    "RWQAAEIyAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAeA"
    "1fJO0vlUcenCYsHYjYZgJHA0H4kQZzlAmJ1T1zUzjjSmHQjP7wzDUNrrYpRh1h3SEfHGS1wr"
    "CY88F35qt5BSAL7I1ODN1eAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=\n";
// The second key signed none of the samples. It serves as the wrong key, and as one whose id
// starts with a zero digit.
const std::string kPublicV =
    "untrusted comment: minisign public key E9795483DD1F61D\n"
    "RWQd9tE9SJWXDgM4D9lor+tGfFTVgrqKY+EyGRnlhB/M9x4ZcHepe90Z\n";
// 18 bytes with the line end, which is part of what was signed.
const std::string kMessage = "zorv test message\n";
// The adjacent literals join into one string, so the file has the four lines that the \n escapes
// mark, not the breaks seen here.
const std::string kPrehashed =
    "untrusted comment: signature from minisign secret key\n"
    "RUR4DV8k7S+VR7W9S+l0aM4hMiHI/FH4E8XxYl17ihCRqBPpOBPKHJVAr6TJbj70K24e8PM35y"
    "ScvSi8Xv+59Liv+XSqYrRdhAw=\n"
    "trusted comment: timestamp:1700000000\tfile:msg.txt\thashed\n"
    "LMlkb/Lp9TrR0b+c0BsqdylCZc+5RGY8UH4NVdxwaXK9HkvdmpKHhMFumIJVmD0wY/K7F0CZkj"
    "tTaIQsLUhMCA==\n";
const std::string kLegacy =
    "untrusted comment: signature from minisign secret key\n"
    "RWR4DV8k7S+VR1uMTAhRMYVkMXmaBRvrCTR9AHZt+L84uw0rROX8yHyTT2Ru9E22TrOTJOxDah"
    "VzoUKbkvGKcZ9vqAsYOwPY5gk=\n"
    "trusted comment: legacy signature of msg.txt\n"
    "2GCjx/v0J3solQvhcajZb0Kn8Xg4cmCyp4oyP3Rug3wFNcVvuOFJlcSpntpoc3QYJpdKz+Q3E3"
    "Z/b8HddJLaDQ==\n";

// Turns a failure into an exception, which GoogleTest reports as a failure of the running test
// with the library's own message. Tests about refusals must look at the result themselves instead.
template <typename T>
T parsed(const MinisignResult<T>& result) {
  if (!result) throw std::runtime_error(result.error().message);
  return result.value();
}

PublicKey publicKey(const std::string& text) {
  return parsed(parsePublicKey(text));
}
Signature signature(const std::string& text) {
  return parsed(parseSignature(text));
}
// Works for keys in the clear only, since the passphrase is empty: parseSecretKey reads the
// layout, and openSecretKey then checks the key and yields it.
SecretKey secretKey(const std::string& text) {
  return parsed(openSecretKey(parsed(parseSecretKey(text)), ""));
}

// The check of `message` fed in pieces of `piece` bytes.
MinisignStatus check(const PublicKey& key, const Signature& sig,
                     const std::string& message, std::size_t piece = 7) {
  // From here on the name check means this object, not the function around it.
  SignatureCheck check(key, sig);
  // The step is piece, which must therefore be at least 1. With the default of 7 the 18 bytes of
  // kMessage go in as 7, 7 and 4. An empty message skips the loop and is judged by finish alone.
  for (std::size_t at = 0; at < message.size(); at += piece) {
    check.update(message.data() + at, std::min(piece, message.size() - at));
  }
  return check.finish();
}

// Standard base64, for test files with other contents.
std::string base64(const std::string& bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  // Three bytes become 24 bits and then four digits. "Ed" alone fills the group as 0x456400 and
  // gives "RWQ=".
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t group = 0;
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    for (std::size_t j = 0; j < 3; ++j) {
      // The cast keeps a byte above 0x7F from being sign-extended where char is signed, which
      // would set bits of the earlier bytes in group. Bytes past the end count as zero.
      group =
          (group << 8) | (j < n ? static_cast<std::uint8_t>(bytes[i + j]) : 0u);
    }
    for (std::size_t j = 0; j < 4; ++j) {
      // n bytes need n + 1 digits, and the rest is padding: one byte gives two digits and "==",
      // three bytes give four digits and none.
      text += j <= n ? kDigits[(group >> (18 - 6 * j)) & 63] : '=';
    }
  }
  return text;
}

// Takes any container of bytes with begin and end. Zero bytes are kept, because the string is
// built from a range and not from a C string.
std::string bytesText(const auto& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The lines of `text`, without their ends.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    // The loop stops when at reaches the size, so the line end that closes the text adds no empty
    // last entry: kPrehashed gives four lines. A blank line in the middle does give an empty
    // entry.
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// The end follows the last line too, so joined(linesOf(text)) gives back a text whose lines all
// end in "\n".
std::string joined(const std::vector<std::string>& lines,
                   const std::string& end = "\n") {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

TEST(Minisign, ReadsTheToolsFilesAndWritesThemBackByteForByte) {
  const PublicKey key = publicKey(kPublicW);
  // The id is stored with its lowest byte first: keyId[0] is 0x78, the last two digits of the
  // number.
  EXPECT_EQ(keyIdNumber(key.keyId), 0x47952FED245F0D78u);
  // The id is padded to 16 digits here, while the tool's own comment line in kPublicV shows 15 and
  // drops the leading zero.
  EXPECT_EQ(keyIdText(publicKey(kPublicV).keyId), "0x0E9795483DD1F61D");
  const SecretKey secret = secretKey(kSecretW);
  // The secret key file carries its own copy of the key id and the public key; both must agree
  // with the separate public key file.
  EXPECT_EQ(secret.keyId, key.keyId);
  EXPECT_EQ(secret.publicKey, key.key);
  EXPECT_EQ(formatSecretKey(parsed(parseSecretKey(kSecretW))), kSecretW);

  const Signature prehashed = signature(kPrehashed);
  EXPECT_EQ(prehashed.form, SignatureForm::Prehashed);
  EXPECT_EQ(prehashed.keyId, key.keyId);
  // The comments are kept without their "untrusted comment: " and "trusted comment: " prefixes,
  // which formatSignature has to put back for the round trip below.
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
  // Guards the edit below. With one "=" the last digit carries four bits of data and two unused
  // ones. "w" is 48, or 110000, and "x" is 49, or 110001, so the change touches an unused bit and
  // the decoded bytes stay the same.
  ASSERT_EQ(lines[1].substr(lines[1].size() - 2), "w=");
  lines[1][lines[1].size() - 2] = 'x';
  const std::string looseBits = joined(lines);
  const PublicKey key = publicKey(joined(linesOf(kPublicW), "\r\n"));
  for (const std::string& text :
       {crlf, noFinalNewline, extraLines, looseBits}) {
    const MinisignResult<Signature> sig = parseSignature(text);
    ASSERT_TRUE(sig) << sig.error().message << "\n" << text;
    // The variants are not preserved: formatting gives the tool's own form again, with plain line
    // ends, four lines and the unused bits clear.
    EXPECT_EQ(formatSignature(sig.value()), kPrehashed);
    EXPECT_EQ(check(key, sig.value(), kMessage), std::nullopt) << text;
  }
}

enum class FileKind { Public, Secret, Signature };

// One damaged file: text is the whole file, and message must match exactly, so a change of wording
// in the library has to be made here too.
struct Malformed {
  const char* name;
  FileKind kind;
  std::string text;
  MinisignFailure failure;
  std::string message;
};

// The parsers return different result types; this reduces them to the error alone, or std::nullopt
// for a file that parses. The braces around each case are needed because a jump to a later case
// may not pass the initialization of r.
MinisignStatus parseAs(FileKind kind, const std::string& text) {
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
  // 8 bytes of key id and 32 of key; with the two of the algorithm in front they make the 42 that
  // a public key file holds.
  const std::string keyBytes = bytesText(key.keyId) + bytesText(key.key);
  // Zero but for three two-byte tags: key algorithm at 0, key derivation at 2 and checksum at 4,
  // where two zero bytes stand for no derivation. The length 6 is given because the literal holds
  // NUL bytes and would otherwise end after "Ed".
  std::string secretBytes(158, '\0');
  secretBytes.replace(0, 6, std::string("Ed\0\0B2", 6));
  // Overwrites bytes in place, so the file keeps its 158 bytes and fails for the changed tag, not
  // for its length.
  const auto secretWith = [&](std::size_t at, const std::string& bytes) {
    std::string changed = secretBytes;
    changed.replace(at, bytes.size(), bytes);
    return joined({sec[0], base64(changed)});
  };
  const Signature parsedSig = signature(kPrehashed);
  // Leaves out the two algorithm bytes, so that a case can put others in front.
  const std::string sigBytes =
      bytesText(parsedSig.keyId) + bytesText(parsedSig.signature);
  // Lines count from 1, as in the parser's messages: sigWith(2, ...) replaces lines[1].
  const auto sigWith = [&](std::size_t line, const std::string& text) {
    std::vector<std::string> lines = sig;
    lines[line - 1] = text;
    return joined(lines);
  };
  using F = MinisignFailure;
  // These prefixes belong to F::Malformed. The messages for F::UnknownAlgorithm are worded
  // differently and are written out in full in the table.
  const std::string pk = "public key file is malformed: ";
  const std::string sk = "secret key file is malformed: ";
  const std::string sf = "signature file is malformed: ";
  // The public key's 42 bytes take 56 digits without padding. Cut to 54, the last group has two
  // digits and no padding, so it is not base64; cut to 52, it is 13 whole groups and decodes to 39
  // bytes, so the length is what fails. The trusted comment of 8174 bytes makes, with its 17-byte
  // prefix, a line of 8191, one over the limit.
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
  };
  for (const Malformed& c : cases) {
    const MinisignStatus error = parseAs(c.kind, c.text);
    // Stops the test here if a damaged file was accepted, since the next lines read the error.
    ASSERT_TRUE(error.has_value()) << c.name;
    EXPECT_EQ(error->failure, c.failure) << c.name;
    EXPECT_EQ(error->message, c.message) << c.name;
  }
  // The longest lines minisign reads are read.
  EXPECT_TRUE(parsePublicKey(joined({std::string(1022, 'c'), pub[1]})));
  // With the 17-byte prefix this line is exactly 8190 bytes long, the counterpart of the refused
  // 8191 above. The 1022-byte comment likewise sits just under the refused 1023.
  const std::string longest(TRUSTED_COMMENT_MAX, 't');
  EXPECT_TRUE(parseSignature(sigWith(3, "trusted comment: " + longest)));
}

TEST(Minisign, ChecksTheToolsSignaturesInEveryPieceSize) {
  const PublicKey key = publicKey(kPublicW);
  for (const std::string& text : {kPrehashed, kLegacy}) {
    const Signature sig = signature(text);
    for (const std::size_t piece :
         {std::size_t{1}, std::size_t{5}, kMessage.size()}) {
      // Equality with std::nullopt means that the check found no error.
      EXPECT_EQ(check(key, sig, kMessage, piece), std::nullopt) << text;
    }
    // Only the legacy form signs the message itself; for the prehashed one a running hash is
    // enough, so large images need not stay in memory.
    EXPECT_EQ(SignatureCheck(key, sig).keepsMessage(),
              sig.form == SignatureForm::Legacy);
  }
}

struct Tampering {
  // Shown when a case fails, as the table is walked in one test and the line number alone would
  // not tell the cases apart.
  const char* name;
  // A function pointer, so the lambdas below cannot capture and must work on their two arguments
  // alone.
  void (*change)(Signature&, std::string& message);
  MinisignFailure failure;
  std::string message;
};

// Each change is caught, in minisign's order: key id, signature, global
// signature.
TEST(Minisign, CatchesEveryChangeToTheSignedBytesOrTheSignature) {
  // The failures expected here pin the order of the checks. A changed signature byte also breaks
  // the global signature, which covers it, yet SignatureMismatch is reported. Damage to the
  // trusted comment or to the global signature leaves the message's signature valid, so it is
  // found last.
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
         // The form selects whether the hash or the message itself is verified, so an untouched
         // signature fails under the other form.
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
         // Two changes at once: the message no longer matches either, but the key id is compared
         // first and its failure is the one reported.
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
      Signature sig = signature(text);
      std::string message = kMessage;
      t.change(sig, message);
      // Uses the default pieces of 7 bytes; the message with the added NUL byte goes in as 7, 7
      // and 5.
      const MinisignStatus error = check(key, sig, message);
      ASSERT_TRUE(error.has_value()) << t.name;
      EXPECT_EQ(error->failure, t.failure) << t.name;
      EXPECT_EQ(error->message, t.message) << t.name;
    }
  }
}

TEST(Minisign, RefusesAnotherKeysSignature) {
  const PublicKey other = publicKey(kPublicV);
  Signature sig = signature(kPrehashed);
  const MinisignStatus error = check(other, sig, kMessage);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->message,
            "key id 0x47952FED245F0D78 of the signature is not the public "
            "key's 0x0E9795483DD1F61D");
  // The key id made to match does not make the signature hold.
  sig.keyId = other.keyId;
  // With the ids made equal, the check gets past the comparison of ids and has to fail on the
  // signature, as the key itself is still another one. The id only helps to find the key and
  // proves nothing.
  ASSERT_TRUE(check(other, sig, kMessage).has_value());
  EXPECT_EQ(check(other, sig, kMessage)->failure,
            MinisignFailure::SignatureMismatch);
}

TEST(Minisign, SignsWhatItThenVerifies) {
  const SecretKey secret = secretKey(kSecretW);
  const PublicKey key = publicKey(kPublicW);
  std::string image(100000, '\0');
  for (std::size_t i = 0; i < image.size(); ++i) {
    // The shifted term makes blocks of 512 bytes differ, so that pieces lost or taken in the wrong
    // order would change the image's content and not just its length.
    image[i] = static_cast<char>(i * 7 + (i >> 9));
  }
  // A tab and a two-byte UTF-8 character are allowed in a trusted comment and must survive the
  // round trip.
  const std::string comment = "chain of 3 images\tsha256:0123\xC3\xA9";
  for (const SignatureForm form :
       {SignatureForm::Prehashed, SignatureForm::Legacy}) {
    Signer signer(secret, form);
    // The signer gets pieces of 4099 bytes and the check below pieces of 65536, so the two must
    // agree whatever the cuts. std::min shortens the last piece to the 1624 bytes left.
    for (std::size_t at = 0; at < image.size(); at += 4099) {
      signer.update(image.data() + at,
                    std::min<std::size_t>(4099, image.size() - at));
    }
    const MinisignResult<Signature> made = signer.finish(comment);
    ASSERT_TRUE(made) << made.error().message;
    const std::string text = formatSignature(made.value());
    const std::vector<std::string> lines = linesOf(text);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0],
              "untrusted comment: signature from zorv-checkimage secret key");
    // The first two bytes tell the forms apart. "ED" and "Ed" differ in the second base64 digit, U
    // or W; the third digit also takes in the top bits of the key id.
    EXPECT_EQ(lines[1].substr(0, 3), form == SignatureForm::Prehashed
                                         ? "RUR"    // "ED"
                                         : "RWR");  // "Ed"
    EXPECT_EQ(lines[2], "trusted comment: " + comment);
    const Signature back = signature(text);
    EXPECT_EQ(check(key, back, image, 65536), std::nullopt);
    EXPECT_EQ(back.trustedComment, comment);
    // Flips a bit to see the check fail, and leaves it flipped: the next form signs and checks the
    // image as it then stands.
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
  // The first case sits on both limits and must pass; the later ones exceed one by a single byte
  // or hold a character that would break the file into other lines or cut it short. Empty comments
  // are accepted.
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
  // Nothing is fed to the signer, so these are signatures of an empty message; just the comments
  // decide the outcome.
  for (const Comments& c : cases) {
    const MinisignResult<Signature> made =
        Signer(secret).finish(c.trusted, c.untrusted);
    if (c.message.empty()) {
      ASSERT_TRUE(made) << made.error().message;
      // Acceptance alone is not enough: the file written must also be read back by the parser.
      EXPECT_TRUE(parseSignature(formatSignature(made.value())));
    } else {
      ASSERT_FALSE(made) << c.message;
      EXPECT_EQ(made.error().failure, MinisignFailure::BadComment);
      EXPECT_EQ(made.error().message, c.message);
    }
  }
}

// libsodium's rule, held to `minisign -S` by the interoperability test:
// minisign's defaults, a work bound with opslimit raised to its least, a
// memory bound with p above 1.
TEST(ScryptParameters, FollowLibsodiumsRule) {
  struct Limits {
    std::uint64_t opslimit;
    std::uint64_t memlimit;
    ScryptParameters expected;
  };
  // By libsodium's rule opslimit is at least 32768 and r is 8. If opslimit is below memlimit / 32,
  // work decides: 1000 is raised to 32768, and 32768 / 32 gives N = 1024. Otherwise memory
  // decides: 20000000 / 1024 is 19531, so N is the power of two below it, 16384; then 3000000 / 4
  // / 16384 is 45, and 45 / 8 gives p = 5. The third case has opslimit equal to memlimit / 32 and
  // so falls under memory.
  const std::vector<Limits> cases = {
      {33554432, 1073741824, {1 << 20, 8, 1}},
      {1000, 16777216, {1024, 8, 1}},
      {524288, 16777216, {16384, 8, 1}},
      {1048576, 1073741824, {32768, 8, 1}},
      {3000000, 20000000, {16384, 8, 5}},
      {4194304, 16777216, {16384, 8, 8}},
  };
  for (const Limits& c : cases) {
    EXPECT_EQ(scryptParametersOf(c.opslimit, c.memlimit), c.expected)
        << c.opslimit << " " << c.memlimit;
  }
  EXPECT_EQ(scryptMemoryOf({1 << 20, 8, 1}), (std::uint64_t{1} << 30) + 3072);
}

TEST(Minisign, OpensASealedKeyWithItsPassphraseOnly) {
  const SecretKeyFile clear = parsed(parseSecretKey(kSecretW));
  std::array<std::uint8_t, 32> salt{};
  // A fixed salt makes the sealed bytes the same in every run.
  salt.fill(0x5A);
  // The empty string opens the clear key and the next one seals it. An opslimit of 1000 keeps
  // scrypt cheap, with N = 1024.
  const SecretKeyFile sealed = parsed(resealSecretKey(
      clear, "", "correct horse", salt, 1000, std::uint64_t{16} << 20));
  const SecretKeyFile reread = parsed(parseSecretKey(formatSecretKey(sealed)));
  EXPECT_TRUE(reread.encrypted);
  // The file keeps the limit as given, not the 32768 that the derivation raises it to.
  EXPECT_EQ(reread.opslimit, 1000u);
  EXPECT_NE(reread.sealed, clear.sealed);

  const SecretKey key = parsed(openSecretKey(reread, "correct horse"));
  EXPECT_EQ(key.seed, secretKey(kSecretW).seed);
  EXPECT_EQ(key.keyId, publicKey(kPublicW).keyId);
  // A trailing blank, another case and no passphrase at all: none is trimmed or folded into the
  // right one.
  for (const char* wrong : {"correct horse ", "Correct horse", ""}) {
    const MinisignResult<SecretKey> opened = openSecretKey(reread, wrong);
    ASSERT_FALSE(opened) << wrong;
    EXPECT_EQ(opened.error().failure, MinisignFailure::WrongPassphrase);
    EXPECT_EQ(opened.error().message, "wrong passphrase or damaged secret key");
  }
  // Back in the clear, it is the file minisign wrote.
  EXPECT_EQ(formatSecretKey(parsed(
                resealSecretKey(reread, "correct horse", "", salt, 0, 0))),
            kSecretW);

  // A key in the clear whose public half is not its seed's.
  SecretKeyFile damaged = clear;
  // The key id takes the first 8 bytes and the seed the next 32, so byte 50 lies in the public
  // half. The checksum of this file is zero and is not compared, which leaves the public key
  // derived from the seed to reveal the damage.
  damaged.sealed[50] ^= 1;
  const MinisignResult<SecretKey> opened = openSecretKey(damaged, "");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().failure, MinisignFailure::Malformed);
}

TEST(Minisign, RefusesKeyDerivationBeyondTheMemoryAllowed) {
  SecretKeyFile file = parsed(parseSecretKey(kSecretW));
  // The content was never sealed; that does not matter, since the refusal comes before any
  // passphrase is tried.
  file.encrypted = true;
  file.opslimit = 33554432;
  file.memlimit = 1073741824;
  const MinisignResult<SecretKey> opened =
      openSecretKey(file, "pass", std::uint64_t{512} << 20);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().failure, MinisignFailure::KeyDerivation);
  // N blocks of 128 * r bytes are 1048576 * 1024 bytes, or 1024 MiB. The little that scrypt needs
  // besides makes it 1025 when rounded up.
  EXPECT_EQ(opened.error().message,
            "the secret key's scrypt parameters (N=1048576, r=8, p=1) need "
            "1025 MiB of memory, more than the 512 MiB allowed");
  // Work that no preset asks for is refused before any memory is taken.
  file.opslimit = UINT64_MAX;
  file.memlimit = 0;
  // No allowance is passed here, so the default one applies.
  ASSERT_FALSE(openSecretKey(file, "pass"));
  EXPECT_EQ(openSecretKey(file, "pass").error().failure,
            MinisignFailure::KeyDerivation);
}

TEST(Minisign, TakesThePassphraseFromTheFilesFirstLine) {
  // One line end is dropped, "\n" or "\r\n", and nothing else: the blank in "words \n" belongs to
  // the passphrase. An empty first line gives an empty passphrase and does not move on to the
  // second.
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

TEST(Minisign, ReadsFilesUpToTheSizeLimit) {
  const test::TempDir dir;
  test::writeFile(dir / "largest", std::string(MINISIGN_FILE_MAX, 'a'));
  // One byte over the limit, which is itself still allowed.
  test::writeFile(dir / "larger", std::string(MINISIGN_FILE_MAX + 1, 'a'));
  const auto largest = readMinisignFile((dir / "largest").c_str());
  ASSERT_TRUE(std::holds_alternative<std::string>(largest));
  EXPECT_EQ(std::get<std::string>(largest).size(), MINISIGN_FILE_MAX);
  const auto larger = readMinisignFile((dir / "larger").c_str());
  ASSERT_TRUE(std::holds_alternative<Error>(larger));
  // A file too large is refused with an errno value, not cut to the limit, so a caller never
  // parses part of a file.
  EXPECT_EQ(std::get<Error>(larger).error, EFBIG);
  const auto missing = readMinisignFile((dir / "missing").c_str());
  ASSERT_TRUE(std::holds_alternative<Error>(missing));
  // The system's own error comes through, so a missing file can be told from one that is too
  // large.
  EXPECT_EQ(std::get<Error>(missing).error, ENOENT);
}

}  // namespace
}  // namespace zorv
