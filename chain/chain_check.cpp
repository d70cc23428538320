#include "chain/chain_check.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "image/image_rules.hpp"

namespace zorv {
namespace {

// A header links on when its remaining length says so, or, with a remaining
// length of 0, when its OffsetToNextHeader points just past its contents:
// then the chain goes on and the 0 is judged against its end.
bool linksOn(const ImageHeader& header) {
  return continuesChain(header) ||
         header.get(U32Field::OffsetToNextHeader) ==
             IMAGE_HEADER_SIZE +
                 std::uint64_t{header.get(U32Field::ContentsLength)};
}

}  // namespace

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

void ChainCheck::fail(Status status) {
  if (!result_.error) result_.error = std::move(status);
  state_ = State::Done;
}

bool ChainCheck::releaseAll(std::optional<std::uint64_t> end) {
  while (!held_.empty()) {
    HeldImages::Held held;
    if (Status status = held_.pop(held)) {
      fail(std::move(status));
      return false;
    }
    if (end) checkRemaining(held.image, *end, held.findings);
    emit(held.image, held.findings);
  }
  return true;
}

void ChainCheck::headerComplete() {
  // Where the chain starts, bytes that are no header at all are no image
  // (a flash dump, a text file): nothing is said about them.
  if (image_.number == 1 && !holdsImageHeader(image_.header)) {
    result_.noHeader = true;
    state_ = State::Done;
    return;
  }
  ++result_.images;
  if (image_.number < options_.firstImage) {
    // Walked by its header alone, towards the first image to check.
    last_ = !linksOn(image_.header);
    if (image_.number == 1 && !last_) {
      claimedEnd_ = image_.offset +
                    image_.header.get(U32Field::ChainedImageLengthRemaining);
    }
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
  last_ = !linksOn(image_.header);
  // The first header tells where the chain claims to end.
  if (image_.number == 1 && !last_) {
    claimedEnd_ = image_.offset +
                  image_.header.get(U32Field::ChainedImageLengthRemaining);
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
    if (!releaseAll(std::nullopt)) return;
    emit(image_, findings_);
    state_ = State::Done;
    return;
  }
  if (!last_) {
    if (Status status = held_.push({image_, std::move(findings_)})) {
      fail(std::move(status));
      return;
    }
    startHeader();
    return;
  }
  // The last image: the chain ends here. What follows is padding or
  // something else: to the end of the input for a file that holds one
  // chain; in a dump, only as far as the remaining lengths claim.
  chainEnd_ = position_;
  trailingEnd_ = std::nullopt;
  if (options_.trailingToClaim) {
    trailingEnd_ = std::max(chainEnd_, claimedEnd_.value_or(0));
  }
  trailing_ = 0;
  claimFF_ = claimZero_ = afterFF_ = afterZero_ = true;
  state_ = State::Trailing;
  if (trailingEnd_ && *trailingEnd_ == chainEnd_) trailingComplete();
}

void ChainCheck::trailingComplete() {
  // The padding that the first header counts, when it is all there and
  // all 0xFF or all 0x00, belongs to the chain.
  std::uint64_t end = chainEnd_;
  if (claimedEnd_ && *claimedEnd_ > chainEnd_ &&
      chainEnd_ + trailing_ >= *claimedEnd_ && (claimFF_ || claimZero_)) {
    end = *claimedEnd_;
  }
  if (!releaseAll(end)) return;
  emit(image_, findings_);
  ChainEnd chain;
  chain.offset = chainEnd_;
  chain.trailing = trailing_;
  chain.counted = end - chainEnd_;
  // Bytes after the end, and whether every byte after the last image is
  // padding of one kind.
  const std::uint64_t after = chainEnd_ + trailing_ - end;
  const bool claimed = chainEnd_ != end;
  const bool erased = claimFF_ && afterFF_;
  const bool zeros = claimZero_ && afterZero_;
  const bool uniform = trailing_ != 0 && (erased || zeros);
  // What follows the end is judged by its own bytes alone.
  const bool afterPadding =
      after != 0 && (claimed ? afterFF_ || afterZero_ : uniform);
  chain.padding = uniform || (claimed && afterPadding);
  chain.erased = uniform ? erased : chain.padding && claimFF_;
  // In a dump, bytes that are not padding after a chain are simply other
  // data; only a whole file says they do not belong.
  if (uniform) {
    chain.finding = Finding{
        Severity::Note, 0, chainEnd_, "trailing bytes",
        std::to_string(trailing_) +
            (chain.erased ? " bytes of 0xFF flash padding after the last image"
                          : " bytes of 0x00 padding after the last image")};
  } else if (after != 0 && !afterPadding && !options_.trailingToClaim) {
    ++result_.warnings;
    chain.finding =
        Finding{Severity::Warning, 0, end, "trailing bytes",
                std::to_string(after) +
                    " bytes after the last image that are not padding"};
  } else if (after != 0 && afterPadding) {
    // Padding of one kind counted, of the other after it.
    chain.finding =
        Finding{Severity::Note, 0, end, "trailing bytes",
                std::to_string(after) +
                    (afterFF_ ? " bytes of 0xFF flash padding after the chain"
                              : " bytes of 0x00 padding after the chain")};
  }
  state_ = State::Done;
  listener_.end(chain);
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
        listener_.chainBytes(ChainPart::Image, p, n);
        break;
      case State::Contents:
        n = static_cast<std::size_t>(std::min<std::uint64_t>(
            left, contentsLength_ - image_.contentsFound));
        if (options_.sharedSums != nullptr) {
          checksum_.add(options_.sharedSums->of(p, n), n);
        } else {
          checksum_.update(p, n);
        }
        listener_.chainBytes(ChainPart::Image, p, n);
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
          if (claimedEnd_ && position_ + i < *claimedEnd_) {
            claimFF_ = claimFF_ && p[i] == 0xFF;
            claimZero_ = claimZero_ && p[i] == 0x00;
          } else {
            afterFF_ = afterFF_ && p[i] == 0xFF;
            afterZero_ = afterZero_ && p[i] == 0x00;
          }
        }
        trailing_ += n;
        const std::size_t claimed =
            claimedEnd_ && *claimedEnd_ > position_
                ? static_cast<std::size_t>(
                      std::min<std::uint64_t>(n, *claimedEnd_ - position_))
                : 0;
        if (claimed != 0) listener_.chainBytes(ChainPart::Claimed, p, claimed);
        if (claimed != n) {
          listener_.chainBytes(ChainPart::After, p + claimed, n - claimed);
        }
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
      if (releaseAll(std::nullopt)) emit(image_, findings_);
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
