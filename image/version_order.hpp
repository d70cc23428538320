// The order of contents versions, on the fields of ContentsVersion as both
// programs print them ("1.2.0.0R3"): the four numbers in turn, then the
// release letter, then the number after it. Of the release letters, A
// comes first, then B, then T, and R last: the R build of four numbers is
// newer than their A, B and T builds. A version with no release letter in
// byte 4 ("none", or bytes no `-v` text gives) has no place in the order.
#pragma once

#include <compare>
#include <optional>

#include "image/image_header.hpp"

namespace zorv {

// How `a` stands to `b`; none when either has no place in the order.
// Bytes 6 and 7, the product code, take no part.
std::optional<std::strong_ordering> compareVersions(const ContentsVersion& a,
                                                    const ContentsVersion& b);

}  // namespace zorv
