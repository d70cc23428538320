#include "chain/chain_check.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "image/image_rules.hpp"

namespace zorv {

ChainCheck::ChainCheck(ChainListener& listener, std::uint64_t start,
                       const CheckOptions& options)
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
  result_.warnings += countWarnings(findings);
  if (anyCorrupt(findings)) ++result_.corrupt;
  listener_.image(image, findings);
}

void ChainCheck::release(std::optional<std::uint64_t> expectedEnd,
                         std::uint64_t paddedEnd) {
  if (!held_) return;
  if (expectedEnd) {
    checkRemaining(held_->image, *expectedEnd, paddedEnd, held_->findings);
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
    last_ = !continuesChain(image_.header);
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
  last_ = !continuesChain(image_.header);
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
  if (!truncated) checkOffsetToNext(image_, last_, findings_);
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
  ChainEnd end;
  end.offset = chainEnd_;
  end.trailing = trailing_;
  end.padding = trailing_ != 0 && (allFF_ || allZero_);
  end.erased = end.padding && allFF_;
  release(chainEnd_, end.padding ? chainEnd_ + trailing_ : 0);
  emit(image_, findings_);
  // In a dump, bytes that are not padding after a chain are simply other
  // data; only a whole file says they do not belong.
  if (trailing_ != 0 && (end.padding || !options_.trailingToClaim)) {
    if (!end.padding) ++result_.warnings;
    end.finding = Finding{
        end.padding ? Severity::Note : Severity::Warning, 0, chainEnd_,
        "trailing bytes",
        std::to_string(trailing_) +
            (end.padding
                 ? (end.erased
                        ? " bytes of 0xFF flash padding after the last image"
                        : " bytes of 0x00 padding after the last image")
                 : " bytes after the last image that are not padding")};
  }
  state_ = State::Done;
  listener_.end(end);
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

}  // namespace zorv
