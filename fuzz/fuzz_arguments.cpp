// Differential fuzzing of the argument rules: parseAutoBaseU32 and
// parseImageVersion against plain references built on the C library's
// 64-bit strtoull, with the 32-bit clamping rule applied by hand.
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/makeimage_args.hpp"

namespace {

bool isSpace(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// One number by the rule: white space, one sign, then digits that must
// follow at once (strtoull alone would accept more white space and signs).
// Returns false when no digit follows; `end` is left past the digits.
bool referenceNumber(const char* text, int base, std::uint32_t& value,
                     const char*& end) {
  const char* p = text;
  while (isSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (isSpace(*p) || *p == '+' || *p == '-' || *p == '\0') return false;
  char* stop = nullptr;
  errno = 0;
  const unsigned long long magnitude = std::strtoull(p, &stop, base);
  if (stop == p) return false;
  end = stop;
  if (errno == ERANGE || magnitude > 0xFFFFFFFFull) {
    value = 0xFFFFFFFFu;
  } else {
    const auto m = static_cast<std::uint32_t>(magnitude);
    value = negative ? 0u - m : m;
  }
  return true;
}

std::uint32_t referenceAutoBase(const char* text) {
  std::uint32_t value = 0;
  const char* end = nullptr;
  return referenceNumber(text, 0, value, end) ? value : 0;
}

bool referenceVersion(const char* text, zorv::ContentsVersion& version) {
  std::uint32_t n[5];
  const char* p = text;
  for (int i = 0; i < 4; ++i) {
    if (!referenceNumber(p, 10, n[i], p)) return false;
    if (i < 3) {
      if (*p != '.') return false;
      ++p;
    }
  }
  const char letter = *p;
  if (letter == '\0') return false;
  if (!referenceNumber(p + 1, 10, n[4], p)) return false;
  for (const std::uint32_t v : n) {
    if (v > 255) return false;
  }
  if (std::strchr("RBTA", letter) == nullptr) return false;
  version = {static_cast<std::uint8_t>(n[0]),
             static_cast<std::uint8_t>(n[1]),
             static_cast<std::uint8_t>(n[2]),
             static_cast<std::uint8_t>(n[3]),
             static_cast<std::uint8_t>(letter),
             static_cast<std::uint8_t>(n[4]),
             version[6],
             version[7]};
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  // Arguments are C strings: the text ends at the first zero byte.
  const std::string text(reinterpret_cast<const char*>(data), size);
  const char* s = text.c_str();

  const std::uint32_t got = zorv::parseAutoBaseU32(s);
  const std::uint32_t want = referenceAutoBase(s);
  if (got != want) {
    (void)std::fprintf(stderr, "number \"%s\": got %u, reference %u\n", s, got,
                       want);
    std::abort();
  }

  zorv::ContentsVersion version{};
  version.fill(0xA5);
  zorv::ContentsVersion reference = version;
  const bool accepted = zorv::parseImageVersion(s, version);
  const bool referenceAccepted = referenceVersion(s, reference);
  if (accepted != referenceAccepted || version != reference) {
    (void)std::fprintf(stderr, "version \"%s\": got %d, reference %d\n", s,
                       accepted, referenceAccepted);
    std::abort();
  }

  // The output name keeps every byte of the source name but a final ".bin".
  const std::string name = zorv::imageOutputName(text.c_str());
  if (name.size() < 4 || name.compare(name.size() - 4, 4, ".rom") != 0) {
    std::abort();
  }
  return 0;
}
