// The record of a chain that the signatures made here carry as their
// trusted comment, so that `minisign -V` shows it and a later check
// compares it with the image.
#pragma once

#include <string>
#include <vector>

#include "chain/image_checks.hpp"

namespace zorv {

// The record of a chain:
//   zorv-chain 1; image 1: type 3, version 1.2.0.0, product 0x0102,
//   4096 bytes, checksum 0x0123ABCD; image 2: ...
// on one line (no line end, no NUL). Empty when an image has no complete
// header.
std::string chainRecord(const std::vector<ImageSummary>& images);

// The trusted comment of a signature made of `images`: their record, or
// "zorv-chain 1; no complete chain" where they have none.
std::string signedRecord(const std::vector<ImageSummary>& images);

// How a trusted comment that records a chain differs from the chain of
// `images`; empty when they agree or the comment records none (minisign's
// own comments).
std::string recordMismatch(const std::string& comment,
                           const std::vector<ImageSummary>& images);

}  // namespace zorv
