/*
 * Judges one image that has already been read against what its own header states and where its
 * chain ends. The check functions compare stored fields with values computed from the summary and
 * append a finding only on a mismatch, so a list that has not grown means that the check passed.
 * They share no state and need no order among themselves, but each relies on a complete header.
 * The partition check only warns; the other findings make the image corrupt.
 */
#include "chain/image_checks.hpp"

#include <optional>
#include <string>
#include <utility>

#include "image/header_text.hpp"

namespace zorv {
namespace {

// Adds the findings of one image, each at an offset from its header.
class ImageChecks {
 public:
  ImageChecks(const ImageSummary& image, std::vector<Finding>& findings)
      : image_(image), findings_(findings) {}

  void field(U32Field field, const char* name, std::uint32_t expected,
             bool decimal) {
    const std::uint32_t found = image_.header.get(field);
    if (found != expected) {
      // A U32Field's value is also the field's byte offset in the header, so it places the finding
      // in the file.
      add(static_cast<std::size_t>(field), name,
          expectedFound(expected, found, decimal), expected, found);
    }
  }

  void add(std::size_t fieldOffset, std::string check, std::string detail,
           std::optional<std::uint64_t> expected = std::nullopt,
           std::optional<std::uint64_t> found = std::nullopt,
           Severity severity = Severity::Corrupt) {
    findings_.push_back({severity, image_.number, image_.offset + fieldOffset,
                         std::move(check), std::move(detail), expected, found});
  }

 private:
  const ImageSummary& image_;
  std::vector<Finding>& findings_;
};

}  // namespace

void checkHeader(const ImageSummary& image, std::vector<Finding>& findings) {
  ImageChecks checks(image, findings);
  const auto id = image.header.headerId();
  if (id != IMAGE_HEADER_ID) {
    checks.add(HEADER_ID_OFFSET, "HeaderID",
               "expected 54415649522D3100 (\"TAVIR-1\"), found " +
                   hexBytes(id.data(), id.size()));
  }
  checks.field(U32Field::HeaderLength, "HeaderLength", IMAGE_HEADER_SIZE, true);
  // The right checksum is computed into a copy, since updating the header itself would overwrite
  // the stored value it is compared with.
  ImageHeader copy = image.header;
  copy.updateHeaderChecksum();
  checks.field(U32Field::HeaderChecksum32, "HeaderChecksum32",
               copy.get(U32Field::HeaderChecksum32), false);
}

bool holdsImageHeader(const ImageHeader& header) {
  // One match is enough, so a header with a damaged HeaderID still counts when its length or
  // checksum holds.
  return header.headerId() == IMAGE_HEADER_ID ||
         header.get(U32Field::HeaderLength) == IMAGE_HEADER_SIZE ||
         headerChecksum32(header.data()) ==
             header.get(U32Field::HeaderChecksum32);
}

void checkContents(const ImageSummary& image, std::vector<Finding>& findings) {
  ImageChecks checks(image, findings);
  const std::uint32_t length = image.header.get(U32Field::ContentsLength);
  if (image.contentsFound < length) {
    // The finding points at the first missing byte: with 1000 bytes expected and 600 found, 256 +
    // 600 = 856 bytes after the image's start.
    checks.add(IMAGE_HEADER_SIZE + image.contentsFound, "contents",
               "truncated: expected " + std::to_string(length) +
                   " bytes, found " + std::to_string(image.contentsFound),
               length, image.contentsFound);
    // A checksum over part of the contents proves nothing about the stored ones, so the fields
    // below are not judged.
    return;
  }
  checks.field(U32Field::ContentsChecksum32, "ContentsChecksum32",
               image.contentsChecksum, false);
  checks.field(U32Field::ContentsFinalChecksum32, "ContentsFinalChecksum32",
               image.contentsChecksum, false);
  checks.field(U32Field::ContentsFinalLength, "ContentsFinalLength", length,
               true);
}

void checkPartition(const ImageSummary& image, std::vector<Finding>& findings) {
  const std::uint64_t kBytes =
      image.header.get(U32Field::ImagePartitionSizeKBytes);
  const std::uint64_t size =
      IMAGE_HEADER_SIZE + image.header.get(U32Field::ContentsLength);
  // A size of 0 skips the check, and an exact fit passes: 64 kB are 65536 bytes, which 65280 bytes
  // of contents and the 256 of the header just fill.
  if (kBytes != 0 && size > kBytes * 1024) {
    ImageChecks(image, findings)
        .add(static_cast<std::size_t>(U32Field::ImagePartitionSizeKBytes),
             "ImagePartitionSizeKBytes",
             "the image of " + std::to_string(size) +
                 " bytes does not fit the partition of " +
                 std::to_string(kBytes) + " kB (" +
                 std::to_string(kBytes * 1024) + " bytes)",
             std::nullopt, std::nullopt, Severity::Warning);
  }
}

void checkOffsetToNext(const ImageSummary& image, bool last,
                       std::vector<Finding>& findings) {
  // The sum is cut to 32 bits, the width of the field it is compared with.
  ImageChecks(image, findings)
      .field(U32Field::OffsetToNextHeader, "OffsetToNextHeader",
             last ? 0u
                  : static_cast<std::uint32_t>(
                        IMAGE_HEADER_SIZE +
                        image.header.get(U32Field::ContentsLength)),
             true);
}

void checkRemaining(const ImageSummary& image, std::uint64_t chainEnd,
                    std::vector<Finding>& findings) {
  const std::uint32_t remaining =
      image.header.get(U32Field::ChainedImageLengthRemaining);
  const std::uint64_t expectedEnd = chainEnd;
  // An image at 4096 in a chain that ends at 12288 must state 8192. The end must not lie before
  // the image, or the difference reported below would wrap.
  if (image.offset + remaining == expectedEnd) return;
  ImageChecks(image, findings)
      .add(static_cast<std::size_t>(U32Field::ChainedImageLengthRemaining),
           "ChainedImageLengthRemaining",
           expectedFound(expectedEnd - image.offset, remaining, true),
           expectedEnd - image.offset, remaining);
}

}  // namespace zorv
