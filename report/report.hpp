// The reports of zorv-checkimage, chosen once per run: text (a line per
// image, its findings under it, a summary line) or JSON (one document, for
// programs; its schema is schema/zorv-checkimage-report.schema.json). The
// report of a check listens to it while it runs, that of a scan is handed
// each find whole; both are finished with the run's result. They only
// print.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chain/chain_check.hpp"
#include "chain/outcomes.hpp"
#include "chain/regions.hpp"
#include "chain/scanner.hpp"
#include "io/text_stream.hpp"

namespace zorv {

enum class ReportFormat { Text, Json };

// What is said of a file whose first bytes are no image header
// (CheckResult::noHeader), after its name: the one line of its check, and
// the detail of the JSON document's one finding.
inline constexpr const char* NO_IMAGE_HEADER =
    "no image header at offset 0 (for a flash dump, use --scan)";

// The report of the check of one file.
class CheckReport : public ChainListener {
 public:
  // Before finish(), when asked for.
  virtual void signature(const SignatureOutcome& /*outcome*/) {}
  virtual void digests(const DigestOutcome& /*outcome*/) {}
  // The check went through the whole file: the summary line, or the
  // document, which is written only now. For a file that holds no image
  // header (CheckResult::noHeader) only the document is written: its one
  // finding says so.
  virtual void finish(const CheckResult& result) = 0;
};

// The report of a scan: each find as it comes, whole, in file order, with
// the rejected candidates among them when they are listed.
class ScanReport {
 public:
  virtual ~ScanReport() = default;
  // Whether listed rejected candidates must come among the finds in file
  // order (they are printed between them), or may come as the search meets
  // them, ahead of finds whose chains are still being checked.
  virtual bool rejectedAmongFinds() const = 0;
  virtual void found(const Find& find) = 0;
  // Only when they are listed.
  virtual void rejected(const RejectedCandidate& candidate) = 0;
  // The summary, or the document. Fails when a spool the report kept
  // finds or rejected candidates in, or `regions`, failed: the document is
  // cut short then. `regions` describe the whole input, in order; they are
  // taken from it.
  virtual Status finish(const ScanResult& result, RegionSpool& regions) = 0;
};

}  // namespace zorv
