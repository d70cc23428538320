// The JSON report of zorv-checkimage: one document with every image, its
// header fields, its findings and the summary, for programs to read, and
// one of the same shape for the finds of a scan. The schema is
// schema/zorv-checkimage-report.schema.json.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "report/report.hpp"

namespace zorv {

inline constexpr int JSON_SCHEMA_VERSION = 2;

// The document goes to `out` at finish(), with its final newline: exactly
// one document, and only for a check or scan that read its whole input.
// `fileName` is the name the document gives.
std::unique_ptr<CheckReport> makeJsonCheckReport(TextStream& out,
                                                 std::string_view fileName);
std::unique_ptr<ScanReport> makeJsonScanReport(TextStream& out,
                                               std::string_view fileName,
                                               bool listRejected);

// Appends the element of a scan document's "found" array for `find`, as
// the document holds it: its lines indented for its place in the array,
// without the comma or line end before it.
void appendFindJson(std::string& out, const Find& find);

// The JSON text of a string that may hold any bytes: the bytes themselves
// where they are UTF-8, U+FFFD for each that is not. Lossless only for
// valid UTF-8; the documents give the bytes in hexadecimal too.
std::string utf8Text(std::string_view bytes);

}  // namespace zorv
