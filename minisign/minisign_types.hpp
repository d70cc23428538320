// What minisign's files and the pieces they are made of share: the kinds
// of failure, and the fixed-size values of keys and signatures.
#pragma once

#include <array>
#include <cstdint>

#include "io/error.hpp"

namespace zorv {

// Error::kind of every failure of the signature library; the Error's
// message says what failed, complete and lower-case ("signature file is
// malformed: line 2 is not base64", "signature does not match the image"),
// and its operation is "key" or "signature".
enum class MinisignFailure {
  Malformed = 1,           // not a key, signature or passphrase file
  UnknownAlgorithm,        // an algorithm minisign 0.11 does not write
  KeyIdMismatch,           // signed with another key
  SignatureMismatch,       // the signed bytes differ
  TrustedCommentMismatch,  // the trusted comment was altered
  WrongPassphrase,         // or a damaged secret key
  KeyDerivation,           // scrypt's memory or work refused
  BadComment,              // a comment minisign could not read back
  Crypto,                  // libcrypto failed (memory, missing algorithm)
  OtherKind,  // a key or signature file of another kind than the one asked
};

// The kind of a failure of the signature library.
inline MinisignFailure minisignFailureOf(const Error& error) {
  return static_cast<MinisignFailure>(error.kind);
}

using KeyId = std::array<std::uint8_t, 8>;
using Ed25519PublicKey = std::array<std::uint8_t, 32>;
using Ed25519Signature = std::array<std::uint8_t, 64>;

}  // namespace zorv
