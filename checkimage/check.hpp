// The check and the scan as commands: each opens its input once, runs the
// engine with the report chosen, and says what it came to.
#pragma once

#include "chain/scanner.hpp"
#include "checkimage/check_streams.hpp"
#include "checkimage/report.hpp"

namespace zorv {

// Checks the image or chain in the file at `path` and prints the report in
// `format` on `io.out` (`quiet`: text with problems only). Ok when every
// image is sound.
Verdict checkImageFile(const char* path, ReportFormat format, bool quiet,
                       const CheckStreams& io);

// Scans the file at `path` ("-" is standard input) and prints the report in
// `format`, with the SHA-256 digests of each find when `digest`. Ok when at
// least one image was found and every found image is sound.
Verdict scanImageFile(const char* path, const ScanOptions& options,
                      ReportFormat format, bool digest, const CheckStreams& io);

}  // namespace zorv
