// What minisign's strict verification refuses, refused here too: public
// keys of small order or not canonically encoded (which accept forged
// signatures under a lax check), signatures whose R is of small order or
// whose S is not reduced, and a key id that differs in any byte; and a
// secret key in the clear whose checksum is not its key's.
#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "minisign/minisign.hpp"
#include "minisign_samples.hpp"

namespace zorv {
namespace {

using namespace minisign_test;

// Encodings of points that no secret key gives: y little-endian, the sign
// of x in the top bit.
struct Point {
  const char* name;
  Ed25519PublicKey bytes;
};
std::vector<Point> weakPoints() {
  Ed25519PublicKey identity{};
  identity[0] = 1;            // y = 1: the neutral element
  Ed25519PublicKey order4{};  // y = 0: of order 4
  Ed25519PublicKey order2{};  // y = -1: of order 2
  order2.fill(0xFF);
  order2[0] = 0xEC;
  order2[31] = 0x7F;
  Ed25519PublicKey bigIdentity = order2;  // y = p + 1: the neutral element
  bigIdentity[0] = 0xEE;
  return {{"identity", identity},
          {"of order 4", order4},
          {"of order 2", order2},
          {"identity, not canonical", bigIdentity}};
}

// The public key file of `key` under the key id of kPublicW.
std::string publicKeyFile(const Ed25519PublicKey& key) {
  const PublicKey w = publicKey(kPublicW);
  return "untrusted comment: minisign public key\n" +
         base64("Ed" + bytesText(w.keyId) + bytesText(key)) + "\n";
}

TEST(MinisignStrict, RefusesKeysOfSmallOrderAndSignaturesUnderThem) {
  for (const Point& point : weakPoints()) {
    SCOPED_TRACE(point.name);
    const Result<PublicKey> parsedKey =
        parsePublicKey(publicKeyFile(point.bytes));
    ASSERT_FALSE(parsedKey);
    EXPECT_EQ(minisignFailureOf(parsedKey.error()), MinisignFailure::Malformed);
    EXPECT_EQ(parsedKey.error().message,
              "public key file is malformed: its Ed25519 key is not a point a "
              "secret key gives (of small order, or not canonically encoded)");
    // Under the key taken as it is, the signature that a lax check lets
    // through for any message (R of small order, S zero) holds for none.
    PublicKey key;
    key.key = point.bytes;
    Signature sig = signature(kPrehashed);
    key.keyId = sig.keyId;
    sig.signature = {};
    sig.globalSignature = {};
    sig.signature[0] = point.bytes[0] == 0 ? 0 : 1;
    for (const std::string& message : {kMessage, std::string("other")}) {
      const Status error = check(key, sig, message);
      ASSERT_TRUE(error.has_value());
      EXPECT_EQ(minisignFailureOf(*error), MinisignFailure::SignatureMismatch);
    }
  }
}

// The group order L, little-endian.
constexpr std::array<std::uint8_t, 32> kOrder = {
    0xED, 0xD3, 0xF5, 0x5C, 0x1A, 0x63, 0x12, 0x58, 0xD6, 0x9C, 0xF7,
    0xA2, 0xDE, 0xF9, 0xDE, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

// S + L: the same scalar, not reduced.
void addOrder(std::uint8_t* s) {
  unsigned carry = 0;
  for (std::size_t i = 0; i < kOrder.size(); ++i) {
    const unsigned sum = s[i] + kOrder[i] + carry;
    s[i] = static_cast<std::uint8_t>(sum);
    carry = sum >> 8;
  }
}

TEST(MinisignStrict, RefusesASignatureWhoseSIsNotReduced) {
  const PublicKey key = publicKey(kPublicW);
  Signature sig = signature(kPrehashed);
  ASSERT_EQ(check(key, sig, kMessage), std::nullopt);
  Signature unreduced = sig;
  addOrder(unreduced.signature.data() + 32);
  Status error = check(key, unreduced, kMessage);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(minisignFailureOf(*error), MinisignFailure::SignatureMismatch);
  // The global signature too.
  unreduced = sig;
  addOrder(unreduced.globalSignature.data() + 32);
  error = check(key, unreduced, kMessage);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(minisignFailureOf(*error), MinisignFailure::TrustedCommentMismatch);
}

TEST(MinisignStrict, AKeyIdThatDiffersInAnyByteIsAnotherKeys) {
  const PublicKey key = publicKey(kPublicW);
  for (std::size_t at = 0; at < KeyId{}.size(); ++at) {
    Signature sig = signature(kPrehashed);
    sig.keyId[at] ^= 0x80;
    const Status error = check(key, sig, kMessage);
    ASSERT_TRUE(error.has_value()) << at;
    EXPECT_EQ(minisignFailureOf(*error), MinisignFailure::KeyIdMismatch) << at;
  }
}

// minisign -G -W leaves the checksum of a key in the clear zero; one that
// is there is checked, over every byte it covers.
TEST(MinisignStrict, AKeyInTheClearIsCheckedByItsChecksumWhenItHasOne) {
  SecretKeyFile file = parsed(parseSecretKey(kSecretW));
  // minisign's checksum: BLAKE2b-256 of "Ed", the key id and the secret key.
  std::vector<std::uint8_t> covered = {'E', 'd'};
  covered.insert(covered.end(), file.sealed.begin(), file.sealed.begin() + 72);
  ASSERT_EQ(crypto_generichash(file.sealed.data() + 72, 32, covered.data(),
                               covered.size(), nullptr, 0),
            0);
  EXPECT_TRUE(openSecretKey(file, ""));
  for (const std::size_t at : {0, 7, 8, 39, 40, 71, 72, 103}) {
    SecretKeyFile damaged = file;
    damaged.sealed[at] ^= 0x10;
    const Result<SecretKey> opened = openSecretKey(damaged, "");
    ASSERT_FALSE(opened) << at;
    EXPECT_EQ(minisignFailureOf(opened.error()), MinisignFailure::Malformed);
    EXPECT_EQ(opened.error().message,
              "secret key file is malformed: its checksum does not match its "
              "key")
        << at;
  }
}

}  // namespace
}  // namespace zorv
