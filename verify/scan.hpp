// The scan of a flash dump: every place where an image's header starts,
// each found chain verified as the check verifies a file, in one
// sequential pass over the input with memory that does not grow with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "io/io_error.hpp"
#include "verify/image_verify.hpp"
#include "verify/text_report.hpp"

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
  std::vector<Finding> chainFindings;  // the padding after the chain
  VerifyResult result;
};

// A HeaderID whose header checksum fails, or whose header the input cuts
// short: not an image.
struct RejectedCandidate {
  std::uint64_t offset = 0;
  std::string detail;  // "HeaderChecksum32: expected 0x..., found 0x..."
};

// Receives the finds in file order, each once its chain has been verified.
class ScanListener {
 public:
  virtual ~ScanListener() = default;
  virtual void found(const FoundChain& chain) = 0;
  // Only when the scan is asked to list them.
  virtual void rejected(const RejectedCandidate& /*candidate*/) {}
};

struct ScanOptions {
  bool listRejected = false;
  // Bytes asked for per read; any size gives the same finds.
  std::size_t readSize = VERIFY_READ_SIZE;
};

struct ScanResult {
  unsigned finds = 0;
  unsigned images = 0;
  unsigned corrupt = 0;
  unsigned warnings = 0;
  std::uint64_t rejected = 0;
  IoStatus error;  // the input could not be read
};

// Scans what `fd` delivers, from its current position as offset 0, to its
// end; reads only forward, so a pipe works.
ScanResult scanImages(int fd, ScanListener& listener,
                      const ScanOptions& options = {});

// Opens the input of a scan: standard input for "-"; the message on
// `io.err` when it cannot be opened.
bool openScanInput(const char* path, const CheckStreams& io, int& fd);

// Ok when at least one image was found and every found image is sound.
Verdict scanVerdict(const ScanResult& result);

// The scan of the file at `path` ("-" is standard input) as a text report:
// each find's line with its offset and verdict, its chain's image lines
// under it, then a summary line.
Verdict scanImageFile(const char* path, const ScanOptions& options,
                      const CheckStreams& io);

}  // namespace zorv
