/*
 * Turns findings into what reports need: a severity's name, a verdict over a list, a count of
 * warnings, and the text for two numbers that differ.
 */
#include "chain/finding.hpp"

#include <algorithm>

#include "image/header_text.hpp"

namespace zorv {

const char* severityName(Severity severity) {
  switch (severity) {
    case Severity::Corrupt:
      return "corrupt";
    case Severity::Warning:
      // Note breaks out to the last return, so a value outside the enumerators also gets a name.
      return "warning";
    case Severity::Note:
      break;
  }
  return "note";
}

bool anyCorrupt(const std::vector<Finding>& findings) {
  // Stops at the first corrupt finding; an empty list gives false.
  return std::any_of(findings.begin(), findings.end(), [](const Finding& f) {
    return f.severity == Severity::Corrupt;
  });
}

unsigned countWarnings(const std::vector<Finding>& findings) {
  return static_cast<unsigned>(std::count_if(
      findings.begin(), findings.end(),
      [](const Finding& f) { return f.severity == Severity::Warning; }));
}

std::string expectedFound(std::uint64_t expected, std::uint64_t found,
                          bool decimal) {
  // Hexadecimal keeps the low 32 bits only, so a check on wider values has to ask for decimal.
  if (decimal) {
    return "expected " + std::to_string(expected) + ", found " +
           std::to_string(found);
  }
  // The hexadecimal checks compare 32-bit fields.
  return "expected " + hex32(static_cast<std::uint32_t>(expected)) +
         ", found " + hex32(static_cast<std::uint32_t>(found));
}

}  // namespace zorv
