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
#include "chain/regions.hpp"
#include "io/io_error.hpp"

namespace zorv {

// One image of a found chain, as the checks handed it on.
struct ScannedImage {
  ImageSummary summary;
  std::vector<Finding> findings;
};

// A find: a header start that no earlier chain reaches, and its chain.
struct FoundChain {
  std::uint64_t offset = 0;
  std::vector<ScannedImage> images;
  std::optional<ChainEnd> end;  // how it ended, unless it broke off
  CheckResult result;
};

// A HeaderID whose header checksum fails, or whose header the input cuts
// short: not an image.
struct RejectedCandidate {
  enum class Reason : std::uint8_t {
    HeaderChecksum,  // `expected` is the header's checksum, `found` held
    CutShort,        // the input ends inside the header
    NotChecked,      // sound, but SCAN_CHAINS_AT_ONCE chains were running
  };
  std::uint64_t offset = 0;
  Reason reason = Reason::HeaderChecksum;
  std::uint32_t expected = 0;
  std::uint32_t found = 0;
};

// The room rejectionText needs.
inline constexpr std::size_t REJECTION_TEXT_MAX = 64;

// Writes why the candidate was rejected to `out`, which has room for
// REJECTION_TEXT_MAX characters, and returns its length: "HeaderChecksum32:
// expected 0x..., found 0x...", "header: the input ends before the whole
// header" or "not checked: 16 chains are being checked at once". No
// character of it needs escaping in JSON.
std::size_t rejectionText(const RejectedCandidate& candidate, char* out);

// Receives the finds in file order, each once its chain has been verified,
// and the rejected candidates among them.
class ScanListener {
 public:
  virtual ~ScanListener() = default;
  virtual void found(const FoundChain& chain) = 0;
  // A find starts at `offset`, before its chain is checked: the listener
  // returned, if any, is handed all that the chain's check hands on as it
  // goes, until found() reports that chain. Finds are followed and found in
  // the same order.
  virtual ChainListener* follow(std::uint64_t /*offset*/) { return nullptr; }
  // Only when the scan is asked to list them.
  virtual void rejected(const RejectedCandidate& /*candidate*/) {}
};

// At most this many chains are checked at once. A header that starts a
// chain while as many are being checked (inside the contents of others, as
// a hostile dump holds them) is not checked: it counts, and is listed, as a
// rejected candidate, "not checked: 16 chains are being checked at once".
inline constexpr std::size_t SCAN_CHAINS_AT_ONCE = 16;

struct ScanOptions {
  // Rejected candidates that follow a find whose chain is still being
  // checked wait for it in a spool (io/spool.hpp): the memory of the scan
  // stays the same however many there are.
  bool listRejected = false;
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
  IoStatus error;  // the input could not be read
  // The spool of waiting rejected candidates failed; the scan stopped.
  IoStatus spoolError;
  std::uint64_t bytes = 0;  // the input's length, read to its end
  // Its runs of 0xFF and of 0x00 of at least FILL_RUN_MINIMUM bytes.
  std::vector<Region> fillRuns;
};

// Where a find's chain ends: after its last image and the padding its
// remaining lengths count; for a chain that broke off, after the last of
// its bytes that the input holds.
std::uint64_t chainEndOf(const FoundChain& chain);

// Scans what `fd` delivers, from its current position as offset 0, to its
// end; reads only forward, so a pipe works.
ScanResult scanImages(int fd, ScanListener& listener,
                      const ScanOptions& options = {});

}  // namespace zorv
