// The check of a chain read from an open descriptor: reads it in large
// pieces and feeds them to a ChainCheck, passing over by seeking what the
// check need not see.
#pragma once

#include <cstddef>

#include "chain/chain_check.hpp"

namespace zorv {

// The bytes the checks ask for per read: large enough that a system call
// costs little next to the copy it makes, small enough that what it brings
// stays in the processor's cache while the checksum goes over it.
inline constexpr std::size_t CHECK_READ_SIZE = std::size_t{256} << 10;

// Walks the chain from the current position of `fd` (offset 0 of the
// findings): a header, then ContentsLength bytes of contents, then, unless
// ChainedImageLengthRemaining is 0, the next header. Each read fills its
// piece unless the input ends, from a pipe too. Memory stays constant in
// the number of images: at most one image waits for its links to be
// judged. Contents that the options pass over are skipped by seeking where
// the input can be positioned, and read otherwise. A failed read ends the
// check with the result's error ("read", errno, the offset of the read).
CheckResult checkChain(int fd, ChainListener& listener,
                       const CheckOptions& options = {});

}  // namespace zorv
