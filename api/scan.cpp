// zorv_scan: the scan command over an input of the C interface, its JSON
// document kept in memory or handed to the caller's output as it is
// written, and each find handed to the caller's callback as the report
// gets it, with its element of the document.
#include <memory>
#include <optional>
#include <string>

#include "api/handles.hpp"
#include "api/input_source.hpp"
#include "api/run.hpp"
#include "api/streams.hpp"
#include "checkimage/scan_command.hpp"
#include "report/json_report.hpp"
#include "report/make_report.hpp"

// What the callback sees of one find. It refers to the scan's own Find and is a local of
// FindTap::found(), so the caller must not keep the pointer after the callback returns.
struct zorv_find {
  const zorv::Find& find;
  std::string json;
};

namespace zorv::api {
namespace {

// Stands before the report of a scan: hands each find to the caller's
// callback too, and fails the end of a scan that was stopped, so that the
// command takes back what it made.
class FindTap final : public ScanReport {
 public:
  FindTap(ScanReport& report, zorv_find_fn onFind, void* user,
          InputSource& source)
      : report_(report), onFind_(onFind), user_(user), source_(source) {}

  bool rejectedAmongFinds() const override {
    return report_.rejectedAmongFinds();
  }
  // The report gets each find before the callback does. Once the source is stopped, further finds
  // still reach the report but no longer the callback.
  void found(const Find& find) override {
    report_.found(find);
    if (onFind_ == nullptr || source_.stopped()) return;
    zorv_find handed{find, {}};
    appendFindJson(handed.json, find);
    // A nonzero answer only marks the source as stopped; finish() and the check after the scan
    // turn that into a failure.
    if (onFind_(user_, &handed) != 0) source_.stop();
  }
  void rejected(const RejectedCandidate& candidate) override {
    report_.rejected(candidate);
  }
  Status finish(const ScanResult& result, RegionSpool& regions) override {
    // Returns before the inner report's finish(), so a cancelled scan's document is not completed.
    if (source_.stopped()) return Error::invalid("scan", "cancelled");
    return report_.finish(result, regions);
  }

 private:
  ScanReport& report_;
  zorv_find_fn onFind_;
  void* user_;
  InputSource& source_;
};

// Runs the command with its report going either to the caller's output or to memory, with FindTap
// in between. A result is made only when the scan ran to its end and the output closed without
// failure; a corrupt image still gives a result, with ZORV_CORRUPT.
zorv_status scan(const zorv_input& input, const zorv_scan_options* options,
                 zorv_find_fn onFind, void* user, zorv_result** result,
                 zorv_error** error) {
  const zorv_scan_options none;
  const zorv_scan_options& asked = options != nullptr ? *options : none;
  CommandRun run(kCheckProgram);
  if (Status opened = run.open(input)) {
    return run.cannotOpen(input, *opened, error);
  }
  MemoryText document;
  std::optional<OutputStream> output;
  // Opened before the scan starts, so an output that cannot be opened fails without any scanning.
  if (asked.json != nullptr) {
    output.emplace(*asked.json);
    if (output->file == nullptr) {
      return fail(error, ZORV_TROUBLE,
                  "cannot write the report: " + output->failure.reason(),
                  &output->failure);
    }
  }
  // With an output of the caller's, `document` stays empty and the result's json is left unset.
  TextStream& out = output ? *output->stream : document.stream();
  const auto report =
      makeScanReport(ReportFormat::Json, out, input.name, asked.listRejected);
  FindTap tap(*report, onFind, user, run.source());
  CallbackProgress told(asked.progress, run.source());
  // The request borrows pointers to the input's name, the options' paths, `told` and `tap`; all of
  // them must live until scanImageFile returns.
  ScanRequest request;
  request.path = input.name.c_str();
  request.fd = run.source().fd();
  request.options.listRejected = asked.listRejected;
  request.options.progress = &told;
  request.format = ReportFormat::Json;
  request.digest = asked.digest;
  if (asked.map) request.mapPath = asked.map->c_str();
  if (asked.carve) request.carveDir = asked.carve->c_str();
  request.report = &tap;
  const Verdict verdict = scanImageFile(request, run.streams(out));
  // A stopped source counts as trouble whatever the verdict. `out` is passed so that, if nothing
  // was printed, the error of the stream the report really went to is given.
  if (verdict == Verdict::Trouble || run.source().stopped()) {
    return run.trouble(error, out);
  }
  if (output) {
    // Buffered bytes may fail only when flushed or closed, so this comes before the result is
    // made.
    if (Status failed = output->close()) {
      return fail(error, ZORV_TROUBLE,
                  "cannot write the report: " + failed->reason(), &*failed);
    }
  }
  // Owned here until release(), so an exception while the text is copied does not leak it.
  auto made = std::make_unique<zorv_result>();
  made->status = verdict == Verdict::Ok ? ZORV_OK : ZORV_CORRUPT;
  if (!output) made->json = document.text();
  *result = made.release();
  clear(error);
  return (*result)->status;
}

}  // namespace
}  // namespace zorv::api

using namespace zorv::api;

extern "C" {

zorv_status zorv_scan(const zorv_input* input, const zorv_scan_options* options,
                      zorv_find_fn on_find, void* user, zorv_result** result,
                      zorv_error** error) {
  // Set before any check, so the caller finds null here after a failure, not an old pointer.
  if (result != nullptr) *result = nullptr;
  if (input == nullptr || result == nullptr) {
    return usage(error, "zorv_scan: no input or no place for the result");
  }
  return guarded(error, [&] {
    return scan(*input, options, on_find, user, result, error);
  });
}

// 0 for null is also the offset of a find at the input's very start.
unsigned long long zorv_find_offset(const zorv_find* find) {
  return find == nullptr ? 0 : find->find.chain.offset;
}

// Distance from the chain's start to the end of its images: offset 4096 and imagesEnd 10240 give
// 6144.
unsigned long long zorv_find_length(const zorv_find* find) {
  if (find == nullptr) return 0;
  return find->find.chain.imagesEnd - find->find.chain.offset;
}

unsigned zorv_find_image_count(const zorv_find* find) {
  if (find == nullptr) return 0;
  return static_cast<unsigned>(find->find.chain.images.size());
}

// One corrupt image in the chain is enough for ZORV_CORRUPT.
zorv_status zorv_find_status(const zorv_find* find) {
  if (find == nullptr) return ZORV_E_USAGE;
  return find->find.chain.result.corrupt == 0 ? ZORV_OK : ZORV_CORRUPT;
}

// The text belongs to the find and lasts as long as it does. `len` may be null; for a null find it
// is set to 0.
const char* zorv_find_json(const zorv_find* find, size_t* len) {
  if (len != nullptr) *len = find == nullptr ? 0 : find->json.size();
  return find == nullptr ? nullptr : find->json.c_str();
}

}  // extern "C"
