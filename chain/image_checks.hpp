// The checks of one image that need nothing beyond the image itself and the
// place where its chain ends. Each adds its findings to a list; none reads.
#pragma once

#include <cstdint>
#include <vector>

#include "chain/finding.hpp"
#include "image/image_header.hpp"

namespace zorv {

// What the check learnt about one image.
struct ImageSummary {
  unsigned number = 0;
  std::uint64_t offset = 0;  // of its header in the file
  ImageHeader header;        // valid when headerComplete
  bool headerComplete = false;
  std::uint64_t contentsFound = 0;     // contents bytes present in the file
  std::uint32_t contentsChecksum = 0;  // computed over them
};

// HeaderID, HeaderLength and HeaderChecksum32 of a whole header.
void checkHeader(const ImageSummary& image, std::vector<Finding>& findings);

// Whether the 256 bytes where an image must start are an image header at
// all, however damaged: one at least of the checks of checkHeader holds.
// Other bytes (erased flash, zeros, text, noise) fail all three, but for
// about one in 2^31.
bool holdsImageHeader(const ImageHeader& header);

// The contents being all there, their checksums and ContentsFinalLength.
void checkContents(const ImageSummary& image, std::vector<Finding>& findings);

// A warning when the image does not fit its ImagePartitionSizeKBytes.
void checkPartition(const ImageSummary& image, std::vector<Finding>& findings);

// OffsetToNextHeader: the header and contents length for an image with a
// successor, 0 for the last.
void checkOffsetToNext(const ImageSummary& image, bool last,
                       std::vector<Finding>& findings);

// ChainedImageLengthRemaining of an image with a successor: it must reach
// from the image's start to the chain's end, `chainEnd`.
void checkRemaining(const ImageSummary& image, std::uint64_t chainEnd,
                    std::vector<Finding>& findings);

}  // namespace zorv
