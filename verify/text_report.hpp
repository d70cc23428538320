// The text report of zorv-checkimage: one line per image, its findings
// indented under it, then a summary line.
#pragma once

#include <string>
#include <vector>

#include "io/text_stream.hpp"
#include "verify/image_verify.hpp"

namespace zorv {

// What a check or an extraction came to; the program turns it into its exit
// status.
enum class Verdict {
  Ok,       // every image checked is sound (warnings allowed)
  Corrupt,  // an image is corrupt
  Trouble,  // a file could not be opened, read or written
};

// The streams and the program name that messages begin with.
struct CheckStreams {
  TextStream& out;
  TextStream& err;
  const char* program;
};

// "<program>: <what> '<path>': <reason>" on the error stream, the line of
// a run that ends in trouble; returns Verdict::Trouble.
Verdict troubleLine(const CheckStreams& io, const char* what, const char* path,
                    const std::string& reason);

// "  corrupt: image 2, offset 0x113: HeaderChecksum32: expected ..., found
// ...\n"
std::string findingLine(const Finding& finding);

// An image's line and the lines of its findings, as the report prints them;
// `quiet` leaves out the image's line and the notes.
std::string imageReportLines(const ImageSummary& image,
                             const std::vector<Finding>& findings, bool quiet);

// Prints each image's line and findings as the walk hands them on.
class TextReport : public VerifyListener {
 public:
  TextReport(TextStream& out, bool quiet) : out_(out), quiet_(quiet) {}

  void image(const ImageSummary& image,
             const std::vector<Finding>& findings) override;
  void chainFinding(const Finding& finding) override;

 private:
  void print(const Finding& finding);

  TextStream& out_;
  bool quiet_;
};

// Checks the image or chain in the file at `path` and prints the report.
Verdict checkImageFile(const char* path, bool quiet, const CheckStreams& io);

}  // namespace zorv
