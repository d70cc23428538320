/*
 * Reads zorv-makeimage's arguments by position: the first one picks the command form, and the
 * create form then walks its options with a single index that only moves forward. Both number
 * readers, the one for settings and the one for version texts, rest on one scanner that moves a
 * pointer along the text and tells whether it met a digit. Errors come back as requests in Usage
 * mode, and nothing is printed or opened here.
 */
#include "cli/makeimage_args.hpp"

#include <cctype>
#include <utility>

namespace zorv {
namespace {

constexpr std::uint64_t U32_MAX = 0xFFFFFFFFu;

// 99 is above every base used here, so any other character, the closing NUL included, ends a
// number.
int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

bool isSpace(char c) {
  // The cast matters for bytes above 127: a negative char is outside what std::isspace accepts.
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// One unsigned number in the manner of the C library's strtoul, but 32 bits
// wide: the magnitude saturates instead of wrapping. `base` 0 picks the base
// from the prefix. Advances `p` past what was taken; `digits` tells whether
// any digit was read.
std::uint32_t scanUnsigned(const char*& p, int base, bool& digits) {
  // Works on a copy, so that `p` stays put when no digit follows the white space and sign.
  const char* s = p;
  while (isSpace(*s)) ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  if (base == 0) {
    // The prefix counts only with a hexadecimal digit behind it: "0x1F" gives 31, but "0xg" is
    // read as octal 0 and stops at the x.
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && digitValue(s[2]) < 16) {
      base = 16;
      s += 2;
    } else if (s[0] == '0') {
      base = 8;
    } else {
      base = 10;
    }
  }
  std::uint64_t magnitude = 0;
  digits = false;
  for (; digitValue(*s) < base; ++s) {
    digits = true;
    magnitude = magnitude * static_cast<unsigned>(base) +
                static_cast<unsigned>(digitValue(*s));
    // Pulled back to 2^32 after each digit, so the next step stays below 2^37 and a text of any
    // length cannot overflow 64 bits.
    if (magnitude > U32_MAX) magnitude = U32_MAX + 1;  // saturate
  }
  if (!digits) return 0;
  p = s;
  // Saturation comes before the sign: "-5000000000" gives 4294967295, while "-5" gives 4294967291.
  if (magnitude > U32_MAX) return static_cast<std::uint32_t>(U32_MAX);
  const auto value = static_cast<std::uint32_t>(magnitude);
  return negative ? static_cast<std::uint32_t>(0u - value) : value;
}

bool startsWith(const std::string& text, const char* prefix) {
  // Starting the backward search at 0 leaves the beginning of the text as the only place to match.
  return text.rfind(prefix, 0) == 0;
}

// The mode is not set because a new request already starts as Usage.
MakeImageRequest usage(std::string message = {}) {
  MakeImageRequest request;
  request.message = std::move(message);
  return request;
}

// A file name operand that names nothing: the usage error for the operand
// called `operand` in the usage text.
MakeImageRequest emptyName(const std::string& operand) {
  return usage("ERROR: empty name for " + operand + "\n\n");
}

// What the usage text calls the file name of combine mode's argument
// `index` (from 1) of `count`: the inputs, then the combined image.
std::string combineOperand(std::size_t index, std::size_t count) {
  // `count` includes the "-c" itself: for "-c a b out" it is 4, so index 3 is the combined image
  // and 1 and 2 are inputs.
  return index == count - 1 ? "<combined_image>"
                            : "<image" + std::to_string(index) + ">";
}

MakeImageRequest parseCreate(const std::vector<std::string>& args) {
  MakeImageRequest request;
  request.mode = MakeImageRequest::Mode::Create;
  CreateSettings& settings = request.settings;
  settings.imageType = parseAutoBaseU32(args[0].c_str() + 2);
  // A bare "-t" reads as 0 and is refused here too. The message shows the number as signed, so
  // "-t-1" is reported as '-t-1' and not as 4294967295.
  if (settings.imageType == 0 || settings.imageType > 15) {
    return usage("ERROR: Invalid image type '-t" +
                 std::to_string(static_cast<std::int32_t>(settings.imageType)) +
                 "'\n");
  }
  if (args[1].empty()) return emptyName("source_name");
  request.files = {args[1]};
  std::size_t next = 2;
  // Each test looks at the argument at `next` alone and steps past it on a match. An option out of
  // order, such as -v after -i, is therefore never taken and ends in the usage error below.
  if (next < args.size() && startsWith(args[next], "-v")) {
    const std::string text = args[next++].substr(2);
    if (!parseImageVersion(text.c_str(), settings.contentsVersion)) {
      return usage("ERROR: version string '" + text + "' is invalid\n\n");
    }
  }
  if (next < args.size() && startsWith(args[next], "-i")) {
    const std::string& arg = args[next++];
    // "-i" and exactly two bytes of product code.
    if (arg.size() != 4) {
      return usage("ERROR: product code '" + arg.substr(2) +
                   "' is invalid\n\n");
    }
    // Bytes 6 and 7 belong to the product code. The version parser leaves them alone, so either
    // option can be given without the other.
    settings.contentsVersion[6] = static_cast<std::uint8_t>(arg[2]);
    settings.contentsVersion[7] = static_cast<std::uint8_t>(arg[3]);
  }
  if (next < args.size() && startsWith(args[next], "-r")) {
    settings.loadAddress = parseAutoBaseU32(args[next++].c_str() + 2);
    // An address of 0, or one without digits, is refused; leaving -r out keeps the default of
    // CreateSettings.
    if (settings.loadAddress == 0) return usage();
  }
  if (next < args.size() && startsWith(args[next], "-pimg")) {
    settings.imagePartitionKBytes = parseAutoBaseU32(args[next++].c_str() + 5);
  }
  if (next < args.size() && startsWith(args[next], "-ptot")) {
    settings.totalPartitionKBytes = parseAutoBaseU32(args[next++].c_str() + 5);
  }
  if (next < args.size()) return usage();
  return request;
}

}  // namespace

MakeImageRequest parseMakeImageArguments(const std::vector<std::string>& args) {
  // Seven is the create form in full: type, source and five options. At least two means args[0]
  // and args[1] can be read below.
  if (args.size() < 2 || args.size() > 7) return usage();
  if (args[0] == "-c" && (args.size() == 4 || args.size() == 5)) {
    for (std::size_t i = 1; i < args.size(); ++i) {
      if (args[i].empty()) return emptyName(combineOperand(i, args.size()));
    }
    MakeImageRequest request;
    request.mode = MakeImageRequest::Mode::Combine;
    request.files.assign(args.begin() + 1, args.end());
    return request;
  }
  if (args[0] == "-d" && args.size() == 2) {
    if (args[1].empty()) return emptyName("<image>");
    MakeImageRequest request;
    request.mode = MakeImageRequest::Mode::Dump;
    request.files = {args[1]};
    return request;
  }
  if (startsWith(args[0], "-t")) return parseCreate(args);
  return usage();
}

std::uint32_t parseAutoBaseU32(const char* text) {
  bool digits = false;
  return scanUnsigned(text, 0, digits);
}

bool parseImageVersion(const char* text, ContentsVersion& version) {
  std::uint32_t numbers[5] = {};
  char letter = 0;
  const char* p = text;
  bool digits = false;
  for (int i = 0; i < 4; ++i) {
    // Base 10 is fixed, so "010" is ten here and not octal eight.
    numbers[i] = scanUnsigned(p, 10, digits);
    if (!digits) return false;
    // The fourth number has no dot after it; the test of `i` comes first so that `p` stays on the
    // letter.
    if (i < 3 && *p++ != '.') return false;
  }
  // The letter is the very next character, white space included.
  letter = *p;
  // Stops before `p` could step past the end of the text.
  if (letter == '\0') return false;
  ++p;
  numbers[4] = scanUnsigned(p, 10, digits);
  if (!digits) return false;

  for (const std::uint32_t n : numbers) {
    if (n > 255) return false;
  }
  if (!isReleaseLetter(static_cast<std::uint8_t>(letter))) return false;
  for (int i = 0; i < 4; ++i)
    version[i] = static_cast<std::uint8_t>(numbers[i]);
  version[4] = static_cast<std::uint8_t>(letter);
  version[5] = static_cast<std::uint8_t>(numbers[4]);
  return true;
}

std::string imageOutputName(std::string_view sourceName) {
  std::string name(sourceName);
  const std::size_t dot = name.rfind('.');
  // The whole rest after the last dot is compared, case included, so a dot in a directory name
  // cannot match: "a.d/bin" becomes "a.d/bin.rom".
  if (dot != std::string::npos &&
      name.compare(dot + 1, std::string::npos, "bin") == 0) {
    name.resize(dot);
  }
  name += ".rom";
  return name;
}

}  // namespace zorv
