// The scan as a command: it opens its input once, runs the engine with the
// report chosen and the passes asked for, and says what it came to.
#pragma once

#include "chain/scanner.hpp"
#include "checkimage/check_streams.hpp"
#include "report/report.hpp"

namespace zorv {

struct ScanRequest {
  const char* path = nullptr;  // "-" is standard input
  ScanOptions options;
  ReportFormat format = ReportFormat::Text;
  bool digest = false;             // --digest: SHA-256 of each find
  const char* mapPath = nullptr;   // --map: the picture of the dump (SVG)
  const char* carveDir = nullptr;  // --carve: each find's chain as a file
  // The report to print, in place of the one `format` chooses.
  ScanReport* report = nullptr;
  // An open input read in place of opening `path`, which then only names
  // it; not closed. -1: none.
  int fd = -1;
};

// Scans the file and prints the report, then draws the map and keeps the
// carved chains as asked. Ok when at least one image was found and every
// found image is sound; Trouble when the input cannot be read or an output
// cannot be written (no map then, and no carved file).
Verdict scanImageFile(const ScanRequest& request, const CheckStreams& io);

}  // namespace zorv
