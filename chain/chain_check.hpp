// The check of a ".rom" image or image chain: every header and contents
// checksum and every link, in one streaming pass over the bytes, with the
// results handed to a listener as they become final. Several checks can
// run over one stream (the scan of a dump), and a reader can pass over the
// contents of images that are not checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chain/finding.hpp"
#include "chain/held_images.hpp"
#include "chain/image_checks.hpp"
#include "chain/listener.hpp"
#include "image/image_header.hpp"
#include "io/error.hpp"
#include "io/progress.hpp"

namespace zorv {

// The position sums of a stretch of bytes that several checks take at once:
// the scan hands the same stretch to every chain it follows (chains inside
// others' contents), and the sums are taken once for them all.
class SharedSums {
 public:
  virtual ~SharedSums() = default;
  virtual PositionSums of(const std::uint8_t* data, std::size_t size) = 0;
};

struct CheckOptions {
  // Check from this image on (1-based; 0 and 1 check every image). The
  // images before it are walked by their headers alone: their contents are
  // passed over unread where the input can be positioned, and nothing is
  // checked or reported about them. Whatever is found about this image is
  // what a walk of every image finds about it.
  unsigned firstImage = 0;
  // Stop after this image (1-based); 0 walks the whole chain. A walk that
  // stops early judges neither that image's links nor the bytes after it.
  unsigned lastImage = 0;
  // The bytes after the last image: false for a file that holds one chain
  // (everything to its end is looked at); true for a chain found in a
  // dump, where only the bytes that the remaining lengths claim belong to
  // the chain and must be padding.
  bool trailingToClaim = false;
  // The read buffers checkChain takes in turn: with more than one, what
  // bytes() was handed can be read on another thread while the check goes
  // on with the next pieces (see ChainListener::reclaim).
  std::size_t readBuffers = 1;
  // Told of every piece checkChain reads, and of a regular file's size.
  ProgressObserver* progress = nullptr;
  // Where the contents' sums come from when others take them too; null
  // sums them here.
  SharedSums* sharedSums = nullptr;
};

// The checks of one chain, fed the input's bytes in order: a header, then
// ContentsLength bytes of contents, then, unless ChainedImageLengthRemaining
// is 0, the next header. Several can run over one stream at once (a dump
// read once holds many chains). Memory stays constant in the number of
// images: at most HELD_IMAGES images wait for the chain's end to be known.
// Beyond that the oldest is judged against the end that the first header
// claims (or, once the chain has passed that point, against the end the
// newest header claims) as if it were the chain's end. First bytes that are
// no image header at all (see holdsImageHeader) end the check at once, with
// nothing handed on (CheckResult::noHeader).
class ChainCheck {
 public:
  // The chain's first header starts at input offset `start`.
  ChainCheck(ChainListener& listener, std::uint64_t start,
             const CheckOptions& options = {});
  ~ChainCheck();
  ChainCheck(const ChainCheck&) = delete;
  ChainCheck& operator=(const ChainCheck&) = delete;

  // Takes the bytes that follow those fed so far (the first one at
  // `start`). Returns how many it took: all of them, or fewer once the
  // chain has ended.
  std::size_t feed(const std::uint8_t* data, std::size_t size);
  // How many of the next bytes the check passes over unseen (the contents
  // of an image before CheckOptions::firstImage, all but their last byte,
  // which tells whether they are whole): the caller may move past them
  // with skip() instead of feeding them.
  std::uint64_t skippable() const;
  // Moves past `size` bytes, at most skippable(), as if they were fed.
  void skip(std::uint64_t size);
  // How many bytes lie before the contents that come next, when the check
  // stands in a header or at the last byte passed over before one; 0
  // elsewhere. A reader that stops there hands the contents on in pieces
  // that start where the contents start.
  std::uint64_t bytesBeforeContents() const;
  // The input has ended.
  void finish();

  bool done() const { return state_ == State::Done; }
  const CheckResult& result() const { return result_; }
  // The input offset of the header the chain will read next, once known.
  std::optional<std::uint64_t> nextHeaderAt() const {
    if (state_ == State::Header) return image_.offset;
    if ((state_ == State::Contents || state_ == State::Skip) && !last_) {
      return image_.offset + IMAGE_HEADER_SIZE +
             image_.header.get(U32Field::ContentsLength);
    }
    return std::nullopt;
  }
  // Up to where bytes change nothing but the sums and what the listener is
  // handed: the end of the contents being read, else the input taken so
  // far. Bytes before it may be handed in late, in one piece, with the same
  // result; done() and nextHeaderAt() stay as they are meanwhile.
  std::uint64_t quietUntil() const {
    return state_ == State::Contents
               ? position_ + (contentsLength_ - image_.contentsFound)
               : position_;
  }

 private:
  enum class State { Header, Contents, Skip, Trailing, Done };
  void startHeader();
  void headerComplete();
  void contentsComplete(bool truncated);
  void trailingComplete();
  void emit(const ImageSummary& image, const std::vector<Finding>& findings);
  // Hands on the images held back, their remaining lengths judged against
  // `end` when that is known. False when the spool failed: the check is
  // over, the failure in result_.error.
  bool releaseAll(std::optional<std::uint64_t> end);
  // The spool of held images failed: the check ends here.
  void fail(Status status);

  ChainListener& listener_;
  CheckOptions options_;
  CheckResult result_;
  State state_ = State::Header;
  std::uint64_t position_;
  ImageSummary image_;
  std::vector<Finding> findings_;
  std::size_t headerBytes_ = 0;
  bool last_ = false;
  std::uint32_t contentsLength_ = 0;
  std::uint64_t skipLeft_ = 0;  // contents bytes still to pass over
  ImageChecksum32Stream checksum_;
  HeldImages held_;
  // Where the first header says the chain ends.
  std::optional<std::uint64_t> claimedEnd_;
  std::uint64_t chainEnd_ = 0;  // where the last image ends
  std::optional<std::uint64_t> trailingEnd_;
  std::uint64_t trailing_ = 0;
  // Whether the bytes after the last image up to the claimed end, and
  // those after that, are all 0xFF or all 0x00.
  bool claimFF_ = true;
  bool claimZero_ = true;
  bool afterFF_ = true;
  bool afterZero_ = true;
};

}  // namespace zorv
