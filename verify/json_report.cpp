/*
 * Turns the results of a chain check or a dump scan into one JSON document. Listener objects
 * gather each image, chain and finding as JSON while the walk runs; their document() then adds
 * file name, status and totals and serialises the whole. Both reports build their image entries
 * with the same function, so an image looks alike in either. The entry points put the document out
 * only after a walk without a stream error, so a failed read yields no partial JSON.
 */
#include "verify/json_report.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "io/file_handle.hpp"
#include "verify/scan.hpp"

namespace zorv {
namespace {

using Json = nlohmann::ordered_json;

// Note shares the final return, so every path returns a name; a value outside the enumerators
// would read "note" too.
const char* severityName(Severity severity) {
  switch (severity) {
    case Severity::Corrupt:
      return "corrupt";
    case Severity::Warning:
      return "warning";
    case Severity::Note:
      break;
  }
  return "note";
}

Json findingJson(const Finding& f) {
  Json json = {{"severity", severityName(f.severity)},
               {"check", f.check},
               {"offset", f.offset},
               {"detail", f.detail}};
  // The two keys are left out, not null, when the check compared no numbers: a header cut short
  // carries expected 256 and the bytes found, a missing one carries neither.
  if (f.expected) json["expected"] = *f.expected;
  if (f.found) json["found"] = *f.found;
  return json;
}

// The ordered JSON type keeps keys in the order of insertion, so the order of the assignments here
// is the order in the output.
Json headerJson(const ImageHeader& header) {
  const auto id = header.headerId();
  const ContentsVersion version = header.contentsVersion();
  Json json;
  // The size is passed explicitly because the ID is binary: a correct one ends in a zero byte and
  // gives 54415649522D3100.
  json["HeaderID"] =
      hexOfBytes({reinterpret_cast<const char*>(id.data()), id.size()});
  for (const U32FieldName& field : U32_FIELD_NAMES) {
    // ContentsVersion lies between ContentsMangleType and ContentsLength.
    if (field.field == U32Field::ContentsLength) {
      json["ContentsVersion"] = hexOfBytes(
          {reinterpret_cast<const char*>(version.data()), version.size()});
      json["version"] = versionText(version);
      json["product"] = productText(version);
    }
    json[field.name] = header.get(field.field);
  }
  return json;
}

// Collects the document while the walk goes.
class JsonReport : public VerifyListener {
 public:
  void image(const ImageSummary& image,
             const std::vector<Finding>& findings) override {
    images_.push_back(imageJson(image, findings));
  }

  // Static, so that ScanJson can build the same entry without a JsonReport. Warnings alone leave
  // the status "ok".
  static Json imageJson(const ImageSummary& image,
                        const std::vector<Finding>& findings) {
    Json json = {{"number", image.number},
                 {"offset", image.offset},
                 {"status", anyCorrupt(findings) ? "corrupt" : "ok"}};
    if (image.headerComplete) {
      json["header"] = headerJson(image.header);
      json["contents_checksum"] = image.contentsChecksum;
    } else {
      // Null keeps the keys present while telling "never computed" apart from a checksum that came
      // out as 0.
      json["header"] = nullptr;
      json["contents_checksum"] = nullptr;
    }
    json["contents_present"] = image.contentsFound;
    // Set to an array first, so that an image without findings shows [] and not null.
    json["findings"] = Json::array();
    for (const Finding& f : findings) {
      json["findings"].push_back(findingJson(f));
    }
    return json;
  }

  void chainFinding(const Finding& finding) override {
    chainFindings_.push_back(findingJson(finding));
  }

  // Moves the collected arrays out, so it is to be called once, after the walk has ended.
  std::string document(std::string_view file, const VerifyResult& result) {
    Json json;
    json["schema_version"] = JSON_SCHEMA_VERSION;
    json["file"] = utf8Text(file);
    // The exact bytes of the name, since utf8Text may have replaced some of them in "file".
    json["file_bytes_hex"] = hexOfBytes(file);
    json["status"] = result.corrupt == 0 ? "ok" : "corrupt";
    json["images"] = std::move(images_);
    json["chain_findings"] = std::move(chainFindings_);
    json["summary"] = {{"images", result.images},
                       {"corrupt", result.corrupt},
                       {"warnings", result.warnings}};
    return json.dump(2) + "\n";
  }

 private:
  Json images_ = Json::array();
  Json chainFindings_ = Json::array();
};

// Collects the finds of a scan.
class ScanJson : public ScanListener {
 public:
  void found(const FoundChain& chain) override {
    Json json = {{"offset", chain.offset},
                 {"status", chain.result.corrupt == 0 ? "ok" : "corrupt"}};
    json["images"] = Json::array();
    for (const ScannedImage& image : chain.images) {
      json["images"].push_back(
          JsonReport::imageJson(image.summary, image.findings));
    }
    json["chain_findings"] = Json::array();
    for (const Finding& f : chain.chainFindings) {
      json["chain_findings"].push_back(findingJson(f));
    }
    found_.push_back(std::move(json));
  }

  void rejected(const RejectedCandidate& candidate) override {
    rejected_.push_back(
        {{"offset", candidate.offset}, {"detail", candidate.detail}});
  }

  std::string document(std::string_view file, const ScanResult& result,
                       bool listRejected) {
    Json json;
    json["schema_version"] = JSON_SCHEMA_VERSION;
    json["file"] = utf8Text(file);
    json["file_bytes_hex"] = hexOfBytes(file);
    // A scan without finds is "none", whatever the other counts; with 2 finds, a single corrupt
    // image makes it "corrupt".
    json["status"] = result.finds == 0     ? "none"
                     : result.corrupt == 0 ? "ok"
                                           : "corrupt";
    json["found"] = std::move(found_);
    // Without the option the key is absent, but the summary still gives the number of rejected
    // candidates.
    if (listRejected) json["rejected"] = std::move(rejected_);
    json["summary"] = {{"finds", result.finds},
                       {"images", result.images},
                       {"corrupt", result.corrupt},
                       {"warnings", result.warnings},
                       {"rejected_candidates", result.rejected}};
    return json.dump(2) + "\n";
  }

 private:
  Json found_ = Json::array();
  Json rejected_ = Json::array();
};

}  // namespace

Verdict scanImageFileJson(const char* path, const ScanOptions& options,
                          const CheckStreams& io) {
  int fd = -1;
  if (!openScanInput(path, io, fd)) return Verdict::Trouble;
  ScanJson report;
  const ScanResult result = scanImages(fd, report, options);
  // Closed before the error is looked at, so both exits below have released it; standard input is
  // left open.
  if (fd != STDIN_FILENO) ::close(fd);
  if (result.error) {
    return troubleLine(io, "cannot read", path, result.error->reason());
  }
  io.out.put(report.document(path, result, options.listRejected));
  return scanVerdict(result);
}

// Returns nullopt only when result.error is set; `result` is filled in either case, and callers
// take the reason or the verdict from it.
std::optional<std::string> jsonReportOf(std::FILE* image,
                                        std::string_view fileName,
                                        VerifyResult& result) {
  JsonReport report;
  result = verifyImageChain(image, report);
  if (result.error) return std::nullopt;
  return report.document(fileName, result);
}

// Needed because document() serialises with the library's default handler, which throws on invalid
// UTF-8. Valid text comes back unchanged; a stray byte 0xFF becomes U+FFFD.
std::string utf8Text(std::string_view bytes) {
  // The library checks the encoding as it writes the string; written with
  // replacement characters and read back, it is plain UTF-8.
  const std::string quoted =
      Json(std::string(bytes))
          .dump(-1, ' ', false, Json::error_handler_t::replace);
  return Json::parse(quoted).get<std::string>();
}

std::string hexOfBytes(std::string_view bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(2 * bytes.size());
  for (const char c : bytes) {
    // Plain char may be signed: without the cast, 0xFF could shift to a negative index. Byte 0x4A
    // gives digits[4] and digits[10], "4A".
    const auto b = static_cast<unsigned char>(c);
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

Verdict checkImageFileJson(const char* path, const CheckStreams& io) {
  FileHandle image = FileHandle::open(path, "rb");
  if (!image) {
    // Copied at once, before a later call can overwrite errno.
    const int error = errno;
    return troubleLine(io, "cannot open", path, std::strerror(error));
  }
  VerifyResult result;
  const std::optional<std::string> document =
      jsonReportOf(image.get(), path, result);
  if (!document) {
    return troubleLine(io, "cannot read", path, result.error->reason());
  }
  io.out.put(*document);
  return result.corrupt == 0 ? Verdict::Ok : Verdict::Corrupt;
}

}  // namespace zorv
