// The text report of zorv-checkimage: one line per image, its findings
// indented under it, then a summary line; for a scan, each find's line
// with its chain's lines under it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "report/report.hpp"

namespace zorv {

// "  corrupt: image 2, offset 0x113: HeaderChecksum32: expected ..., found
// ...\n": the finding's line under the label given, or under its severity
// ("corrupt", "warning", "note").
std::string findingLine(const Finding& finding, const char* label = nullptr);

// An image's line and the lines of its findings, as the report prints them;
// `quiet` leaves out the image's line and the notes.
std::string imageReportLines(const ImageSummary& image,
                             const std::vector<Finding>& findings, bool quiet);

std::unique_ptr<CheckReport> makeTextCheckReport(TextStream& out, bool quiet);
std::unique_ptr<ScanReport> makeTextScanReport(TextStream& out);

}  // namespace zorv
