// The fixture of zorv-checkimage's signatures end to end: the chain ab.rom
// of a ("abc", type 2 with a version and product) and b ("abcde", type 4),
// and the test key pair of examples/ (made by `minisign -G -W`) as test.key
// and test.pub, with what the check says of them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "cli_fixture.hpp"
#include "minisign/minisign.hpp"

namespace zorv::test {

inline const std::string kKeyId = "0x27E898E2CFFD0C2F";
inline const std::string kRecord =
    "zorv-chain 1; image 1: type 2, version 1.0.0.0R1, product P1, 3 bytes, "
    "checksum 0x9E9D9CFF; image 2: type 4, version none, product none, 5 "
    "bytes, checksum 0x399D9C9B";
inline const std::string kLines =
    "image 1 at 0x0: type 2, version 1.0.0.0R1, product P1, 3 bytes, "
    "checksum 0x9E9D9CFF: ok\n"
    "image 2 at 0x103: type 4, version none, product none, 5 bytes, "
    "checksum 0x399D9C9B: ok\n";

class SignatureTest : public CliTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(createChainAB());
    writeTestKeys();
  }
  void sign(const std::string& image) {
    ASSERT_EQ(check({"--quiet", "--sign", "test.key", image}).status, 0);
  }
  // Signs `image` into IMAGE.minisig with `comment` as the trusted
  // comment, as a signature made by hand would carry it.
  void signWithComment(const std::string& image, const std::string& comment) {
    auto keyFile = parseSecretKey(read("test.key"));
    ASSERT_TRUE(keyFile);
    auto key = openSecretKey(keyFile.value(), "");
    ASSERT_TRUE(key);
    Signer signer(key.value());
    const std::string bytes = read(image);
    signer.update(bytes.data(), bytes.size());
    auto signature = signer.finish(comment);
    ASSERT_TRUE(signature);
    write(image + ".minisig", formatSignature(signature.value()));
  }
  // test.key sealed with `passphrase` under cheap scrypt limits (1 MiB),
  // for a quick test, as `name`.
  void writeSealedKey(const std::string& name, const std::string& passphrase) {
    auto clear = parseSecretKey(read("test.key"));
    ASSERT_TRUE(clear);
    std::array<std::uint8_t, 32> salt{};
    salt.fill(7);
    auto sealed =
        resealSecretKey(clear.value(), "", passphrase, salt,
                        std::uint64_t{1} << 15, std::uint64_t{16} << 20);
    ASSERT_TRUE(sealed);
    write(name, formatSecretKey(sealed.value()));
  }
};

}  // namespace zorv::test
