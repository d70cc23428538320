// What the tests of the signature pass and the sign command share: the
// test key pair of examples/, a chain to sign, and a run of a command with
// its two streams captured.
#pragma once

#include <functional>
#include <string>

#include "checkimage/check_streams.hpp"
#include "image/image_rules.hpp"
#include "test_support.hpp"

namespace zorv::signature_test {

inline const std::string kExamples =
    std::string(ZORV_SOURCE_DIR) + "/examples/";
inline const std::string kSecretKey = kExamples + "test-only-signing.key";
inline const std::string kPublicKey = kExamples + "test-only-signing.pub";
inline const std::string kKeyId = "0x27E898E2CFFD0C2F";

// A chain of two sound images, of type 2 and 4.
inline std::string twoImageChain(const std::string& firstContents = "abc",
                                 const std::string& secondContents = "abcde") {
  std::string first = test::imageOf(firstContents, 2);
  const std::string second = test::imageOf(secondContents, 4);
  ImageHeader header = test::headerFromBytes(first);
  linkImageHeader(header,
                  static_cast<std::uint32_t>(first.size() + second.size()));
  first.replace(0, IMAGE_HEADER_SIZE, test::headerBytes(header));
  return first + second;
}

// What a command printed and came to.
struct CommandRun {
  Verdict verdict = Verdict::Trouble;
  std::string out;
  std::string err;
};

inline CommandRun runCommand(
    const std::function<Verdict(const CheckStreams&)>& command) {
  CommandRun run;
  run.err = test::captureText([&](TextStream& err) {
    run.out = test::captureText([&](TextStream& out) {
      run.verdict = command({out, err, "test"});
    });
  });
  return run;
}

}  // namespace zorv::signature_test
