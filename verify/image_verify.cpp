#include "verify/image_verify.hpp"

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>

#include "ops/chain_walk.hpp"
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
          expectedFound(expected, found, decimal), expected, found);
    }
  }

  void add(std::size_t fieldOffset, std::string check, std::string detail,
           std::optional<std::uint64_t> expected = std::nullopt,
           std::optional<std::uint64_t> found = std::nullopt) {
    findings_.push_back({Severity::Corrupt, image_.number,
                         image_.offset + fieldOffset, std::move(check),
                         std::move(detail), expected, found});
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
                   " bytes, found " + std::to_string(image.contentsFound),
               length, image.contentsFound);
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
         image.offset +
             static_cast<std::size_t>(U32Field::ImagePartitionSizeKBytes),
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
  if (std::all_of(v.begin(), v.begin() + 6,
                  [](std::uint8_t b) { return b == 0; })) {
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

namespace {

// Where the ChainedImageLengthRemaining of an image with a successor must
// reach: the end of the chain, that is of the last image's contents, or,
// when flash padding follows the chain, the end of the file (combine mode
// counts the padding of its last input).
struct ChainEnd {
  std::uint64_t chain = 0;
  std::uint64_t paddedFile = 0;  // 0 when no padding follows
};

void checkRemaining(const ImageSummary& image, std::uint64_t expectedEnd,
                    const ChainEnd* end, std::vector<Finding>& findings) {
  const std::uint32_t remaining =
      image.header.get(U32Field::ChainedImageLengthRemaining);
  const std::uint64_t reached = image.offset + remaining;
  if (reached == expectedEnd) return;
  if (end != nullptr && end->paddedFile != 0 && reached == end->paddedFile) {
    return;
  }
  ImageChecks(image, findings)
      .add(static_cast<std::size_t>(U32Field::ChainedImageLengthRemaining),
           "ChainedImageLengthRemaining",
           expectedFound(expectedEnd - image.offset, remaining, true),
           expectedEnd - image.offset, remaining);
}

class ChainVerifier {
 public:
  ChainVerifier(std::FILE* file, VerifyListener& listener,
                const VerifyOptions& options)
      : walk_(file),
        listener_(listener),
        options_(options),
        buffer_(COPY_BUFFER_SIZE) {}

  VerifyResult run();

 private:
  struct Held {
    ImageSummary image;
    std::vector<Finding> findings;
  };

  void emit(const ImageSummary& image, const std::vector<Finding>& findings);
  // Hands on the image held back, its remaining length judged against
  // `expectedEnd` when that is known.
  void release(std::optional<std::uint64_t> expectedEnd,
               const ChainEnd* end = nullptr);
  // Reads the bytes after the last image; false on a read error.
  bool readTrailing(std::uint64_t& count, bool& allFF, bool& allZero);

  ChainWalker walk_;
  VerifyListener& listener_;
  const VerifyOptions& options_;
  std::vector<std::uint8_t> buffer_;
  std::optional<Held> held_;
  VerifyResult result_;
};

void ChainVerifier::emit(const ImageSummary& image,
                         const std::vector<Finding>& findings) {
  result_.warnings += static_cast<unsigned>(std::count_if(
      findings.begin(), findings.end(),
      [](const Finding& f) { return f.severity == Severity::Warning; }));
  if (anyCorrupt(findings)) ++result_.corrupt;
  listener_.image(image, findings);
}

void ChainVerifier::release(std::optional<std::uint64_t> expectedEnd,
                            const ChainEnd* end) {
  if (!held_) return;
  if (expectedEnd) {
    checkRemaining(held_->image, *expectedEnd, end, held_->findings);
  }
  emit(held_->image, held_->findings);
  held_.reset();
}

bool ChainVerifier::readTrailing(std::uint64_t& count, bool& allFF,
                                 bool& allZero) {
  for (;;) {
    const std::size_t n =
        walk_.readSome(buffer_.data(), buffer_.size(), result_.error);
    if (result_.error) return false;
    for (std::size_t i = 0; i < n; ++i) {
      allFF = allFF && buffer_[i] == 0xFF;
      allZero = allZero && buffer_[i] == 0x00;
    }
    count += n;
    if (n == 0) return true;
  }
}

VerifyResult ChainVerifier::run() {
  for (;;) {
    ImageSummary image;
    image.number = result_.images + 1;
    image.offset = walk_.offset();
    std::vector<Finding> findings;
    const ChainWalker::HeaderRead header = walk_.readHeader(image.header);
    if (header.error) {
      result_.error = header.error;
      return result_;
    }
    ++result_.images;
    if (header.got < IMAGE_HEADER_SIZE) {
      // The file ends inside a header, or where the chain says another
      // image follows: that image is missing, and with it the chain's end.
      const bool missing = header.got == 0 && image.number > 1;
      findings.push_back(
          {Severity::Corrupt, image.number, image.offset, "header",
           missing ? std::string("missing: the file ends where the chain "
                                 "continues")
                   : "truncated: expected 256 bytes, found " +
                         std::to_string(header.got),
           missing ? std::nullopt : std::optional<std::uint64_t>(256),
           missing ? std::nullopt : std::optional<std::uint64_t>(header.got)});
      release(std::nullopt);
      emit(image, findings);
      return result_;
    }
    image.headerComplete = true;
    checkHeader(image, findings);
    const bool last = !ChainWalker::continues(image.header);
    // The image before this one claims the bytes from its own start to the
    // end of the chain; so does this one, from a point that lies exactly
    // the distance between the two further on.
    if (!last && held_) {
      release(image.offset +
              image.header.get(U32Field::ChainedImageLengthRemaining));
    }

    // The contents, read and checksummed piece by piece.
    const std::uint32_t length = image.header.get(U32Field::ContentsLength);
    ImageChecksum32Stream checksum;
    const ChainWalker::ContentsRead contents = walk_.readContents(
        buffer_, [&](const std::uint8_t* data, std::size_t size) {
          checksum.update(data, size);
          listener_.contents(image.number, data, size);
        });
    if (contents.error) {
      result_.error = contents.error;
      return result_;
    }
    image.contentsFound = contents.found;
    image.contentsChecksum = checksum.finish();
    checkContents(image, findings);
    checkPartition(image, findings);
    const bool truncated = image.contentsFound < length;
    if (!truncated) {
      ImageChecks(image, findings)
          .field(U32Field::OffsetToNextHeader, "OffsetToNextHeader",
                 last ? 0u
                      : static_cast<std::uint32_t>(IMAGE_HEADER_SIZE + length),
                 true);
    }

    // A chain that breaks off has no known end: the links before the break
    // cannot be judged, nor can the bytes after it be told apart.
    const bool stop =
        options_.lastImage != 0 && image.number >= options_.lastImage;
    if (truncated || stop) {
      release(std::nullopt);
      emit(image, findings);
      return result_;
    }
    if (!last) {
      held_ = Held{image, std::move(findings)};
      continue;
    }

    // The last image: the chain ends here; what follows is padding or
    // something else.
    ChainEnd end;
    end.chain = walk_.offset();
    std::uint64_t trailing = 0;
    bool allFF = true;
    bool allZero = true;
    if (!readTrailing(trailing, allFF, allZero)) return result_;
    const bool padding = trailing != 0 && (allFF || allZero);
    if (padding) end.paddedFile = end.chain + trailing;
    release(end.chain, &end);
    emit(image, findings);
    if (trailing != 0) {
      if (!padding) ++result_.warnings;
      listener_.chainFinding(
          {padding ? Severity::Note : Severity::Warning, 0, end.chain,
           "trailing bytes",
           std::to_string(trailing) +
               (padding
                    ? (allFF
                           ? " bytes of 0xFF flash padding after the last image"
                           : " bytes of 0x00 padding after the last image")
                    : " bytes after the last image that are not padding")});
    }
    return result_;
  }
}

}  // namespace

VerifyResult verifyImageChain(std::FILE* file, VerifyListener& listener,
                              const VerifyOptions& options) {
  return ChainVerifier(file, listener, options).run();
}

}  // namespace zorv
