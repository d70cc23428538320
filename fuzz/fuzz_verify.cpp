// Fuzzing of zorv-checkimage's verification walk over arbitrary file
// contents: it must end, count sensibly and never read out of bounds; its
// JSON report must parse back with every required member.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "chain/check_stream.hpp"
#include "fuzz/fuzz_support.hpp"
#include "report/json_report.hpp"

namespace {

struct Counter : zorv::ChainListener {
  unsigned images = 0;
  std::uint64_t bytes = 0;
  void image(const zorv::ImageSummary& summary,
             const std::vector<zorv::Finding>&) override {
    if (summary.number != ++images) std::abort();
  }
  void contents(unsigned, const std::uint8_t*, std::size_t size) override {
    bytes += size;
  }
};

// What a walk says about each image, as text that compares whole.
struct Described : zorv::ChainListener {
  std::vector<std::string> images;
  void image(const zorv::ImageSummary& s,
             const std::vector<zorv::Finding>& findings) override {
    std::string text =
        std::to_string(s.number) + " " + std::to_string(s.offset) + " " +
        std::to_string(s.contentsFound) + " " +
        std::to_string(s.contentsChecksum) + (s.headerComplete ? " +" : " -");
    if (s.headerComplete) {
      text.append(reinterpret_cast<const char*>(s.header.data()), 256);
    }
    for (const zorv::Finding& f : findings) {
      text += "\n" + f.check + " " + std::to_string(f.offset) + " " + f.detail;
    }
    images.push_back(text);
  }
};

// Takes over `image`, a descriptor, and closes it.
std::vector<std::string> describe(int image,
                                  const zorv::CheckOptions& options) {
  Described described;
  zorv::checkChain(image, described, options);
  close(image);
  return described.images;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  int image = zorv::fuzz::memoryDescriptor(data, size);
  Counter counter;
  const zorv::CheckResult result = zorv::checkChain(image, counter);
  if (result.images != counter.images || result.corrupt > result.images) {
    std::abort();
  }
  // Every image takes at least its header's room, but the last one, which
  // may be missing altogether.
  if (counter.bytes > size ||
      (result.images > 1 &&
       static_cast<std::size_t>(result.images - 1) * 256 > size)) {
    std::abort();
  }
  close(image);

  // Checking from image N on, as extraction does, finds about image N what
  // the walk of every image finds: on an input that can be positioned (the
  // contents before it skipped) and on a pipe, which cannot.
  const unsigned n = size == 0 ? 1 : 1 + data[size - 1] % 4;
  zorv::CheckOptions upTo;
  upTo.lastImage = n;
  std::vector<std::string> expected;
  for (std::string& text :
       describe(zorv::fuzz::memoryDescriptor(data, size), upTo)) {
    if (text.rfind(std::to_string(n) + " ", 0) == 0) expected = {text};
  }
  zorv::CheckOptions only = upTo;
  only.firstImage = n;
  if (describe(zorv::fuzz::memoryDescriptor(data, size), only) != expected) {
    std::abort();
  }
  if (const int pipe = zorv::fuzz::pipeHolding(data, size); pipe >= 0) {
    if (describe(pipe, only) != expected) std::abort();
  }

  // The JSON report of the same bytes: it parses back, holds the schema's
  // required members and agrees with the walk's counts.
  image = zorv::fuzz::memoryDescriptor(data, size);
  char* text = nullptr;
  std::size_t length = 0;
  std::FILE* memory = open_memstream(&text, &length);
  if (memory == nullptr) std::abort();
  {
    zorv::TextStream out(memory);
    const auto report = zorv::makeJsonCheckReport(out, "fuzz\xFF.rom");
    const zorv::CheckResult again = zorv::checkChain(image, *report);
    if (again.error) std::abort();
    report->finish(again);
    if (out.flush()) std::abort();
  }
  close(image);
  (void)std::fclose(memory);
  const std::string document(text, length);
  std::free(text);
  if (document.empty() || document.back() != '\n') std::abort();
  const nlohmann::json json = nlohmann::json::parse(document);
  for (const char* member : {"schema_version", "file", "file_bytes_hex",
                             "status", "images", "chain_findings", "summary"}) {
    if (!json.contains(member)) std::abort();
  }
  if (json["images"].size() != result.images ||
      json["summary"]["corrupt"] != result.corrupt ||
      json["summary"]["warnings"] != result.warnings ||
      (json["status"] == "ok") != (result.corrupt == 0 && !result.noHeader) ||
      (result.noHeader && (result.images != 0 || counter.images != 0))) {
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
