// The files that Debian's minisign made, and the helpers that the tests
// of the signature library share: parsing that throws on failure, a check
// fed in pieces, and base64 and lines for making files with other
// contents.
#pragma once

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "minisign/minisign.hpp"

namespace zorv::minisign_test {

// Files that Debian's minisign 0.11 made: two key pairs in the clear
// (`minisign -G -W`), and signatures of kMessage by the first key, the
// default prehashed one and a legacy one (`-l`).
inline const std::string kPublicW =
    "untrusted comment: minisign public key 47952FED245F0D78\n"
    "RWR4DV8k7S+VRzUNrrYpRh1h3SEfHGS1wrCY88F35qt5BSAL7I1ODN1e\n";
inline const std::string kSecretW =
    "untrusted comment: minisign encrypted secret key\n"
    "RWQAAEIyAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAeA"
    "1fJO0vlUcenCYsHYjYZgJHA0H4kQZzlAmJ1T1zUzjjSmHQjP7wzDUNrrYpRh1h3SEfHGS1wr"
    "CY88F35qt5BSAL7I1ODN1eAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=\n";
inline const std::string kPublicV =
    "untrusted comment: minisign public key E9795483DD1F61D\n"
    "RWQd9tE9SJWXDgM4D9lor+tGfFTVgrqKY+EyGRnlhB/M9x4ZcHepe90Z\n";
inline const std::string kMessage = "zorv test message\n";
inline const std::string kPrehashed =
    "untrusted comment: signature from minisign secret key\n"
    "RUR4DV8k7S+VR7W9S+l0aM4hMiHI/FH4E8XxYl17ihCRqBPpOBPKHJVAr6TJbj70K24e8PM35y"
    "ScvSi8Xv+59Liv+XSqYrRdhAw=\n"
    "trusted comment: timestamp:1700000000\tfile:msg.txt\thashed\n"
    "LMlkb/Lp9TrR0b+c0BsqdylCZc+5RGY8UH4NVdxwaXK9HkvdmpKHhMFumIJVmD0wY/K7F0CZkj"
    "tTaIQsLUhMCA==\n";
inline const std::string kLegacy =
    "untrusted comment: signature from minisign secret key\n"
    "RWR4DV8k7S+VR1uMTAhRMYVkMXmaBRvrCTR9AHZt+L84uw0rROX8yHyTT2Ru9E22TrOTJOxDah"
    "VzoUKbkvGKcZ9vqAsYOwPY5gk=\n"
    "trusted comment: legacy signature of msg.txt\n"
    "2GCjx/v0J3solQvhcajZb0Kn8Xg4cmCyp4oyP3Rug3wFNcVvuOFJlcSpntpoc3QYJpdKz+Q3E3"
    "Z/b8HddJLaDQ==\n";

template <typename T>
T parsed(const Result<T>& result) {
  if (!result) throw std::runtime_error(result.error().message);
  return result.value();
}

inline PublicKey publicKey(const std::string& text) {
  return parsed(parsePublicKey(text));
}
inline Signature signature(const std::string& text) {
  return parsed(parseSignature(text));
}
inline SecretKey secretKey(const std::string& text) {
  return parsed(openSecretKey(parsed(parseSecretKey(text)), ""));
}

// The check of `message` fed in pieces of `piece` bytes.
inline Status check(const PublicKey& key, const Signature& sig,
                    const std::string& message, std::size_t piece = 7) {
  SignatureCheck check(key, sig);
  for (std::size_t at = 0; at < message.size(); at += piece) {
    check.update(message.data() + at, std::min(piece, message.size() - at));
  }
  return check.finish();
}

// Standard base64, for test files with other contents.
inline std::string base64(const std::string& bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t group = 0;
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    for (std::size_t j = 0; j < 3; ++j) {
      group =
          (group << 8) | (j < n ? static_cast<std::uint8_t>(bytes[i + j]) : 0u);
    }
    for (std::size_t j = 0; j < 4; ++j) {
      text += j <= n ? kDigits[(group >> (18 - 6 * j)) & 63] : '=';
    }
  }
  return text;
}

inline std::string bytesText(const auto& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The lines of `text`, without their ends.
inline std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

inline std::string joined(const std::vector<std::string>& lines,
                          const std::string& end = "\n") {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

}  // namespace zorv::minisign_test
