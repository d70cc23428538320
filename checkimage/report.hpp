// The reports of zorv-checkimage, chosen once per run: text (a line per
// image, its findings under it, a summary line) or JSON (one document, for
// programs; its schema is schema/zorv-checkimage-report.schema.json). A
// report listens to the check or the scan while it runs and is finished
// with its result; it only prints.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chain/chain_check.hpp"
#include "chain/regions.hpp"
#include "chain/scanner.hpp"
#include "io/text_stream.hpp"

namespace zorv {

enum class ReportFormat { Text, Json };

// What the check of a detached signature (--key) came to.
struct SignatureOutcome {
  bool good = false;  // the signature and its trusted comment hold
  std::string keyId;  // "0x5477CCA8A3342FC4"; empty when never read
  std::string form;   // "prehashed" or "legacy"; empty when never read
  // Shown only when `good`.
  std::string trustedComment;
  // Why it is not good: "signature does not match the image", ...
  std::string failure;
  // The trusted comment holds a record of the chain (see chainRecord)
  // that differs from what the check found; `mismatch` says how.
  std::string mismatch;
};

// SHA-256 of the whole file and of each image's contents (--digest), in
// lower-case hexadecimal.
struct DigestOutcome {
  std::string file;
  std::vector<std::pair<unsigned, std::string>> images;  // number, digest
};

// SHA-256 of a chain found by the scan (--scan --digest), from its first
// header to its end as the check finds it: the end of its last image, and
// the padding after it that its remaining lengths count; where the chain
// breaks off, the end of the input. And of each image's contents.
struct FindDigests {
  std::string chain;
  std::uint64_t chainBytes = 0;
  std::vector<std::pair<unsigned, std::string>> images;  // number, digest
};

// The report of the check of one file.
class CheckReport : public ChainListener {
 public:
  // Before finish(), when asked for.
  virtual void signature(const SignatureOutcome& /*outcome*/) {}
  virtual void digests(const DigestOutcome& /*outcome*/) {}
  // The check went through the whole file: the summary line, or the
  // document, which is written only now.
  virtual void finish(const CheckResult& result) = 0;
};

// The report of a scan.
class ScanReport : public ScanListener {
 public:
  // With --carve, just before found() reports that find: the file its
  // chain went into.
  virtual void carved(const std::string& /*path*/) {}
  // With --digest, just before found() reports that find.
  virtual void digests(const FindDigests& /*digests*/) {}
  // The summary, or the document. Fails, writing nothing, when the spool
  // the report kept the rejected candidates in failed.
  // `regions` describe the whole input, in order.
  virtual IoStatus finish(const ScanResult& result,
                          const std::vector<Region>& regions) = 0;
};

// `fileName` is the name the JSON document gives; `quiet` (text only)
// leaves out the image lines, the notes and the summary.
std::unique_ptr<CheckReport> makeCheckReport(ReportFormat format,
                                             TextStream& out,
                                             std::string_view fileName,
                                             bool quiet);

// `listRejected`: the JSON document has its list of rejected candidates.
std::unique_ptr<ScanReport> makeScanReport(ReportFormat format, TextStream& out,
                                           std::string_view fileName,
                                           bool listRejected);

}  // namespace zorv
