// The command-line front end of zorv-makeimage: the pure helpers that turn
// argument texts into settings, and the usage text. The program entry in
// zorv-makeimage.cpp uses them to select a command form and run it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "image/image_header.hpp"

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

// The usage text.
const char* usageText();

}  // namespace zorv
