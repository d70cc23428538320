/*
 * Runs one check or one scan over an input and turns the outcome into a Verdict. Both functions
 * open the input, build the report, let the engine feed it while reading, and then finish the
 * report with the result. An open or read failure returns through troubleLine() before the report
 * is finished, so Trouble stays apart from Corrupt.
 */
#include "checkimage/check.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "chain/check_stream.hpp"
#include "checkimage/chain_digests.hpp"
#include "checkimage/scan_layout.hpp"
#include "io/file_handle.hpp"

namespace zorv {

Verdict checkImageFile(const char* path, ReportFormat format, bool quiet,
                       const CheckStreams& io) {
  FileHandle image = FileHandle::open(path, "rb");
  if (!image) {
    // errno is copied at once, before another call can change it.
    const int error = errno;
    return troubleLine(io, "cannot open", path, std::strerror(error));
  }
  const auto report = makeCheckReport(format, io.out, path, quiet);
  const CheckResult result = checkChain(image.get(), *report);
  if (result.error) {
    return troubleLine(io, "cannot read", path, result.error->reason());
  }
  report->finish(result);
  return result.corrupt == 0 ? Verdict::Ok : Verdict::Corrupt;
}

Verdict scanImageFile(const char* path, const ScanOptions& options,
                      ReportFormat format, bool digest,
                      const CheckStreams& io) {
  int fd = STDIN_FILENO;
  if (std::strcmp(path, "-") != 0) {
    fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      const int error = errno;
      return troubleLine(io, "cannot open", path, std::strerror(error));
    }
  }
  const auto report =
      makeScanReport(format, io.out, path, options.listRejected);
  std::optional<ScanDigests> digests;
  if (digest) digests.emplace(*report);
  // The listeners are chained: the layout hands on to the digests when they exist, and those were
  // built on the report.
  ScanLayout layout(digests ? static_cast<ScanListener&>(*digests) : *report,
                    options.listRejected);
  const ScanResult result = scanImages(fd, layout, options);
  if (fd != STDIN_FILENO) ::close(fd);
  if (result.error) {
    return troubleLine(io, "cannot read", path, result.error->reason());
  }
  IoStatus spooled = result.spoolError;
  // A set status is a failure, so the report is finished only when the scan's own spooling worked.
  if (!spooled) spooled = report->finish(result, layout.regions(result));
  if (spooled) {
    return troubleLine(io, "cannot spool the rejected candidates of", path,
                       spooled->reason());
  }
  // A scan without finds is Corrupt too: 0 finds with 0 corrupt fails the first test.
  return result.finds > 0 && result.corrupt == 0 ? Verdict::Ok
                                                 : Verdict::Corrupt;
}

}  // namespace zorv
