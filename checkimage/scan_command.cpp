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

// The picture of the dump into `out`, written once the scan is over and
// closed, but not kept: the run keeps it once nothing else can fail.
Status writeMap(const DumpMapBuilder& map, OutputFile& out, const char* path) {
  if (Status status = out.open(path)) return status;
  Status failed;
  map.draw([&](std::string_view piece) {
    if (!failed) failed = out.write(piece.data(), piece.size());
  });
  if (!failed) failed = out.close();
  if (failed) out.discard();
  return failed;
}

}  // namespace

Verdict scanImageFile(const ScanRequest& request, const CheckStreams& io) {
  const char* path = request.path;
  int fd = request.fd >= 0 ? request.fd : STDIN_FILENO;
  const bool opened = request.fd < 0 && std::strcmp(path, "-") != 0;
  if (opened) {
    fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      return troubleLine(io, "cannot open", path, Error::fromErrno("open"));
    }
  }
  const auto closeInput = [&] {
    if (opened) ::close(fd);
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
  std::unique_ptr<ScanReport> made;
  if (request.report == nullptr) {
    made = makeScanReport(request.format, io.out, path, listRejected);
  }
  ScanReport* const report = made ? made.get() : request.report;
  std::optional<ScanDigests> digests;
  if (request.digest) digests.emplace();
  std::optional<DumpMapBuilder> map;
  if (request.mapPath != nullptr) map.emplace();
  DumpLayout layout(map ? &*map : nullptr);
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
  // Whatever fails from here on, the run takes back what it made: the
  // carved files (and the directory it made for them) and the map.
  const auto takeBack = [&] {
    if (carver) carver->discard();
  };
  if (result.error) {
    takeBack();
    return troubleLine(io, "cannot read", path, *result.error);
  }
  if (Status status = layout.finish(result)) {
    takeBack();
    return troubleLine(io, "cannot spool the scan of", path, status->reason());
  }
  Status spooled = result.spoolError;
  if (!spooled) spooled = report->finish(result, layout.regions());
  if (spooled) {
    takeBack();
    return troubleLine(io, "cannot spool the scan of", path, spooled->reason());
  }
  OutputFile mapFile;
  if (map) {
    if (Status status = writeMap(*map, mapFile, request.mapPath)) {
      takeBack();
      return troubleLine(io, "cannot write", request.mapPath, status->reason());
    }
  }
  // A run that cannot tell what it found (standard output full or closed)
  // takes its files back; the program entry names the failed write.
  if (io.out.flush()) {
    takeBack();
    mapFile.discard();
    return Verdict::Trouble;
  }
  if (carver) {
    if (Status status = carver->keep()) {
      takeBack();
      mapFile.discard();
      return troubleLine(io, "cannot carve into", request.carveDir,
                         status->reason());
    }
  }
  if (map) mapFile.keep();
  return result.finds > 0 && result.corrupt == 0 ? Verdict::Ok
                                                 : Verdict::Corrupt;
}

}  // namespace zorv
