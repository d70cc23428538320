/*
 * Describes a chain's images in one string and holds a trusted comment against the string made
 * from the images at hand. The two are compared whole, so a change to the format makes records
 * written before it mismatch.
 */
#include "checkimage/chain_record.hpp"

#include <cstdio>
#include <string_view>

#include "image/header_text.hpp"

namespace zorv {
namespace {

constexpr std::string_view kRecordStart = "zorv-chain 1;";

}  // namespace

std::string chainRecord(const std::vector<ImageSummary>& images) {
  std::string record(kRecordStart);
  for (const ImageSummary& image : images) {
    // One incomplete header voids the whole record; signedRecord puts its own wording in place of
    // the empty string.
    if (!image.headerComplete) return {};
    const ContentsVersion v = image.header.contentsVersion();
    char text[256];
    (void)std::snprintf(
        text, sizeof text,
        " image %u: type %u, version %s, product %s, %u bytes, checksum %s;",
        image.number, image.header.get(U32Field::ContentsType),
        versionText(v).c_str(), productText(v).c_str(),
        image.header.get(U32Field::ContentsLength),
        hex32(image.contentsChecksum).c_str());
    record += text;
  }
  // With no images it is the one in kRecordStart, which leaves "zorv-chain 1".
  record.pop_back();  // the last ';'
  return record;
}

std::string signedRecord(const std::vector<ImageSummary>& images) {
  std::string record = chainRecord(images);
  if (record.empty()) record = std::string(kRecordStart) + " no complete chain";
  return record;
}

std::string recordMismatch(const std::string& comment,
                           const std::vector<ImageSummary>& images) {
  // Other text, even when shorter than the prefix, counts as no mismatch.
  if (comment.compare(0, kRecordStart.size(), kRecordStart) != 0) return {};
  const std::string found = chainRecord(images);
  if (found == comment) return {};
  return "the trusted comment records another chain: \"" + comment +
         "\", the file holds \"" + found + "\"";
}

}  // namespace zorv
