// Fuzzing of the readers of minisign's public key, secret key and
// signature files: any bytes are read or refused without reading out of
// bounds, what is read writes back to a file that reads the same, and a
// check with what was read ends with a verdict.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "minisign/minisign.hpp"

namespace {

// A key pair that `minisign -G -W` made.
constexpr std::string_view kPublic =
    "untrusted comment: minisign public key 47952FED245F0D78\n"
    "RWR4DV8k7S+VRzUNrrYpRh1h3SEfHGS1wrCY88F35qt5BSAL7I1ODN1e\n";

bool sameSignature(const zorv::Signature& a, const zorv::Signature& b) {
  return a.form == b.form && a.keyId == b.keyId && a.signature == b.signature &&
         a.untrustedComment == b.untrustedComment &&
         a.trustedComment == b.trustedComment &&
         a.globalSignature == b.globalSignature;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const zorv::Result<zorv::Signature> signature = zorv::parseSignature(text);
  if (signature) {
    const zorv::Result<zorv::Signature> again =
        zorv::parseSignature(zorv::formatSignature(signature.value()));
    if (!again || !sameSignature(again.value(), signature.value())) {
      std::abort();
    }
    const zorv::PublicKey key = zorv::parsePublicKey(kPublic).value();
    zorv::SignatureCheck check(key, signature.value());
    check.update(data, size);
    const zorv::Status verdict = check.finish();
    if (verdict && verdict->message.empty()) std::abort();
  } else if (signature.error().message.empty()) {
    std::abort();
  }

  const zorv::Result<zorv::PublicKey> key = zorv::parsePublicKey(text);
  if (key) {
    const zorv::Result<zorv::PublicKey> again =
        zorv::parsePublicKey("untrusted comment: again\n" +
                             std::string(text.substr(text.find('\n') + 1)));
    if (!again || again.value().key != key.value().key) std::abort();
  }

  const zorv::Result<zorv::SecretKeyFile> secret = zorv::parseSecretKey(text);
  if (secret) {
    const zorv::Result<zorv::SecretKeyFile> again =
        zorv::parseSecretKey(zorv::formatSecretKey(secret.value()));
    if (!again || again.value().sealed != secret.value().sealed ||
        again.value().salt != secret.value().salt ||
        again.value().opslimit != secret.value().opslimit ||
        again.value().memlimit != secret.value().memlimit ||
        again.value().encrypted != secret.value().encrypted) {
      std::abort();
    }
    if (secret.value().encrypted) {
      // scrypt itself is left out: its cost is what the limits say.
      const zorv::ScryptParameters parameters = zorv::scryptParametersOf(
          secret.value().opslimit, secret.value().memlimit);
      if (parameters.r != 8 || parameters.n < 2 ||
          (parameters.n & (parameters.n - 1)) != 0) {
        std::abort();
      }
    } else {
      const zorv::Result<zorv::SecretKey> opened =
          zorv::openSecretKey(secret.value(), "");
      if (opened) {
        zorv::Signer signer(opened.value());
        signer.update(data, size);
        const zorv::Result<zorv::Signature> made = signer.finish("fuzz");
        if (!made) std::abort();
      }
    }
  }
  return 0;
}
