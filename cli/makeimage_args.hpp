// zorv-makeimage's command line: the arguments parsed into a request (which
// command form, with which files and settings), the helpers that turn
// argument texts into settings, and the usage text. Pure: the program entry
// in zorv-makeimage.cpp prints and runs what the request says.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "image/image_header.hpp"
#include "image/image_rules.hpp"

namespace zorv {

// The automatic-base rule for "-t", "-r", "-pimg" and "-ptot": leading white
// space, one optional sign, "0x"/"0X" for hexadecimal, "0" for octal, else
// decimal; digits up to the first other character. A magnitude above
// 4294967295 gives 4294967295; otherwise "-" negates modulo 2^32. Text
// without a digit gives 0. 32 bits wide on every host.
std::uint32_t parseAutoBaseU32(const char* text);

// Reads the version text "%u.%u.%u.%u%c%u" (the "-v" argument from its third
// character). When all six items are read, the five numbers are at most 255
// and the letter is 'R', 'B', 'T' or 'A', writes bytes 0..5 of `version` and
// returns true; otherwise writes nothing and returns false.
bool parseImageVersion(const char* text, ContentsVersion& version);

// The image name for a source: a final ".bin" becomes ".rom", any other name
// gets ".rom" appended. The directory part is kept.
std::string imageOutputName(std::string_view sourceName);

// What a command line asks zorv-makeimage to do.
struct MakeImageRequest {
  enum class Mode {
    Usage,    // print `message` (may be empty), then the usage text; fail
    Create,   // files: the source
    Combine,  // files: two or three images, then the combined image
    Dump,     // files: the image
  };
  Mode mode = Mode::Usage;
  std::string message;  // Usage: what was wrong, with its line ends
  std::vector<std::string> files;
  CreateSettings settings;  // Create

  bool operator==(const MakeImageRequest&) const = default;
};

// Parses the arguments after the program name. Each create option is
// looked for once, in the order -v, -i, -r, -pimg, -ptot; its value is the
// rest of the same argument. An empty file name is a usage error, with a
// message that names its place in the usage text.
MakeImageRequest parseMakeImageArguments(const std::vector<std::string>& args);

// The usage text.
const char* usageText();

}  // namespace zorv
