// zorv-checkimage's command line parsed into a request: which command, its
// options and operands, or the usage error to report. The program entry in
// zorv-checkimage.cpp prints and runs what the request says.
#pragma once

#include <string>
#include <vector>

#include "chain/scanner.hpp"
#include "checkimage/expectation_pass.hpp"
#include "report/report.hpp"

namespace zorv {

struct CheckImageRequest {
  enum class Mode {
    Check,       // operands: IMAGE
    Scan,        // operands: FILE
    Extract,     // operands: IMAGE OUTPUT
    Unpack,      // operands: IMAGE
    Sign,        // operands: IMAGE
    Help,        // print the help text
    Version,     // print the version line
    UsageError,  // print `message` (when not empty) and the hint; status 2
  };
  Mode mode = Mode::Check;
  std::string message;  // UsageError: "missing image operand", ...
  ReportFormat format = ReportFormat::Text;
  bool quiet = false;
  bool force = false;
  ScanOptions scan;
  unsigned image = 0;     // Extract: N, 1 the first
  std::string directory;  // Unpack: DIR
  // --key PUBKEY, each time given: check the signature too, by the key
  // (a file, or a folder of .pub files) whose key id it names.
  std::vector<std::string> keys;
  std::string signature;  // --signature FILE: instead of IMAGE.minisig
  std::string secretKey;  // Sign: SECRETKEY
  std::string passphraseFile;
  bool digest = false;    // --digest
  std::string map;        // Scan: --map FILE.svg
  std::string carve;      // Scan: --carve DIR
  bool progress = false;  // --progress: the progress line on any stderr
  Expectations expect;    // --expect-product, --expect-type, --min-version
  std::vector<std::string> operands;
};

// Parses the whole command line (argv[0] included) with getopt_long, which
// reports unknown options and missing option arguments itself on standard
// error, under the name `program`; the request then says UsageError with
// no message of its own. --help and --version answer at once, as getopt
// meets them. A file that would be written beside the report on standard
// output and is standard output under any name (io/standard_output.hpp:
// the --map picture, the signature of --sign) is a usage error too.
CheckImageRequest parseCheckImageArguments(int argc, char** argv,
                                           const char* program);

// The help text, a format that takes the program name for each usage line.
const char* checkImageHelpFormat();

}  // namespace zorv
