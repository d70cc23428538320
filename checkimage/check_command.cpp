#include "checkimage/check_command.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "chain/check_stream.hpp"
#include "checkimage/contents_digests.hpp"
#include "checkimage/signature_pass.hpp"
#include "crypto/digest.hpp"
#include "io/descriptor.hpp"
#include "io/file_handle.hpp"
#include "report/make_report.hpp"

namespace zorv {
namespace {

// The read buffers of a check with --digest: the file's hash goes on
// while the next pieces are read and checked.
constexpr std::size_t kDigestReadBuffers = 4;

// Stands between the check and its report: passes every result on and,
// with --digest, hashes what is read. The whole file is hashed on a thread
// of its own, each piece where checkChain read it (CheckOptions::readBuffers
// must be kDigestReadBuffers), while this thread checks and hashes the
// contents.
class DigestingReport : public ChainListener {
 public:
  DigestingReport(ChainListener& report, bool digest)
      : report_(report), digest_(digest) {
    if (digest)
      fileHasher_.emplace(DigestAlgorithm::Sha256, kDigestReadBuffers);
  }

  void image(const ImageSummary& summary,
             const std::vector<Finding>& findings) override {
    if (digest_) contents_.image(summary);
    report_.image(summary, findings);
  }
  void end(const ChainEnd& end) override { report_.end(end); }
  void contents(unsigned image, const std::uint8_t* data,
                std::size_t size) override {
    if (digest_) contents_.contents(image, data, size);
    report_.contents(image, data, size);
  }
  void bytes(const std::uint8_t* data, std::size_t size) override {
    if (!fileHasher_) return;
    const std::uint64_t ticket = fileHasher_->update(data, size);
    tickets_.emplace_back(data, ticket);
  }
  void reclaim(const std::uint8_t* data) override {
    const auto at =
        std::find_if(tickets_.begin(), tickets_.end(),
                     [data](const auto& entry) { return entry.first == data; });
    if (at == tickets_.end()) return;
    fileHasher_->waitFor(at->second);
    tickets_.erase(at);
  }

  // The digests, once the whole file has been read.
  DigestOutcome digests() {
    DigestOutcome outcome;
    outcome.images = contents_.finish();
    if (fileHasher_) {
      const auto digest = fileHasher_->finish();
      outcome.file = digest ? hexOf(*digest) : "";
    }
    return outcome;
  }

 private:
  ChainListener& report_;
  bool digest_;
  std::optional<ThreadedHasher> fileHasher_;
  // The buffers the file's hasher may still read, with their tickets.
  std::vector<std::pair<const std::uint8_t*, std::uint64_t>> tickets_;
  ContentsDigests contents_;
};

}  // namespace

Verdict checkImageFile(const CheckRequest& request, const CheckStreams& io) {
  Result<Descriptor> opened = Descriptor();
  if (request.fd < 0) opened = openForReading(request.path);
  if (!opened) {
    return troubleLine(io, "cannot open", request.path, opened.error());
  }
  const int image = request.fd < 0 ? opened.value().get() : request.fd;
  std::optional<SignaturePass> signature;
  if (!request.keys.empty()) {
    if (const auto unreadable = signature.emplace().load(
            request.keys,
            signaturePathOf(request.path, request.signaturePath))) {
      return troubleLine(io, *unreadable);
    }
    signature->bound(regularFileSize(image));
  }
  const auto cannotCheck = [&] {
    return cannotCheckLine(io, request.path, *signature->refusal());
  };
  if (signature && signature->refusal()) return cannotCheck();
  std::unique_ptr<CheckReport> made;
  if (request.report == nullptr) {
    made = makeCheckReport(request.format, io.out, request.path, request.quiet);
  }
  CheckReport* const report = made ? made.get() : request.report;
  DigestingReport reported(*report, request.digest);
  // The misses of each image go to the report with its own findings.
  ExpectationPass expected(request.expect, &reported);
  ChainListener& listener =
      request.expect.any() ? static_cast<ChainListener&>(expected) : reported;
  std::optional<ChainTee> both;
  if (signature) both.emplace(listener, *signature);
  CheckOptions options;
  if (request.digest) options.readBuffers = kDigestReadBuffers;
  options.progress = request.progress;
  CheckResult result = checkChain(
      image, both ? static_cast<ChainListener&>(*both) : listener, options);
  if (result.error) {
    return troubleLine(io, "cannot read", request.path, *result.error);
  }
  if (result.noHeader) {
    // The document says it in its one finding, the text report nothing:
    // the one line on the error stream says it.
    report->finish(result);
    if (request.format != ReportFormat::Json) {
      return noImageHeaderLine(io, request.path);
    }
    return Verdict::Corrupt;
  }
  if (signature && signature->refusal()) return cannotCheck();
  result.corrupt += expected.madeCorrupt();
  if (request.digest) report->digests(reported.digests());
  bool signatureBad = false;
  if (signature) {
    const SignatureOutcome outcome = signature->finish();
    signatureBad = !signatureHolds(outcome);
    report->signature(outcome);
  }
  report->finish(result);
  return result.corrupt == 0 && !signatureBad ? Verdict::Ok : Verdict::Corrupt;
}

}  // namespace zorv
