// The reports of zorv-checkimage, chosen once per run: text (a line per
// image, its findings under it, a summary line) or JSON (one document, for
// programs; its schema is schema/zorv-checkimage-report.schema.json). A
// report listens to the check or the scan while it runs and is finished
// with its result; it only prints.
#pragma once

#include <memory>
#include <string_view>

#include "chain/chain_check.hpp"
#include "chain/scanner.hpp"
#include "io/text_stream.hpp"

namespace zorv {

enum class ReportFormat { Text, Json };

// The report of the check of one file.
class CheckReport : public ChainListener {
 public:
  // The check went through the whole file: the summary line, or the
  // document, which is written only now.
  virtual void finish(const CheckResult& result) = 0;
};

// The report of a scan.
class ScanReport : public ScanListener {
 public:
  virtual void finish(const ScanResult& result) = 0;
};

// `fileName` is the name the JSON document gives; `quiet` (text only)
// leaves out the image lines, the notes and the summary.
std::unique_ptr<CheckReport> makeCheckReport(ReportFormat format,
                                             TextStream& out,
                                             std::string_view fileName,
                                             bool quiet);

// `listRejected`: the JSON document has its list of rejected candidates.
std::unique_ptr<ScanReport> makeScanReport(ReportFormat format, TextStream& out,
                                           std::string_view fileName,
                                           bool listRejected);

}  // namespace zorv
