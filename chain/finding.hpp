// What the checks find: one result each, with the image, the file offset
// and the two numbers compared. Findings are data; the reports of
// zorv-checkimage decide how they read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zorv {

enum class Severity {
  Corrupt,  // the image fails a check: not safe to flash
  Warning,  // worth a look, not an error
  Note,     // for information
};

// "corrupt", "warning" or "note": the name both reports give a severity.
const char* severityName(Severity severity);

// One result of a check. `image` is the 1-based image number (0 for the file
// as a whole); `offset` the file offset of the field or bytes concerned.
struct Finding {
  Severity severity;
  unsigned image;
  std::uint64_t offset;
  std::string check;   // what was checked, for example "HeaderChecksum32"
  std::string detail;  // "expected 0x..., found 0x..." or a short text
  // The two numbers compared, where the check compares two numbers.
  std::optional<std::uint64_t> expected = std::nullopt;
  std::optional<std::uint64_t> found = std::nullopt;
};

// Whether any of `findings` makes its image corrupt.
bool anyCorrupt(const std::vector<Finding>& findings);

// How many of `findings` are warnings.
unsigned countWarnings(const std::vector<Finding>& findings);

// "expected 256, found 0" in decimal, or "expected 0x00000000, found
// 0x12345678" in hexadecimal.
std::string expectedFound(std::uint64_t expected, std::uint64_t found,
                          bool decimal);

}  // namespace zorv
