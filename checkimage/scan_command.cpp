#include "checkimage/scan_command.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "chain/check_stream.hpp"
#include "checkimage/carver.hpp"
#include "checkimage/dump_layout.hpp"
#include "checkimage/scan_digests.hpp"
#include "checkimage/scan_passes.hpp"
#include "io/file_handle.hpp"
#include "io/output_directory.hpp"
#include "io/output_file.hpp"
#include "report/dump_map.hpp"
#include "report/make_report.hpp"

namespace zorv {

namespace {

// The picture of the dump into `path`, written once the scan is over.
Status writeMap(const DumpMap& map, const char* path) {
  OutputFile out;
  if (Status status = out.open(path)) return status;
  Status failed;
  drawDumpMap(map, [&](std::string_view piece) {
    if (!failed) failed = out.write(piece.data(), piece.size());
  });
  if (!failed) failed = out.close();
  if (failed) {
    out.discard();
    return failed;
  }
  out.keep();
  return {};
}

}  // namespace

Verdict scanImageFile(const ScanRequest& request, const CheckStreams& io) {
  const char* path = request.path;
  int fd = STDIN_FILENO;
  if (std::strcmp(path, "-") != 0) {
    fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      const int error = errno;
      return troubleLine(io, "cannot open", path, std::strerror(error));
    }
  }
  const auto closeInput = [&] {
    if (fd != STDIN_FILENO) ::close(fd);
  };
  if (request.mapPath != nullptr && isSameFile(fd, request.mapPath)) {
    closeInput();
    return troubleLine(io, "cannot draw the map into", request.mapPath,
                       "it is the file scanned");
  }
  std::optional<Carver> carver;
  if (request.carveDir != nullptr) {
    carver.emplace();
    if (Status status = OutputDirectory::check(request.carveDir)) {
      closeInput();
      return troubleLine(io, "cannot carve into", request.carveDir,
                         status->reason());
    }
    if (Status status = carver->open(request.carveDir)) {
      closeInput();
      return troubleLine(io, "cannot carve into", request.carveDir,
                         status->reason());
    }
  }
  const bool listRejected = request.options.listRejected;
  const auto report =
      makeScanReport(request.format, io.out, path, listRejected);
  std::optional<ScanDigests> digests;
  if (request.digest) digests.emplace();
  DumpLayout layout;
  std::vector<ScanPass*> passes;
  if (digests) passes.push_back(&*digests);
  if (carver) passes.push_back(&*carver);
  passes.push_back(&layout);
  ScanPasses scan(*report, std::move(passes), listRejected);
  ScanOptions options = request.options;
  // The map shows rejected candidates whether they are listed or not; only
  // a report that prints them between the finds needs them in their turn.
  options.listRejected = listRejected || request.mapPath != nullptr;
  options.rejectedAmongFinds = listRejected && report->rejectedAmongFinds();
  const ScanResult result = scanImages(fd, scan, options);
  closeInput();
  if (result.error) {
    return troubleLine(io, "cannot read", path, result.error->reason());
  }
  std::vector<Region> regions = layout.regions(result);
  Status spooled = result.spoolError;
  if (!spooled) spooled = report->finish(result, regions);
  if (spooled) {
    return troubleLine(io, "cannot spool the rejected candidates of", path,
                       spooled->reason());
  }
  if (carver) {
    // A run that cannot tell what it carved (standard output full or
    // closed) takes the files back; the program entry names the failed
    // write.
    if (io.out.flush()) {
      carver->discard();
      return Verdict::Trouble;
    }
    if (Status status = carver->keep()) {
      carver->discard();
      return troubleLine(io, "cannot carve into", request.carveDir,
                         status->reason());
    }
  }
  if (request.mapPath != nullptr) {
    if (Status status =
            writeMap(layout.map(result, std::move(regions)), request.mapPath)) {
      return troubleLine(io, "cannot write", request.mapPath, status->reason());
    }
  }
  return result.finds > 0 && result.corrupt == 0 ? Verdict::Ok
                                                 : Verdict::Corrupt;
}

}  // namespace zorv
