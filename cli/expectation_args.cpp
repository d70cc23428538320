/*
 * Turns the value of one expectation option into a field of the caller's Expectations, which fills
 * up over repeated calls. The product and the minimum version can each be set once, while type
 * lists add up. Each value is judged whole before anything is stored, so a refused one leaves the
 * Expectations as they were.
 */
#include "cli/expectation_args.hpp"

#include <cstring>
#include <string_view>

#include "cli/makeimage_args.hpp"

namespace zorv {
namespace {

// A decimal number from 0 to 4294967295, digits only.
bool parseType(std::string_view text, std::uint32_t& type) {
  // Ten digits, the length of 4294967295, cannot overflow the 64-bit sum. Leading zeros count
  // towards the ten.
  if (text.empty() || text.size() > 10) return false;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 0xFFFFFFFFu) return false;
  type = static_cast<std::uint32_t>(value);
  return true;
}

}  // namespace

std::string readExpectation(ExpectationOption option, const char* text,
                            Expectations& expected) {
  // The command line parser casts getopt codes to this enum by subtraction, so both orders must
  // agree.
  switch (option) {
    case ExpectationOption::Product:
      if (expected.product) return "--expect-product given twice";
      if (std::strlen(text) != 2) {
        return std::string("invalid product code '") + text + "'";
      }
      expected.product = {static_cast<std::uint8_t>(text[0]),
                          static_cast<std::uint8_t>(text[1])};
      return {};
    case ExpectationOption::Type: {
      // Collected apart, so that "4,5,x" adds nothing.
      std::vector<std::uint32_t> types;
      std::string_view rest = text;
      for (;;) {
        const std::size_t comma = rest.find(',');
        std::uint32_t type = 0;
        // An empty entry, as in "4,,5" or "4,", fails here.
        if (!parseType(rest.substr(0, comma), type)) {
          return std::string("invalid image type list '") + text + "'";
        }
        types.push_back(type);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
      }
      expected.types.insert(expected.types.end(), types.begin(), types.end());
      return {};
    }
    case ExpectationOption::MinVersion: {
      if (expected.minVersion) return "--min-version given twice";
      // Zeroed because the parser writes only bytes 0 to 5.
      ContentsVersion version{};
      if (!parseImageVersion(text, version)) {
        return std::string("invalid version '") + text + "'";
      }
      expected.minVersion = version;
      return {};
    }
  }
  return {};
}

}  // namespace zorv
