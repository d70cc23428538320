#include "report/json_report.hpp"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>
#include <utility>

#include "chain/regions.hpp"
#include "chain/rejected_spool.hpp"
#include "image/header_text.hpp"
#include "io/spool.hpp"
#include "report/rejection_text.hpp"

namespace zorv {
namespace {

using Json = nlohmann::ordered_json;

Json findingJson(const Finding& f) {
  Json json = {{"severity", severityName(f.severity)},
               {"check", f.check},
               {"offset", f.offset},
               {"detail", f.detail}};
  if (f.expected) json["expected"] = *f.expected;
  if (f.found) json["found"] = *f.found;
  return json;
}

// The SHA-256 digests of the images' contents.
Json imageDigestsJson(
    const std::vector<std::pair<unsigned, std::string>>& digests) {
  Json images = Json::array();
  for (const auto& [number, digest] : digests) {
    images.push_back({{"number", number}, {"contents_sha256", digest}});
  }
  return images;
}

Json headerJson(const ImageHeader& header) {
  const auto id = header.headerId();
  const ContentsVersion version = header.contentsVersion();
  Json json;
  json["HeaderID"] = hexBytes(id.data(), id.size());
  for (const U32FieldName& field : U32_FIELD_NAMES) {
    // ContentsVersion lies between ContentsMangleType and ContentsLength.
    if (field.field == U32Field::ContentsLength) {
      json["ContentsVersion"] = hexBytes(version.data(), version.size());
      json["version"] = versionText(version);
      json["product"] = productText(version);
    }
    json[field.name] = header.get(field.field);
  }
  return json;
}

// Collects the document while the check goes; writes it at the end.
class JsonCheckReport : public CheckReport {
 public:
  JsonCheckReport(TextStream& out, std::string_view file)
      : out_(out), file_(file) {}

  void image(const ImageSummary& image,
             const std::vector<Finding>& findings) override {
    images_.push_back(imageJson(image, findings));
  }

  static Json imageJson(const ImageSummary& image,
                        const std::vector<Finding>& findings) {
    Json json = {{"number", image.number},
                 {"offset", image.offset},
                 {"status", anyCorrupt(findings) ? "corrupt" : "ok"}};
    if (image.headerComplete) {
      json["header"] = headerJson(image.header);
      json["contents_checksum"] = image.contentsChecksum;
    } else {
      json["header"] = nullptr;
      json["contents_checksum"] = nullptr;
    }
    json["contents_present"] = image.contentsFound;
    json["findings"] = Json::array();
    for (const Finding& f : findings) {
      json["findings"].push_back(findingJson(f));
    }
    return json;
  }

  void end(const ChainEnd& end) override {
    if (end.finding) chainFindings_.push_back(findingJson(*end.finding));
  }

  void signature(const SignatureOutcome& outcome) override {
    Json json;
    // A record of another chain is a bad signature too; `detail` says how
    // it differs.
    json["status"] = outcome.good && outcome.mismatch.empty() ? "good" : "bad";
    json["key_id"] =
        outcome.keyId.empty() ? Json(nullptr) : Json(outcome.keyId);
    json["form"] = outcome.form.empty() ? Json(nullptr) : Json(outcome.form);
    json["trusted_comment"] =
        outcome.good ? Json(utf8Text(outcome.trustedComment)) : Json(nullptr);
    std::string detail = outcome.good ? outcome.mismatch : outcome.failure;
    json["detail"] = detail.empty() ? Json(nullptr) : Json(detail);
    if (outcome.good && outcome.covers) {
      json["covers"] = {{"bytes", outcome.covers->bytes},
                        {"after_bytes", outcome.covers->after},
                        {"after", outcome.covers->erased ? "0xFF" : "0x00"}};
    }
    signature_ = std::move(json);
  }

  void digests(const DigestOutcome& outcome) override {
    digests_ = {{"file_sha256", outcome.file},
                {"images", imageDigestsJson(outcome.images)}};
  }

  void finish(const CheckResult& result) override {
    out_.put(document(result));
  }

  std::string document(const CheckResult& result) {
    Json json;
    json["schema_version"] = JSON_SCHEMA_VERSION;
    json["file"] = utf8Text(file_);
    json["file_bytes_hex"] = hexBytes(file_);
    json["status"] = result.corrupt == 0 ? "ok" : "corrupt";
    json["images"] = std::move(images_);
    json["chain_findings"] = std::move(chainFindings_);
    json["summary"] = {{"images", result.images},
                       {"corrupt", result.corrupt},
                       {"warnings", result.warnings}};
    if (!digests_.is_null()) json["digests"] = std::move(digests_);
    if (!signature_.is_null()) json["signature"] = std::move(signature_);
    return json.dump(2) + "\n";
  }

 private:
  TextStream& out_;
  std::string_view file_;
  Json images_ = Json::array();
  Json chainFindings_ = Json::array();
  Json digests_;
  Json signature_;
};

// Collects the finds of a scan; writes the document at the end.
class JsonScanReport : public ScanReport {
 public:
  JsonScanReport(TextStream& out, std::string_view file, bool listRejected)
      : out_(out), file_(file), listRejected_(listRejected) {}

  bool rejectedAmongFinds() const override { return false; }
  void found(const Find& find) override {
    const FoundChain& chain = find.chain;
    Json json = {{"offset", chain.offset},
                 {"status", chain.result.corrupt == 0 ? "ok" : "corrupt"}};
    json["images"] = Json::array();
    for (const ScannedImage& image : chain.images) {
      json["images"].push_back(
          JsonCheckReport::imageJson(image.summary, image.findings));
    }
    json["chain_findings"] = Json::array();
    if (chain.end && chain.end->finding) {
      json["chain_findings"].push_back(findingJson(*chain.end->finding));
    }
    if (find.digests) {
      json["digests"] = {{"chain_sha256", find.digests->chain},
                         {"chain_length", find.digests->chainBytes},
                         {"images", imageDigestsJson(find.digests->images)}};
    }
    if (find.carved) json["carved"] = utf8Text(*find.carved);
    found_.push_back(std::move(json));
  }

  // Each waits in the spool until the document is written at the end: a
  // dump of nothing but HeaderIDs lists one every 8 bytes.
  void rejected(const RejectedCandidate& candidate) override {
    if (!spoolError_) spoolError_ = spool_.push(candidate);
  }

  Status finish(const ScanResult& result,
                const std::vector<Region>& regions) override {
    if (spoolError_) return spoolError_;
    Json json;
    json["schema_version"] = JSON_SCHEMA_VERSION;
    json["file"] = utf8Text(file_);
    json["file_bytes_hex"] = hexBytes(file_);
    json["status"] = result.finds == 0     ? "none"
                     : result.corrupt == 0 ? "ok"
                                           : "corrupt";
    json["found"] = std::move(found_);
    json["regions"] = Json::array();
    for (const Region& region : regions) {
      json["regions"].push_back({{"offset", region.offset},
                                 {"length", region.length},
                                 {"kind", regionKindName(region.kind)}});
    }
    if (listRejected_) json["rejected"] = Json::array();
    json["summary"] = {{"finds", result.finds},
                       {"images", result.images},
                       {"corrupt", result.corrupt},
                       {"warnings", result.warnings},
                       {"rejected_candidates", result.rejected}};
    const std::string text = json.dump(2) + "\n";
    const std::string empty = "\n  \"rejected\": [],\n";
    const std::size_t at = text.find(empty);
    if (!listRejected_ || spool_.waiting() == 0 || at == std::string::npos) {
      out_.put(text);
      return {};
    }
    // The array as dump(2) writes it, its candidates from the spool. A
    // spool that cannot be read back cuts the document short, and the run
    // fails.
    out_.put(text.substr(0, at) + "\n  \"rejected\": [");
    std::string piece;
    for (bool first = true; spool_.waiting() != 0; first = false) {
      RejectedCandidate candidate;
      if (Status status = spool_.pop(candidate)) return status;
      appendRejected(piece, candidate, first);
      if (piece.size() >= SPOOL_MEMORY_BYTES) {
        out_.put(piece);
        piece.clear();
      }
    }
    out_.put(piece);
    out_.put("\n  ]," + text.substr(at + empty.size() - 1));
    return {};
  }

 private:
  // The candidate's text in the document, as dump(2) writes it (the details
  // hold no character that JSON escapes), after a comma unless `first`.
  static void appendRejected(std::string& piece,
                             const RejectedCandidate& candidate, bool first) {
    static constexpr std::string_view kOffset = "    {\n      \"offset\": ";
    static constexpr std::string_view kDetail = ",\n      \"detail\": \"";
    static constexpr std::string_view kEnd = "\"\n    }";
    char text[2 + kOffset.size() + 20 + kDetail.size() + REJECTION_TEXT_MAX +
              kEnd.size()];
    char* at = text;
    if (!first) *at++ = ',';
    *at++ = '\n';
    at = std::copy(kOffset.begin(), kOffset.end(), at);
    at = std::to_chars(at, at + 20, candidate.offset).ptr;
    at = std::copy(kDetail.begin(), kDetail.end(), at);
    at += rejectionText(candidate, at);
    at = std::copy(kEnd.begin(), kEnd.end(), at);
    piece.append(text, static_cast<std::size_t>(at - text));
  }

  TextStream& out_;
  std::string_view file_;
  bool listRejected_;
  Json found_ = Json::array();
  RejectedSpool spool_;
  Status spoolError_;
};

}  // namespace

std::unique_ptr<CheckReport> makeJsonCheckReport(TextStream& out,
                                                 std::string_view fileName) {
  return std::make_unique<JsonCheckReport>(out, fileName);
}

std::unique_ptr<ScanReport> makeJsonScanReport(TextStream& out,
                                               std::string_view fileName,
                                               bool listRejected) {
  return std::make_unique<JsonScanReport>(out, fileName, listRejected);
}

std::string utf8Text(std::string_view bytes) {
  // The library checks the encoding as it writes the string; written with
  // replacement characters and read back, it is plain UTF-8.
  const std::string quoted =
      Json(std::string(bytes))
          .dump(-1, ' ', false, Json::error_handler_t::replace);
  return Json::parse(quoted).get<std::string>();
}

}  // namespace zorv
