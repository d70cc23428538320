// The values of --expect-product, --expect-type and --min-version, read
// into the Expectations of a check, an extraction or an unpacking.
#pragma once

#include <string>

#include "checkimage/expectation_pass.hpp"

namespace zorv {

enum class ExpectationOption { Product, Type, MinVersion };

// Reads `text`, the value of `option`, into `expected`: CODE, two bytes as
// zorv-makeimage's -i takes them; N[,N...], decimal numbers, added to those
// given before; VERSION, as zorv-makeimage's -v takes it. The usage error's
// message, or empty.
std::string readExpectation(ExpectationOption option, const char* text,
                            Expectations& expected);

}  // namespace zorv
