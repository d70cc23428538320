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
#include "chain/outcomes.hpp"
#include "chain/regions.hpp"
#include "chain/scanner.hpp"
#include "io/text_stream.hpp"

namespace zorv {

enum class ReportFormat { Text, Json };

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
  virtual Status finish(const ScanResult& result,
                        const std::vector<Region>& regions) = 0;
};

}  // namespace zorv
