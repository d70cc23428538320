/*
 * Picks the JSON or the text printer for a check or a scan, and gives the caller ownership of it.
 */
#include "report/make_report.hpp"

#include "report/json_report.hpp"
#include "report/text_report.hpp"

namespace zorv {

std::unique_ptr<CheckReport> makeCheckReport(ReportFormat format,
                                             TextStream& out,
                                             std::string_view fileName,
                                             bool quiet) {
  if (format == ReportFormat::Json) return makeJsonCheckReport(out, fileName);
  return makeTextCheckReport(out, quiet);
}

std::unique_ptr<ScanReport> makeScanReport(ReportFormat format, TextStream& out,
                                           std::string_view fileName,
                                           bool listRejected) {
  if (format == ReportFormat::Json) {
    return makeJsonScanReport(out, fileName, listRejected);
  }
  // `listRejected` goes no further here: the text report prints every candidate it is handed, so
  // the caller must hold back unwanted ones.
  return makeTextScanReport(out);
}

}  // namespace zorv
