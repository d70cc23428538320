// The check of an image file as a command: the check of its chain, its
// report, and what rides on the same one read when asked for: the check of
// a detached signature (--key) and the SHA-256 digests (--digest).
#pragma once

#include <string>
#include <vector>

#include "checkimage/check_streams.hpp"
#include "checkimage/expectation_pass.hpp"
#include "io/progress.hpp"
#include "report/report.hpp"

namespace zorv {

struct CheckRequest {
  const char* path = nullptr;
  ReportFormat format = ReportFormat::Text;
  bool quiet = false;
  // --key, each time given: check the signature too.
  std::vector<std::string> keys;
  const char* signaturePath = nullptr;   // --signature; else IMAGE.minisig
  bool digest = false;                   // --digest
  ProgressObserver* progress = nullptr;  // --progress, or a terminal
  Expectations expect;                   // --expect-*, --min-version
  // The report to print, in place of the one `format` and `quiet` choose.
  CheckReport* report = nullptr;
  // An open input read in place of opening `path`, which then only names
  // it (and its signature file); not closed. -1: none.
  int fd = -1;
};

// The check of the file, with the signature and the digests asked for,
// every image held to `expect`. Corrupt also when an image misses it, when
// the signature does not hold or its record of the chain differs from the
// chain; Trouble when the key or the signature file cannot
// be read (a signature file that does not exist is Corrupt).
Verdict checkImageFile(const CheckRequest& request, const CheckStreams& io);

}  // namespace zorv
