// The secret key's sealing with a passphrase through scrypt: libsodium's
// rule for scrypt's parameters, the passphrase that alone opens a sealed
// key, and the key derivation refused beyond the memory allowed.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "minisign/minisign.hpp"
#include "minisign_samples.hpp"

namespace zorv {
namespace {

using namespace minisign_test;

TEST(ScryptParameters, FollowLibsodiumsRule) {
  struct Limits {
    std::uint64_t opslimit;
    std::uint64_t memlimit;
    ScryptParameters expected;
  };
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
  EXPECT_EQ(scryptMemoryOf({1 << 20, 8, 1}), (std::uint64_t{1} << 30) + 3136);
}

TEST(Minisign, OpensASealedKeyWithItsPassphraseOnly) {
  const SecretKeyFile clear = parsed(parseSecretKey(kSecretW));
  std::array<std::uint8_t, 32> salt{};
  salt.fill(0x5A);
  const SecretKeyFile sealed = parsed(resealSecretKey(
      clear, "", "correct horse", salt, 1000, std::uint64_t{16} << 20));
  const SecretKeyFile reread = parsed(parseSecretKey(formatSecretKey(sealed)));
  EXPECT_TRUE(reread.encrypted);
  EXPECT_EQ(reread.opslimit, 1000u);
  EXPECT_NE(reread.sealed, clear.sealed);

  const SecretKey key = parsed(openSecretKey(reread, "correct horse"));
  EXPECT_EQ(key.seed, secretKey(kSecretW).seed);
  EXPECT_EQ(key.keyId, publicKey(kPublicW).keyId);
  for (const char* wrong : {"correct horse ", "Correct horse", ""}) {
    const Result<SecretKey> opened = openSecretKey(reread, wrong);
    ASSERT_FALSE(opened) << wrong;
    EXPECT_EQ(minisignFailureOf(opened.error()),
              MinisignFailure::WrongPassphrase);
    EXPECT_EQ(opened.error().message, "wrong passphrase or damaged secret key");
  }
  // Back in the clear, it is the file minisign wrote.
  EXPECT_EQ(formatSecretKey(parsed(
                resealSecretKey(reread, "correct horse", "", salt, 0, 0))),
            kSecretW);

  // A key in the clear whose public half is not its seed's.
  SecretKeyFile damaged = clear;
  damaged.sealed[50] ^= 1;
  const Result<SecretKey> opened = openSecretKey(damaged, "");
  ASSERT_FALSE(opened);
  EXPECT_EQ(minisignFailureOf(opened.error()), MinisignFailure::Malformed);
}

TEST(Minisign, RefusesKeyDerivationBeyondTheMemoryAllowed) {
  SecretKeyFile file = parsed(parseSecretKey(kSecretW));
  file.encrypted = true;
  file.opslimit = 33554432;
  file.memlimit = 1073741824;
  const Result<SecretKey> opened =
      openSecretKey(file, "pass", std::uint64_t{512} << 20);
  ASSERT_FALSE(opened);
  EXPECT_EQ(minisignFailureOf(opened.error()), MinisignFailure::KeyDerivation);
  EXPECT_EQ(opened.error().message,
            "the secret key's scrypt parameters (N=1048576, r=8, p=1) need "
            "1025 MiB of memory, more than the 512 MiB allowed");
  // Work that no preset asks for is refused before any memory is taken.
  file.opslimit = UINT64_MAX;
  file.memlimit = 0;
  ASSERT_FALSE(openSecretKey(file, "pass"));
  EXPECT_EQ(minisignFailureOf(openSecretKey(file, "pass").error()),
            MinisignFailure::KeyDerivation);
}

}  // namespace
}  // namespace zorv
