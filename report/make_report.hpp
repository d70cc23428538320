// The report of a run, chosen once from the format asked for: the text or
// the JSON printer.
#pragma once

#include <memory>
#include <string_view>

#include "io/text_stream.hpp"
#include "report/report.hpp"

namespace zorv {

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
