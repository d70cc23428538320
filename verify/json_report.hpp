// The JSON report of zorv-checkimage: one document with every image, its
// header fields, its findings and the summary, for programs to read.
// Its schema is schema/zorv-checkimage-report.schema.json.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "verify/scan.hpp"
#include "verify/text_report.hpp"

namespace zorv {

inline constexpr int JSON_SCHEMA_VERSION = 1;

// Checks the image or chain in the file at `path` and writes the JSON
// document to `io.out`: exactly one document, ending in a newline, and only
// when the whole file could be read. Anything else goes to `io.err`.
Verdict checkImageFileJson(const char* path, const CheckStreams& io);

// Scans the file at `path` ("-" is standard input) and writes the JSON
// document of the scan to `io.out`, on the same terms as the check's.
Verdict scanImageFileJson(const char* path, const ScanOptions& options,
                          const CheckStreams& io);

// Walks the chain in `image` and returns the JSON document of the check
// (with its final newline); `fileName` is the name the document gives.
// Empty when the stream could not be read: `result.error` then says why.
std::optional<std::string> jsonReportOf(std::FILE* image,
                                        std::string_view fileName,
                                        VerifyResult& result);

// The JSON text of a string that may hold any bytes: the bytes themselves
// where they are UTF-8, U+FFFD for each that is not. Lossless only for
// valid UTF-8; see hexOfBytes for the rest.
std::string utf8Text(std::string_view bytes);
// Upper-case hexadecimal of every byte.
std::string hexOfBytes(std::string_view bytes);

}  // namespace zorv
