#include "report/json_report.hpp"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>
#include <utility>

#include "chain/regions.hpp"
#include "chain/rejected_spool.hpp"
#include "image/header_text.hpp"
#include "io/spool.hpp"
#include "report/json_writer.hpp"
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

// A finding as findingJson has it.
void writeFinding(JsonWriter& json, const Finding& f) {
  json.beginObject();
  json.key("severity").string(severityName(f.severity));
  json.key("check").string(f.check);
  json.key("offset").number(f.offset);
  json.key("detail").string(f.detail);
  if (f.expected) json.key("expected").number(*f.expected);
  if (f.found) json.key("found").number(*f.found);
  json.endObject();
}

// An image as JsonCheckReport::imageJson has it.
void writeImage(JsonWriter& json, const ImageSummary& image,
                const std::vector<Finding>& findings) {
  json.beginObject();
  json.key("number").number(image.number);
  json.key("offset").number(image.offset);
  json.key("status").string(anyCorrupt(findings) ? "corrupt" : "ok");
  if (image.headerComplete) {
    const ImageHeader& header = image.header;
    const auto id = header.headerId();
    const ContentsVersion version = header.contentsVersion();
    json.key("header").beginObject();
    json.key("HeaderID").string(hexBytes(id.data(), id.size()));
    for (const U32FieldName& field : U32_FIELD_NAMES) {
      if (field.field == U32Field::ContentsLength) {
        json.key("ContentsVersion")
            .string(hexBytes(version.data(), version.size()));
        json.key("version").string(versionText(version));
        json.key("product").string(productText(version));
      }
      json.key(field.name).number(header.get(field.field));
    }
    json.endObject();
    json.key("contents_checksum").number(image.contentsChecksum);
  } else {
    json.key("header").null();
    json.key("contents_checksum").null();
  }
  json.key("contents_present").number(image.contentsFound);
  json.key("findings").beginArray();
  for (const Finding& f : findings) writeFinding(json, f);
  json.endArray();
  json.endObject();
}

}  // namespace

// As dump(2) writes the element of "found" (the check's document holds
// each image alike).
void appendFindJson(std::string& out, const Find& find) {
  const FoundChain& chain = find.chain;
  JsonWriter json(out, 2);
  json.beginObject();
  json.key("offset").number(chain.offset);
  json.key("status").string(chain.result.corrupt == 0 ? "ok" : "corrupt");
  json.key("images").beginArray();
  for (const ScannedImage& image : chain.images) {
    writeImage(json, image.summary, image.findings);
  }
  json.endArray();
  json.key("chain_findings").beginArray();
  if (chain.end && chain.end->finding) {
    writeFinding(json, *chain.end->finding);
  }
  json.endArray();
  if (find.digests) {
    json.key("digests").beginObject();
    json.key("chain_sha256").string(find.digests->chain);
    json.key("chain_length").number(find.digests->chainBytes);
    json.key("images").beginArray();
    for (const auto& [number, digest] : find.digests->images) {
      json.beginObject();
      json.key("number").number(number);
      json.key("contents_sha256").string(digest);
      json.endObject();
    }
    json.endArray();
    json.endObject();
  }
  if (find.carved) json.key("carved").string(utf8Text(*find.carved));
  json.endObject();
}

namespace {

// Writes the finds of a scan into the document as they come, where it waits
// in a spool (io/spool.hpp) until the run is over: the document's status,
// ahead of them, is known only then. The regions and the rejected
// candidates follow from their own spools, so that the memory stays the same
// however many there are. The document is byte for byte what dump(2) writes
// of it whole.
class JsonScanReport : public ScanReport {
 public:
  JsonScanReport(TextStream& out, std::string_view file, bool listRejected)
      : out_(out), file_(file), listRejected_(listRejected) {}

  bool rejectedAmongFinds() const override { return false; }
  void found(const Find& find) override {
    piece_.assign(found_ == 0 ? "\n    " : ",\n    ");
    ++found_;
    appendFindJson(piece_, find);
    if (!spoolError_) {
      spoolError_ = finds_.append(piece_.data(), piece_.size());
    }
  }

  // Each waits in the spool until the document is written at the end: a
  // dump of nothing but HeaderIDs lists one every 8 bytes.
  void rejected(const RejectedCandidate& candidate) override {
    if (!spoolError_) spoolError_ = spool_.push(candidate);
  }

  Status finish(const ScanResult& result, RegionSpool& regions) override {
    if (spoolError_) return spoolError_;
    Json head;
    head["schema_version"] = JSON_SCHEMA_VERSION;
    head["file"] = utf8Text(file_);
    head["file_bytes_hex"] = hexBytes(file_);
    head["status"] = result.finds == 0     ? "none"
                     : result.corrupt == 0 ? "ok"
                                           : "corrupt";
    std::string text = head.dump(2);
    text.resize(text.size() - 2);  // the closing "\n}"
    text += ",\n  \"found\": [";
    out_.put(text);
    // A spool that cannot be read back cuts the document short, and the
    // run fails.
    if (Status status = putSpooled(finds_, found_ != 0)) return status;
    out_.put(",\n  \"regions\": [");
    std::string piece;
    const bool anyRegion = regions.waiting() != 0;
    for (bool first = true; regions.waiting() != 0; first = false) {
      Region region;
      if (Status status = regions.pop(region)) return status;
      appendRegion(piece, region, first);
      putWhenFull(piece);
    }
    closeArray(piece, !anyRegion);
    if (listRejected_) {
      piece += ",\n  \"rejected\": [";
      const bool any = spool_.waiting() != 0;
      for (bool first = true; spool_.waiting() != 0; first = false) {
        RejectedCandidate candidate;
        if (Status status = spool_.pop(candidate)) return status;
        appendRejected(piece, candidate, first);
        putWhenFull(piece);
      }
      closeArray(piece, !any);
    }
    const Json summary = {{"finds", result.finds},
                          {"images", result.images},
                          {"corrupt", result.corrupt},
                          {"warnings", result.warnings},
                          {"rejected_candidates", result.rejected}};
    piece += ",\n  \"summary\": ";
    for (const char c : summary.dump(2)) {
      piece += c;
      if (c == '\n') piece += "  ";
    }
    piece += "\n}\n";
    out_.put(piece);
    return {};
  }

 private:
  void putWhenFull(std::string& piece) {
    if (piece.size() >= SPOOL_MEMORY_BYTES) {
      out_.put(piece);
      piece.clear();
    }
  }
  // "]" right after "[" for an empty array, else on a line of its own.
  static void closeArray(std::string& piece, bool empty) {
    piece += empty ? "]" : "\n  ]";
  }
  // The spooled text of an array's elements, then its end.
  Status putSpooled(Spool& spool, bool any) {
    char buffer[SPOOL_MEMORY_BYTES];
    for (;;) {
      std::size_t got = 0;
      if (Status status = spool.take(buffer, sizeof buffer, got)) {
        return status;
      }
      if (got == 0) break;
      out_.put({buffer, got});
    }
    std::string end;
    closeArray(end, !any);
    out_.put(end);
    return {};
  }

  // A region's text in the document, as dump(2) writes it.
  static void appendRegion(std::string& piece, const Region& region,
                           bool first) {
    char number[20];
    piece +=
        first ? "\n    {\n      \"offset\": " : ",\n    {\n      \"offset\": ";
    piece.append(number, std::to_chars(number, number + 20, region.offset).ptr);
    piece += ",\n      \"length\": ";
    piece.append(number, std::to_chars(number, number + 20, region.length).ptr);
    piece += ",\n      \"kind\": \"";
    piece += regionKindName(region.kind);
    piece += "\"\n    }";
  }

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
  Spool finds_;        // the text of each find in the document
  std::string piece_;  // one find's text, its room kept for the next
  std::uint64_t found_ = 0;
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
