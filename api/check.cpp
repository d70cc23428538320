// zorv_check and zorv_verify: the check command over an input of the C
// interface, with a report that makes the text and the JSON document in
// the same one read, and the results that hold them.
#include <memory>
#include <optional>
#include <string>

#include "api/handles.hpp"
#include "api/input_source.hpp"
#include "api/run.hpp"
#include "api/streams.hpp"
#include "checkimage/check_command.hpp"
#include "checkimage/signature_pass.hpp"
#include "report/make_report.hpp"

namespace zorv::api {
namespace {

// Hands all a check tells its report to both reports.
class CheckReportTee final : public CheckReport {
 public:
  // Both reports must outlive the tee, which keeps only references to them. Image and chain events
  // pass through tee_; the outcomes that only a check has go directly to first_ and then to
  // second_.
  CheckReportTee(CheckReport& first, CheckReport& second)
      : first_(first), second_(second), tee_(first, second) {}
  void image(const ImageSummary& summary,
             const std::vector<Finding>& findings) override {
    tee_.image(summary, findings);
  }
  void end(const ChainEnd& end) override { tee_.end(end); }
  void contents(unsigned image, const std::uint8_t* data,
                std::size_t size) override {
    tee_.contents(image, data, size);
  }
  void chainBytes(ChainPart part, const std::uint8_t* data,
                  std::size_t size) override {
    tee_.chainBytes(part, data, size);
  }
  void bytes(const std::uint8_t* data, std::size_t size) override {
    tee_.bytes(data, size);
  }
  void reclaim(const std::uint8_t* data) override { tee_.reclaim(data); }
  void signature(const SignatureOutcome& outcome) override {
    first_.signature(outcome);
    second_.signature(outcome);
  }
  void digests(const DigestOutcome& outcome) override {
    first_.digests(outcome);
    second_.digests(outcome);
  }
  void finish(const CheckResult& result) override {
    first_.finish(result);
    second_.finish(result);
  }

 private:
  CheckReport& first_;
  CheckReport& second_;
  ChainTee tee_;
};

// Keeps the signature's outcome, and prints nothing.
class SignatureOnly final : public CheckReport {
 public:
  void image(const ImageSummary& /*summary*/,
             const std::vector<Finding>& /*findings*/) override {}
  void signature(const SignatureOutcome& outcome) override {
    outcome_ = outcome;
  }
  void finish(const CheckResult& /*result*/) override {}
  const std::optional<SignatureOutcome>& outcome() const { return outcome_; }

 private:
  std::optional<SignatureOutcome> outcome_;
};

// The check command's request for `options` over `source`.
CheckRequest requestOf(const zorv_input& input, const InputSource& source,
                       const zorv_check_options* options,
                       ProgressObserver* progress) {
  // The request borrows: path and signaturePath point into input.name and options->signature, and
  // fd stays owned by source, so all three must outlive the check. Without options the rest keeps
  // its defaults. The caller still has to set report.
  CheckRequest request;
  request.path = input.name.c_str();
  request.fd = source.fd();
  request.progress = progress;
  if (options != nullptr) {
    request.keys = options->keys;
    if (options->signature) request.signaturePath = options->signature->c_str();
    request.digest = options->digest;
    request.expect = options->expect;
  }
  return request;
}

zorv_status check(const zorv_input& input, const zorv_check_options* options,
                  zorv_result** result, zorv_error** error) {
  CommandRun run(kCheckProgram);
  if (Status opened = run.open(input))
    return run.cannotOpen(input, *opened, error);
  MemoryText text;
  MemoryText json;
  if (!text.ok() || !json.ok()) throw std::bad_alloc();
  const auto textReport =
      makeCheckReport(ReportFormat::Text, text.stream(), input.name, false);
  const auto jsonReport =
      makeCheckReport(ReportFormat::Json, json.stream(), input.name, false);
  CheckReportTee both(*textReport, *jsonReport);
  const Progress progress = options != nullptr ? options->progress : Progress{};
  // Stops run.source() when the callback returns nonzero; with no callback it only counts. The
  // request holds its address, so it must live until checkImageFile returns.
  CallbackProgress told(progress, run.source());
  CheckRequest request = requestOf(input, run.source(), options, &told);
  request.report = &both;
  const Verdict verdict = checkImageFile(request, run.streams());
  // stopped() is asked as well as the verdict, because a callback can cancel at the last advance,
  // when no read is left to fail and the verdict need not be Trouble.
  if (verdict == Verdict::Trouble || run.source().stopped()) {
    return run.trouble(error);
  }
  // Held by a unique_ptr until both texts are in, so a throw here frees it and leaves *result NULL
  // as zorv_check set it.
  auto made = std::make_unique<zorv_result>();
  made->status = verdict == Verdict::Ok ? ZORV_OK : ZORV_CORRUPT;
  made->text = text.text();
  made->json = json.text();
  *result = made.release();
  // A corrupt image is a finished check, so its status comes with a result and no error.
  clear(error);
  return (*result)->status;
}

zorv_status verify(const zorv_input& image, const char* key,
                   const zorv_input* signature, zorv_error** error) {
  CommandRun run(kCheckProgram);
  if (Status opened = run.open(image))
    return run.cannotOpen(image, *opened, error);
  // Declared outside the if so that the opened signature lives until checkImageFile is done with
  // its path.
  std::optional<NamedInput> signatureFile;
  if (signature != nullptr) {
    signatureFile.emplace();
    if (Status opened = signatureFile->open(*signature)) {
      return run.cannotOpen(*signature, *opened, error);
    }
  }
  SignatureOnly report;
  CheckRequest request = requestOf(image, run.source(), nullptr, nullptr);
  request.keys.emplace_back(key);
  if (signatureFile) request.signaturePath = signatureFile->path().c_str();
  request.report = &report;
  // Of the verdict only Trouble counts here; otherwise the signature's outcome decides alone. A
  // run that reported no outcome has nothing to judge and is trouble too.
  if (checkImageFile(request, run.streams()) == Verdict::Trouble ||
      !report.outcome()) {
    return run.trouble(error);
  }
  // Unlike check(), which clears the error for ZORV_CORRUPT, this puts the reason in it, since
  // there is no result to hold it.
  if (!signatureHolds(*report.outcome())) {
    return fail(error, ZORV_CORRUPT, signatureFault(*report.outcome()));
  }
  clear(error);
  return ZORV_OK;
}

}  // namespace
}  // namespace zorv::api

using namespace zorv::api;

extern "C" {

zorv_status zorv_check(const zorv_input* input,
                       const zorv_check_options* options, zorv_result** result,
                       zorv_error** error) {
  // Cleared before the arguments are judged, so that a failed call leaves NULL and not an old
  // pointer.
  if (result != nullptr) *result = nullptr;
  if (input == nullptr || result == nullptr) {
    return usage(error, "zorv_check: no input or no place for the result");
  }
  return guarded(error, [&] { return check(*input, options, result, error); });
}

zorv_status zorv_verify(const zorv_input* image, const char* public_key_path,
                        const zorv_input* signature, zorv_error** error) {
  if (image == nullptr || !givenText(public_key_path)) {
    return usage(error, "zorv_verify: no image or no key");
  }
  return guarded(
      error, [&] { return verify(*image, public_key_path, signature, error); });
}

zorv_status zorv_result_status(const zorv_result* result) {
  return result == nullptr ? ZORV_E_USAGE : result->status;
}

namespace {

// The length leaves out the closing NUL. Absent text gives NULL and 0, while text that is present
// but empty gives a valid pointer and 0.
const char* textOf(const std::optional<std::string>& text, size_t* len) {
  if (len != nullptr) *len = text ? text->size() : 0;
  return text ? text->c_str() : nullptr;
}

}  // namespace

const char* zorv_result_json(const zorv_result* result, size_t* len) {
  // A named object, not a temporary: both arms of the choice below are then const lvalues of one
  // type, so textOf sees the result's own string and not a copy, and the pointer stays good until
  // zorv_result_free.
  static const std::optional<std::string> none;
  return textOf(result == nullptr ? none : result->json, len);
}

const char* zorv_result_text(const zorv_result* result, size_t* len) {
  static const std::optional<std::string> none;
  return textOf(result == nullptr ? none : result->text, len);
}

// Also ends the life of the pointers that zorv_result_json and zorv_result_text gave out. NULL is
// allowed.
void zorv_result_free(zorv_result* result) { delete result; }

}  // extern "C"
