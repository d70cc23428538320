// Fuzzing of zorv-checkimage's verification walk over arbitrary file
// contents: it must end, count sensibly and never read out of bounds; its
// JSON report must parse back with every required member.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "fuzz/fuzz_support.hpp"
#include "verify/image_verify.hpp"
#include "verify/json_report.hpp"

namespace {

struct Counter : zorv::VerifyListener {
  unsigned images = 0;
  std::uint64_t bytes = 0;
  void image(const zorv::ImageSummary& summary,
             const std::vector<zorv::Finding>&) override {
    if (summary.number != ++images) std::abort();
  }
  void chainFinding(const zorv::Finding&) override {}
  void contents(unsigned, const std::uint8_t*, std::size_t size) override {
    bytes += size;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::FILE* image = zorv::fuzz::memoryFile(data, size, "rb");
  Counter counter;
  const zorv::VerifyResult result = zorv::verifyImageChain(image, counter);
  if (result.images != counter.images || result.corrupt > result.images) {
    std::abort();
  }
  // Every image takes at least its header's room, but the last one, which
  // may be missing altogether.
  if (counter.bytes > size ||
      (result.images > 1 && (result.images - 1) * 256 > size)) {
    std::abort();
  }
  std::fclose(image);

  // The JSON report of the same bytes: it parses back, holds the schema's
  // required members and agrees with the walk's counts.
  image = zorv::fuzz::memoryFile(data, size, "rb");
  zorv::VerifyResult again;
  const std::optional<std::string> document =
      zorv::jsonReportOf(image, "fuzz\xFF.rom", again);
  std::fclose(image);
  if (!document || document->back() != '\n') std::abort();
  const nlohmann::json json = nlohmann::json::parse(*document);
  for (const char* member : {"schema_version", "file", "file_bytes_hex",
                             "status", "images", "chain_findings", "summary"}) {
    if (!json.contains(member)) std::abort();
  }
  if (json["images"].size() != result.images ||
      json["summary"]["corrupt"] != result.corrupt ||
      json["summary"]["warnings"] != result.warnings ||
      (json["status"] == "ok") != (result.corrupt == 0)) {
    std::abort();
  }
  for (const auto& entry : json["images"]) {
    for (const char* member :
         {"number", "offset", "status", "header", "contents_checksum",
          "contents_present", "findings"}) {
      if (!entry.contains(member)) std::abort();
    }
    for (const auto& finding : entry["findings"]) {
      for (const char* member : {"severity", "check", "offset", "detail"}) {
        if (!finding.contains(member)) std::abort();
      }
    }
  }
  return 0;
}
