#include "verify/image_verify.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "io/file_handle.hpp"
#include "ops/chain_walk.hpp"

namespace zorv {
namespace {

// The texts below are formatted into buffers made long enough for any
// value, so snprintf's count is not needed.

std::string hex(std::uint64_t value) {
  char text[32];
  (void)std::snprintf(text, sizeof text, "0x%08llX",
                      static_cast<unsigned long long>(value));
  return text;
}

std::string expectedFound(std::uint64_t expected, std::uint64_t found,
                          bool decimal) {
  char text[96];
  if (decimal) {
    (void)std::snprintf(text, sizeof text, "expected %llu, found %llu",
                        static_cast<unsigned long long>(expected),
                        static_cast<unsigned long long>(found));
  } else {
    (void)std::snprintf(text, sizeof text, "expected %s, found %s",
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
      (void)std::snprintf(byte, sizeof byte, "%02X", b);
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
    (void)std::snprintf(text, sizeof text, "%u.%u.%u.%u%c%u", v[0], v[1], v[2],
                        v[3], v[4], v[5]);
  } else {
    (void)std::snprintf(text, sizeof text, "%u.%u.%u.%u\\x%02X%u", v[0], v[1],
                        v[2], v[3], v[4], v[5]);
  }
  return text;
}

std::string productText(const ContentsVersion& v) {
  if (v[6] == 0 && v[7] == 0) return "none";
  if (std::isgraph(v[6]) != 0 && std::isgraph(v[7]) != 0) {
    return std::string{static_cast<char>(v[6]), static_cast<char>(v[7])};
  }
  char text[16];
  (void)std::snprintf(text, sizeof text, "0x%02X%02X", v[6], v[7]);
  return text;
}

// Where the ChainedImageLengthRemaining of an image with a successor must
// reach: the end of the chain, that is of the last image's contents, or,
// when flash padding follows the chain, the end of the file (combine mode
// counts the padding of its last input).
struct ChainEnd {
  std::uint64_t chain = 0;
  std::uint64_t paddedFile = 0;  // 0 when no padding follows
};

namespace {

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

}  // namespace

ChainCheck::ChainCheck(VerifyListener& listener, std::uint64_t start,
                       const VerifyOptions& options)
    : listener_(listener), options_(options), position_(start) {
  startHeader();
}

ChainCheck::~ChainCheck() = default;

void ChainCheck::startHeader() {
  state_ = State::Header;
  image_ = ImageSummary{};
  image_.number = result_.images + 1;
  image_.offset = position_;
  findings_.clear();
  headerBytes_ = 0;
}

void ChainCheck::emit(const ImageSummary& image,
                      const std::vector<Finding>& findings) {
  result_.warnings += static_cast<unsigned>(std::count_if(
      findings.begin(), findings.end(),
      [](const Finding& f) { return f.severity == Severity::Warning; }));
  if (anyCorrupt(findings)) ++result_.corrupt;
  listener_.image(image, findings);
}

void ChainCheck::release(std::optional<std::uint64_t> expectedEnd,
                         const ChainEnd* end) {
  if (!held_) return;
  if (expectedEnd) {
    checkRemaining(held_->image, *expectedEnd, end, held_->findings);
  }
  emit(held_->image, held_->findings);
  held_.reset();
}

std::optional<std::uint64_t> ChainCheck::nextHeaderAt() const {
  if (state_ == State::Header) return image_.offset;
  if ((state_ == State::Contents || state_ == State::Skip) && !last_) {
    return image_.offset + IMAGE_HEADER_SIZE +
           image_.header.get(U32Field::ContentsLength);
  }
  return std::nullopt;
}

void ChainCheck::headerComplete() {
  ++result_.images;
  if (image_.number < options_.firstImage) {
    // Walked by its header alone, towards the first image to check.
    last_ = !ChainWalker::continues(image_.header);
    contentsLength_ = image_.header.get(U32Field::ContentsLength);
    skipLeft_ = contentsLength_;
    state_ = State::Skip;
    if (last_) {
      state_ = State::Done;  // the chain ends before that image
    } else if (skipLeft_ == 0) {
      startHeader();
    }
    return;
  }
  image_.headerComplete = true;
  checkHeader(image_, findings_);
  last_ = !ChainWalker::continues(image_.header);
  // The image before this one claims the bytes from its own start to the
  // end of the chain; so does this one, from a point that lies exactly the
  // distance between the two further on.
  if (!last_ && held_) {
    release(image_.offset +
            image_.header.get(U32Field::ChainedImageLengthRemaining));
  }
  contentsLength_ = image_.header.get(U32Field::ContentsLength);
  checksum_ = ImageChecksum32Stream{};
  state_ = State::Contents;
  if (contentsLength_ == 0) contentsComplete(false);
}

void ChainCheck::contentsComplete(bool truncated) {
  image_.contentsChecksum = checksum_.finish();
  checkContents(image_, findings_);
  checkPartition(image_, findings_);
  if (!truncated) {
    ImageChecks(image_, findings_)
        .field(U32Field::OffsetToNextHeader, "OffsetToNextHeader",
               last_ ? 0u
                     : static_cast<std::uint32_t>(IMAGE_HEADER_SIZE +
                                                  contentsLength_),
               true);
  }
  // A chain that breaks off has no known end: the links before the break
  // cannot be judged, nor can the bytes after it be told apart.
  const bool stop =
      options_.lastImage != 0 && image_.number >= options_.lastImage;
  if (truncated || stop) {
    release(std::nullopt);
    emit(image_, findings_);
    state_ = State::Done;
    return;
  }
  if (!last_) {
    held_ = Held{image_, std::move(findings_)};
    startHeader();
    return;
  }
  // The last image: the chain ends here. What follows is padding or
  // something else: to the end of the input for a file that holds one
  // chain; in a dump, only as far as the remaining lengths claim.
  chainEnd_ = position_;
  trailingEnd_ = std::nullopt;
  if (options_.trailingToClaim) {
    trailingEnd_ = chainEnd_;
    if (held_) {
      trailingEnd_ = std::max(
          chainEnd_,
          held_->image.offset +
              held_->image.header.get(U32Field::ChainedImageLengthRemaining));
    }
  }
  trailing_ = 0;
  allFF_ = allZero_ = true;
  state_ = State::Trailing;
  if (trailingEnd_ && *trailingEnd_ == chainEnd_) trailingComplete();
}

void ChainCheck::trailingComplete() {
  const bool padding = trailing_ != 0 && (allFF_ || allZero_);
  ChainEnd end;
  end.chain = chainEnd_;
  if (padding) end.paddedFile = chainEnd_ + trailing_;
  release(chainEnd_, &end);
  emit(image_, findings_);
  // In a dump, bytes that are not padding after a chain are simply other
  // data; only a whole file says they do not belong.
  if (trailing_ != 0 && (padding || !options_.trailingToClaim)) {
    if (!padding) ++result_.warnings;
    listener_.chainFinding(
        {padding ? Severity::Note : Severity::Warning, 0, chainEnd_,
         "trailing bytes",
         std::to_string(trailing_) +
             (padding
                  ? (allFF_
                         ? " bytes of 0xFF flash padding after the last image"
                         : " bytes of 0x00 padding after the last image")
                  : " bytes after the last image that are not padding")});
  }
  state_ = State::Done;
}

std::size_t ChainCheck::feed(const std::uint8_t* data, std::size_t size) {
  std::size_t used = 0;
  while (used < size && state_ != State::Done) {
    const std::uint8_t* p = data + used;
    const std::size_t left = size - used;
    std::size_t n = 0;
    switch (state_) {
      case State::Header:
        n = std::min(left, IMAGE_HEADER_SIZE - headerBytes_);
        std::memcpy(image_.header.data() + headerBytes_, p, n);
        headerBytes_ += n;
        break;
      case State::Contents:
        n = static_cast<std::size_t>(std::min<std::uint64_t>(
            left, contentsLength_ - image_.contentsFound));
        checksum_.update(p, n);
        listener_.contents(image_.number, p, n);
        image_.contentsFound += n;
        break;
      case State::Skip:
        n = static_cast<std::size_t>(std::min<std::uint64_t>(left, skipLeft_));
        break;
      case State::Trailing: {
        n = trailingEnd_ ? static_cast<std::size_t>(std::min<std::uint64_t>(
                               left, *trailingEnd_ - position_))
                         : left;
        for (std::size_t i = 0; i < n; ++i) {
          allFF_ = allFF_ && p[i] == 0xFF;
          allZero_ = allZero_ && p[i] == 0x00;
        }
        trailing_ += n;
        break;
      }
      case State::Done:
        break;
    }
    used += n;
    if (state_ == State::Skip) {
      skip(n);
      continue;
    }
    position_ += n;
    if (state_ == State::Header && headerBytes_ == IMAGE_HEADER_SIZE) {
      headerComplete();
    } else if (state_ == State::Contents &&
               image_.contentsFound == contentsLength_) {
      contentsComplete(false);
    } else if (state_ == State::Trailing && trailingEnd_ &&
               position_ == *trailingEnd_) {
      trailingComplete();
    }
  }
  return used;
}

std::uint64_t ChainCheck::skippable() const {
  // The last byte is read: that it is there tells the contents whole, as a
  // walk that reads them would find.
  return state_ == State::Skip ? skipLeft_ - 1 : 0;
}

std::uint64_t ChainCheck::bytesBeforeContents() const {
  if (state_ == State::Header) return IMAGE_HEADER_SIZE - headerBytes_;
  if (state_ == State::Skip && !last_ && skipLeft_ == 1) {
    return 1 + IMAGE_HEADER_SIZE;
  }
  return 0;
}

void ChainCheck::skip(std::uint64_t size) {
  skipLeft_ -= size;
  position_ += size;
  if (skipLeft_ == 0) startHeader();
}

void ChainCheck::finish() {
  switch (state_) {
    case State::Header: {
      // Nothing is reported about an image before the first one checked.
      if (image_.number < options_.firstImage) break;
      // The input ends inside a header, or where the chain says another
      // image follows: that image is missing, and with it the chain's end.
      ++result_.images;
      const bool missing = headerBytes_ == 0 && image_.number > 1;
      findings_.push_back(
          {Severity::Corrupt, image_.number, image_.offset, "header",
           missing ? std::string("missing: the file ends where the chain "
                                 "continues")
                   : "truncated: expected 256 bytes, found " +
                         std::to_string(headerBytes_),
           missing ? std::nullopt : std::optional<std::uint64_t>(256),
           missing ? std::nullopt
                   : std::optional<std::uint64_t>(headerBytes_)});
      release(std::nullopt);
      emit(image_, findings_);
      break;
    }
    case State::Contents:
      contentsComplete(true);
      break;
    case State::Skip:  // the chain breaks off before the first image checked
      break;
    case State::Trailing:
      trailingComplete();
      break;
    case State::Done:
      break;
  }
  state_ = State::Done;
}

VerifyResult verifyImageChain(std::FILE* file, VerifyListener& listener,
                              const VerifyOptions& options) {
  ChainWalker read(file);
  ChainCheck check(listener, 0, options);
  const bool seekable = options.firstImage > 1 && canSeek(file);
  // No larger than a regular file needs; left uninitialised, as every
  // byte used is read first.
  std::size_t size = VERIFY_READ_SIZE;
  if (const std::int64_t fileSize = regularFileSize(file); fileSize >= 0) {
    constexpr std::int64_t kPage = 4096;
    size = static_cast<std::size_t>(std::min<std::int64_t>(
        static_cast<std::int64_t>(size), (fileSize / kPage + 1) * kPage));
  }
  // (std::make_unique_for_overwrite would say the same; g++ 10 lacks it.)
  const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[size]);
  while (!check.done()) {
    // Image N's contents, when only it is checked, come in pieces that
    // start on multiples of the read size from their start, so that
    // whoever writes them out writes whole pages.
    std::size_t want = size;
    if (options.firstImage != 0) {
      if (const std::uint64_t before = check.bytesBeforeContents();
          before != 0 && before < want) {
        want = static_cast<std::size_t>(before);
      }
    }
    IoStatus error;
    const std::size_t n = read.readSome(buffer.get(), want, error);
    if (error) {
      VerifyResult failed = check.result();
      failed.error = error;
      return failed;
    }
    if (n == 0) {
      check.finish();
      break;
    }
    check.feed(buffer.get(), n);
    // Contents passed over need not be read. Every byte read has been
    // fed, so the stream stands where the check does.
    if (const std::uint64_t skippable = check.skippable();
        skippable != 0 && seekable && read.skip(skippable)) {
      check.skip(skippable);
    }
  }
  return check.result();
}

}  // namespace zorv
