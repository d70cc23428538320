// Why the scan rejected a candidate, as the text and JSON reports print it.
#pragma once

#include <cstddef>

#include "chain/listener.hpp"

namespace zorv {

// The room rejectionText needs.
inline constexpr std::size_t REJECTION_TEXT_MAX = 64;

// Writes why the candidate was rejected to `out`, which has room for
// REJECTION_TEXT_MAX characters, and returns its length: "HeaderChecksum32:
// expected 0x..., found 0x...", "header: the input ends before the whole
// header" or "not checked: 16 chains are being checked at once". No
// character of it needs escaping in JSON.
std::size_t rejectionText(const RejectedCandidate& candidate, char* out);

}  // namespace zorv
