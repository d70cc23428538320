#include "verify/image_verify.hpp"

#include <algorithm>
#include <cctype>
#include <memory>
#include <utility>

#include "ops/image_ops.hpp"

namespace zorv {
namespace {

std::string hex(std::uint64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%08llX",
                static_cast<unsigned long long>(value));
  return text;
}

std::string expectedFound(std::uint64_t expected, std::uint64_t found,
                          bool decimal) {
  char text[96];
  if (decimal) {
    std::snprintf(text, sizeof text, "expected %llu, found %llu",
                  static_cast<unsigned long long>(expected),
                  static_cast<unsigned long long>(found));
  } else {
    std::snprintf(text, sizeof text, "expected %s, found %s",
                  hex(expected).c_str(), hex(found).c_str());
  }
  return text;
}

// Checks of one image that need nothing beyond the image itself.
class ImageChecks {
 public:
  ImageChecks(const ImageSummary& image, std::vector<Finding>& findings)
      : image_(image), findings_(findings) {}

  void field(U32Field field, const char* name, std::uint32_t expected,
             bool decimal) {
    const std::uint32_t found = image_.header.get(field);
    if (found != expected) {
      add(static_cast<std::size_t>(field), name,
          expectedFound(expected, found, decimal));
    }
  }

  void add(std::size_t fieldOffset, std::string check, std::string detail) {
    findings_.push_back({Severity::Corrupt, image_.number,
                         image_.offset + fieldOffset, std::move(check),
                         std::move(detail)});
  }

 private:
  const ImageSummary& image_;
  std::vector<Finding>& findings_;
};

void checkHeader(const ImageSummary& image, std::vector<Finding>& findings) {
  ImageChecks checks(image, findings);
  const auto id = image.header.headerId();
  if (id != IMAGE_HEADER_ID) {
    std::string found;
    for (const std::uint8_t b : id) {
      char byte[4];
      std::snprintf(byte, sizeof byte, "%02X", b);
      found += byte;
    }
    checks.add(HEADER_ID_OFFSET, "HeaderID",
               "expected 54415649522D3100 (\"TAVIR-1\"), found " + found);
  }
  checks.field(U32Field::HeaderLength, "HeaderLength", IMAGE_HEADER_SIZE, true);
  ImageHeader copy = image.header;
  copy.updateHeaderChecksum();
  checks.field(U32Field::HeaderChecksum32, "HeaderChecksum32",
               copy.get(U32Field::HeaderChecksum32), false);
}

void checkContents(const ImageSummary& image, std::vector<Finding>& findings) {
  ImageChecks checks(image, findings);
  const std::uint32_t length = image.header.get(U32Field::ContentsLength);
  if (image.contentsFound < length) {
    checks.add(IMAGE_HEADER_SIZE + image.contentsFound, "contents",
               "truncated: expected " + std::to_string(length) +
                   " bytes, found " + std::to_string(image.contentsFound));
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
  if (kBytes != 0 && size > kBytes * 1024) {
    findings.push_back(
        {Severity::Warning, image.number,
         image.offset + static_cast<std::size_t>(
                            U32Field::ImagePartitionSizeKBytes),
         "ImagePartitionSizeKBytes",
         "the image of " + std::to_string(size) +
             " bytes does not fit the partition of " + std::to_string(kBytes) +
             " kB (" + std::to_string(kBytes * 1024) + " bytes)"});
  }
}

}  // namespace

bool anyCorrupt(const std::vector<Finding>& findings) {
  return std::any_of(findings.begin(), findings.end(), [](const Finding& f) {
    return f.severity == Severity::Corrupt;
  });
}

std::string versionText(const ContentsVersion& v) {
  if (std::all_of(v.begin(), v.begin() + 6, [](std::uint8_t b) { return b == 0; })) {
    return "none";
  }
  char text[48];
  if (std::isgraph(v[4]) != 0) {
    std::snprintf(text, sizeof text, "%u.%u.%u.%u%c%u", v[0], v[1], v[2], v[3],
                  v[4], v[5]);
  } else {
    std::snprintf(text, sizeof text, "%u.%u.%u.%u\\x%02X%u", v[0], v[1], v[2],
                  v[3], v[4], v[5]);
  }
  return text;
}

std::string productText(const ContentsVersion& v) {
  if (v[6] == 0 && v[7] == 0) return "none";
  if (std::isgraph(v[6]) != 0 && std::isgraph(v[7]) != 0) {
    return std::string{static_cast<char>(v[6]), static_cast<char>(v[7])};
  }
  char text[16];
  std::snprintf(text, sizeof text, "0x%02X%02X", v[6], v[7]);
  return text;
}

VerifyResult verifyImageChain(std::FILE* file, VerifyListener& listener,
                              const VerifyOptions& options) {
  VerifyResult result;
  std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[COPY_BUFFER_SIZE]);
  // Per image with a successor: where it starts and the remaining length it
  // claims, checked once the end of the chain is known.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> links;
  std::vector<bool> corrupt;
  std::uint64_t offset = 0;
  // The end of the chain as its last header declares it; unknown when the
  // chain breaks off before its last image.
  std::uint64_t chainEnd = 0;
  bool brokenOff = false;

  const auto finishImage = [&](const ImageSummary& image,
                               const std::vector<Finding>& findings) {
    result.warnings += static_cast<unsigned>(
        std::count_if(findings.begin(), findings.end(), [](const Finding& f) {
          return f.severity == Severity::Warning;
        }));
    corrupt.push_back(anyCorrupt(findings));
    ++result.images;
    listener.image(image, findings);
  };

  for (;;) {
    ImageSummary image;
    image.number = result.images + 1;
    image.offset = offset;
    std::vector<Finding> findings;
    const std::size_t got = std::fread(image.header.data(), 1, IMAGE_HEADER_SIZE, file);
    if (std::ferror(file) != 0) {
      result.readError = true;
      return result;
    }
    if (got < IMAGE_HEADER_SIZE) {
      // The file ends inside a header, or where the chain says another
      // image follows: that image is missing, and with it the chain's end.
      findings.push_back(
          {Severity::Corrupt, image.number, offset, "header",
           got == 0 && result.images > 0
               ? std::string("missing: the file ends where the chain continues")
               : "truncated: expected 256 bytes, found " + std::to_string(got)});
      finishImage(image, findings);
      brokenOff = true;
      break;
    }
    image.headerComplete = true;
    checkHeader(image, findings);

    // The contents, read and checksummed piece by piece.
    const std::uint32_t length = image.header.get(U32Field::ContentsLength);
    ImageChecksum32Stream checksum;
    while (image.contentsFound < length) {
      const std::size_t want = static_cast<std::size_t>(
          std::min<std::uint64_t>(COPY_BUFFER_SIZE, length - image.contentsFound));
      const std::size_t n = std::fread(buffer.get(), 1, want, file);
      if (std::ferror(file) != 0) {
        result.readError = true;
        return result;
      }
      checksum.update(buffer.get(), n);
      listener.contents(image.number, buffer.get(), n);
      image.contentsFound += n;
      if (n < want) break;
    }
    image.contentsChecksum = checksum.finish();
    checkContents(image, findings);
    checkPartition(image, findings);

    const std::uint32_t remaining =
        image.header.get(U32Field::ChainedImageLengthRemaining);
    const bool truncated = image.contentsFound < length;
    const bool last = remaining == 0;
    ImageChecks checks(image, findings);
    if (!truncated) {
      checks.field(U32Field::OffsetToNextHeader, "OffsetToNextHeader",
                   last ? 0u : static_cast<std::uint32_t>(IMAGE_HEADER_SIZE + length),
                   true);
    }
    if (!last) links.emplace_back(offset, remaining);
    finishImage(image, findings);
    offset += IMAGE_HEADER_SIZE + image.contentsFound;
    if (last) {
      chainEnd = image.offset + IMAGE_HEADER_SIZE + length;
      break;
    }
    if (truncated) {
      brokenOff = true;
      break;
    }
    if (options.lastImage != 0 && result.images >= options.lastImage) {
      return result;
    }
  }

  // The remaining length of every image but the last reaches to the end of
  // the chain: the end of the last image's contents. A chain that broke off
  // has been reported already, and its end is unknown.
  for (std::size_t i = 0; i < links.size() && !brokenOff; ++i) {
    const auto [start, remaining] = links[i];
    if (start + remaining != chainEnd) {
      listener.chainFinding(
          {Severity::Corrupt, static_cast<unsigned>(i + 1),
           start + static_cast<std::size_t>(U32Field::ChainedImageLengthRemaining),
           "ChainedImageLengthRemaining",
           expectedFound(chainEnd - start, remaining, true)});
      corrupt[i] = true;
    }
  }
  result.corrupt = static_cast<unsigned>(
      std::count(corrupt.begin(), corrupt.end(), true));

  // Bytes after the last image: flash padding, or something else.
  std::uint64_t trailing = 0;
  bool allFF = true;
  bool allZero = true;
  for (;;) {
    const std::size_t n = std::fread(buffer.get(), 1, COPY_BUFFER_SIZE, file);
    if (std::ferror(file) != 0) {
      result.readError = true;
      return result;
    }
    for (std::size_t i = 0; i < n; ++i) {
      allFF = allFF && buffer[i] == 0xFF;
      allZero = allZero && buffer[i] == 0x00;
    }
    trailing += n;
    if (n == 0) break;
  }
  if (trailing != 0 && !brokenOff) {
    const bool padding = allFF || allZero;
    if (!padding) ++result.warnings;
    listener.chainFinding(
        {padding ? Severity::Note : Severity::Warning, 0, offset,
         "trailing bytes",
         std::to_string(trailing) +
             (padding ? (allFF ? " bytes of 0xFF flash padding after the last image"
                               : " bytes of 0x00 padding after the last image")
                      : " bytes after the last image that are not padding")});
  }
  return result;
}

}  // namespace zorv
