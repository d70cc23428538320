// The scan of a flash dump: every place where an image's header starts,
// each found chain checked as the check takes a file, in one sequential
// pass over the input. It finds and records; the reports print.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chain/chain_check.hpp"
#include "chain/check_stream.hpp"
#include "io/error.hpp"

namespace zorv {

// At most this many chains are checked at once. A header that starts a
// chain while as many are being checked (inside the contents of others, as
// a hostile dump holds them) is not checked: it counts, and is listed, as a
// rejected candidate, "not checked: 16 chains are being checked at once".
inline constexpr std::size_t SCAN_CHAINS_AT_ONCE = 16;

struct ScanOptions {
  // The rejected candidates are handed on too (ScanListener::rejected).
  bool listRejected = false;
  // They come among the finds in file order: those that follow a find whose
  // chain is still being checked wait for it in a spool (io/spool.hpp), so
  // that the memory of the scan stays the same however many there are.
  // Without, each comes as the search meets it, in file order among the
  // rejected, ahead of the finds still being checked.
  bool rejectedAmongFinds = true;
  // Bytes asked for per read; any size gives the same finds.
  std::size_t readSize = CHECK_READ_SIZE;
  // Told of every piece read, and of a regular file's size.
  ProgressObserver* progress = nullptr;
};

struct ScanResult {
  unsigned finds = 0;
  unsigned images = 0;
  unsigned corrupt = 0;
  unsigned warnings = 0;
  std::uint64_t rejected = 0;
  // Of the rejected, the sound headers not checked for want of room.
  std::uint64_t unchecked = 0;
  Status error;  // the input could not be read
  // The spool of waiting rejected candidates failed; the scan stopped.
  Status spoolError;
  std::uint64_t bytes = 0;  // the input's length, read to its end
};

// Where a find's chain ends, for its carved file, its digest and its
// region alike: after its last image and the padding its remaining lengths
// count; for a chain that broke off, after the last of its bytes that the
// input holds, those of a header the input cuts short included.
std::uint64_t chainEndOf(const FoundChain& chain);

// Scans what `fd` delivers, from its current position as offset 0, to its
// end; reads only forward, so a pipe works.
ScanResult scanImages(int fd, ScanListener& listener,
                      const ScanOptions& options = {});

}  // namespace zorv
