#include "chain/scanner.hpp"

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "image/header_search.hpp"
#include "io/read.hpp"

namespace zorv {
namespace {

// The bytes kept from one read to the next: a header that starts in the
// last 255 bytes is judged once it is whole.
constexpr std::size_t kCarry = IMAGE_HEADER_SIZE - 1;

// Keeps what the checks of one chain hand on, for the report, and passes
// it on to the listener that follows the chain, if any.
class Recorder : public ChainListener {
 public:
  Recorder(FoundChain& chain, ChainListener* follower)
      : chain_(chain), follower_(follower) {}
  void image(const ImageSummary& summary,
             const std::vector<Finding>& findings) override {
    chain_.images.push_back({summary, findings});
    if (follower_ != nullptr) follower_->image(summary, findings);
  }
  void end(const ChainEnd& end) override {
    chain_.end = end;
    if (follower_ != nullptr) follower_->end(end);
  }
  void contents(unsigned image, const std::uint8_t* data,
                std::size_t size) override {
    if (follower_ != nullptr) follower_->contents(image, data, size);
  }
  void chainBytes(ChainPart part, const std::uint8_t* data,
                  std::size_t size) override {
    if (follower_ != nullptr) follower_->chainBytes(part, data, size);
  }

 private:
  FoundChain& chain_;
  ChainListener* follower_;
};

// A find, or a rejected candidate, waiting for its turn in file order.
struct Entry {
  FoundChain chain;
  std::unique_ptr<Recorder> recorder;
  std::unique_ptr<ChainCheck> check;  // null for a rejected candidate
  RejectedCandidate rejected;
  bool done() const { return check == nullptr || check->done(); }
};

class Scanner {
 public:
  Scanner(ScanListener& listener, const ScanOptions& options)
      : listener_(listener), options_(options) {}

  ScanResult run(int fd);

 private:
  // The window holds the input from offset `windowStart_`.
  const std::uint8_t* at(std::uint64_t offset) const {
    return window_.get() + (offset - windowStart_);
  }
  // Brings every running chain up to `offset`.
  void feedTo(std::uint64_t offset);
  void candidate(std::uint64_t offset, bool whole);
  void handOn(bool all);

  ScanListener& listener_;
  const ScanOptions& options_;
  ScanResult result_;
  std::unique_ptr<std::uint8_t[]> window_;
  std::uint64_t windowStart_ = 0;
  std::uint64_t fedTo_ = 0;  // every running chain has taken the input so far
  std::deque<Entry> entries_;
  // The entries whose chains are still being checked, in file order; at
  // most SCAN_CHAINS_AT_ONCE.
  std::vector<Entry*> running_;
};

void Scanner::feedTo(std::uint64_t offset) {
  if (offset <= fedTo_) return;
  for (Entry* entry : running_) {
    if (!entry->check->done()) {
      entry->check->feed(at(fedTo_), static_cast<std::size_t>(offset - fedTo_));
    }
  }
  std::erase_if(running_,
                [](const Entry* entry) { return entry->check->done(); });
  fedTo_ = offset;
}

void Scanner::candidate(std::uint64_t offset, bool whole) {
  // A header that a running chain reads next belongs to that chain.
  for (const Entry* entry : running_) {
    if (!entry->check->done() && entry->check->nextHeaderAt() == offset) {
      return;
    }
  }
  RejectedCandidate rejected;
  rejected.offset = offset;
  if (whole) {
    ImageHeader header;
    std::memcpy(header.data(), at(offset), IMAGE_HEADER_SIZE);
    const std::uint32_t found = header.get(U32Field::HeaderChecksum32);
    header.updateHeaderChecksum();
    const std::uint32_t expected = header.get(U32Field::HeaderChecksum32);
    if (found == expected && running_.size() >= SCAN_CHAINS_AT_ONCE) {
      ++result_.unchecked;
      rejected.detail = "not checked: " + std::to_string(SCAN_CHAINS_AT_ONCE) +
                        " chains are being checked at once";
    } else if (found == expected) {
      Entry entry;
      entry.chain.offset = offset;
      entries_.push_back(std::move(entry));
      Entry& added = entries_.back();
      added.recorder =
          std::make_unique<Recorder>(added.chain, listener_.follow(offset));
      CheckOptions options;
      options.trailingToClaim = true;
      added.check =
          std::make_unique<ChainCheck>(*added.recorder, offset, options);
      // It starts where the others have been already.
      added.check->feed(at(offset), static_cast<std::size_t>(fedTo_ - offset));
      if (!added.check->done()) running_.push_back(&added);
      return;
    } else {
      rejected.detail =
          "HeaderChecksum32: " + expectedFound(expected, found, false);
    }
  } else {
    rejected.detail = "header: the input ends before the whole header";
  }
  ++result_.rejected;
  if (options_.listRejected && entries_.empty()) {
    // No find before it is waiting: it goes on at once.
    listener_.rejected(rejected);
  } else if (options_.listRejected) {
    Entry entry;
    entry.rejected = std::move(rejected);
    entries_.push_back(std::move(entry));
  }
}

// Hands on the entries at the front that are complete (all of them at the
// end of the input).
void Scanner::handOn(bool all) {
  while (!entries_.empty() && (all || entries_.front().done())) {
    Entry& entry = entries_.front();
    if (entry.check) {
      if (!entry.check->done()) entry.check->finish();
      entry.chain.result = entry.check->result();
      ++result_.finds;
      result_.images += entry.chain.result.images;
      result_.corrupt += entry.chain.result.corrupt;
      result_.warnings += entry.chain.result.warnings;
      listener_.found(entry.chain);
    } else {
      listener_.rejected(entry.rejected);
    }
    entries_.pop_front();
  }
}

ScanResult Scanner::run(int fd) {
  const std::size_t readSize = std::max<std::size_t>(1, options_.readSize);
  window_.reset(new std::uint8_t[kCarry + readSize]);
  std::size_t kept = 0;             // bytes carried over at the window's start
  std::uint64_t nextCandidate = 0;  // the first offset not yet looked at
  for (;;) {
    const ReadResult read =
        readSome(fd, {window_.get() + kept, readSize}, windowStart_ + kept);
    if (read.error) {
      result_.error = read.error;
      return result_;
    }
    const std::size_t n = read.got;
    const std::uint64_t windowEnd = windowStart_ + kept + n;
    const bool end = n == 0;
    // Header starts whose 256 bytes are all here; at the end, every one.
    const std::uint64_t lastWhole =
        windowEnd >= IMAGE_HEADER_SIZE ? windowEnd - IMAGE_HEADER_SIZE : 0;
    const std::uint64_t searchEnd =
        end ? windowEnd
            : std::min(windowEnd, lastWhole + IMAGE_HEADER_ID.size());
    std::uint64_t from = std::max(nextCandidate, windowStart_);
    while (from + IMAGE_HEADER_ID.size() <= searchEnd) {
      const std::uint8_t* hit =
          findHeaderId(at(from), static_cast<std::size_t>(searchEnd - from));
      if (hit == nullptr) break;
      const std::uint64_t offset =
          windowStart_ +
          static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(hit) -
                                     window_.get());
      if (offset + IMAGE_HEADER_SIZE <= windowEnd) {
        feedTo(std::max(offset, fedTo_));
        candidate(offset, true);
      } else if (end) {
        feedTo(windowEnd);
        candidate(offset, false);
      } else {
        break;  // judged once the rest of its header is read
      }
      from = offset + 1;
    }
    feedTo(windowEnd);
    if (end) running_.clear();  // each is finished as it is handed on
    handOn(end);
    if (end) {
      for (Entry* entry : running_) {
        if (!entry->check->done()) entry->check->finish();
      }
      running_.clear();
      handOn(true);
      return result_;
    }
    nextCandidate = std::max(from, windowEnd > kCarry ? windowEnd - kCarry : 0);
    // The last bytes move to the front for the next read.
    const std::uint64_t keepFrom =
        std::max(windowStart_, std::min(nextCandidate, windowEnd > kCarry
                                                           ? windowEnd - kCarry
                                                           : std::uint64_t{0}));
    kept = static_cast<std::size_t>(windowEnd - keepFrom);
    std::memmove(window_.get(), at(keepFrom), kept);
    windowStart_ = keepFrom;
  }
}

}  // namespace

ScanResult scanImages(int fd, ScanListener& listener,
                      const ScanOptions& options) {
  return Scanner(listener, options).run(fd);
}

}  // namespace zorv
