/*
 * Brings finds and rejected candidates out in file order although chains finish at different
 * times. follow() queues an entry whose recorder gathers the report while the caller feeds the
 * check; handOn() releases entries from the front, so a finished chain waits behind an unfinished
 * earlier one. Two running counts, queued_ and handedOn_, tell which spooled candidates go ahead
 * of each find.
 */
#include "chain/find_queue.hpp"

#include <utility>
#include <vector>

namespace zorv {
namespace {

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
    // Bytes of other parts leave imagesEnd where the last image put it.
    if (part == ChainPart::Image) chain_.imagesEnd += size;
    if (follower_ != nullptr) follower_->chainBytes(part, data, size);
  }

 private:
  FoundChain& chain_;
  ChainListener* follower_;
};

}  // namespace

FindQueue::FindQueue(ScanListener& listener, bool rejectedAmongFinds,
                     ScanResult& result)
    : listener_(listener),
      rejectedAmongFinds_(rejectedAmongFinds),
      result_(result) {}

ChainCheck& FindQueue::follow(std::uint64_t offset,
                              const CheckOptions& options) {
  // The recorder and the check keep references into this entry; a deque leaves its elements in
  // place when it grows at the back or loses its front.
  Entry& entry = entries_.emplace_back();
  entry.chain.offset = offset;
  entry.chain.imagesEnd = offset;
  entry.rejectedBefore = queued_;
  entry.recorder =
      std::make_unique<Recorder>(entry.chain, listener_.follow(offset));
  entry.check = std::make_unique<ChainCheck>(*entry.recorder, offset, options);
  return *entry.check;
}

void FindQueue::rejected(const RejectedCandidate& candidate) {
  if (!rejectedAmongFinds_ || (entries_.empty() && handedOn_ == queued_)) {
    // Nothing before it is waiting: it goes on at once.
    listener_.rejected(candidate);
    return;
  }
  if (Status status = waiting_.push(candidate)) {
    if (!result_.spoolError) result_.spoolError = std::move(status);
    return;
  }
  // Counts only what the spool took, so that handOnRejected() never pops more than was pushed.
  ++queued_;
}

void FindQueue::handOnRejected(std::uint64_t upTo) {
  while (handedOn_ < upTo && !result_.spoolError) {
    RejectedCandidate candidate;
    if (Status status = waiting_.pop(candidate)) {
      result_.spoolError = std::move(status);
      return;
    }
    ++handedOn_;
    listener_.rejected(candidate);
  }
}

void FindQueue::handOn(bool all) {
  while (!entries_.empty() && (all || entries_.front().check->done())) {
    Entry& entry = entries_.front();
    // With rejectedBefore 3 and handedOn_ 1, two candidates are popped here, ahead of the find.
    handOnRejected(entry.rejectedBefore);
    // Reached only with `all`; finishing can still hand images to the recorder, so the result is
    // read afterwards.
    if (!entry.check->done()) entry.check->finish();
    entry.chain.result = entry.check->result();
    ++result_.finds;
    result_.images += entry.chain.result.images;
    result_.corrupt += entry.chain.result.corrupt;
    result_.warnings += entry.chain.result.warnings;
    listener_.found(entry.chain);
    entries_.pop_front();
  }
  // The rejected candidates after the last find handed on.
  if (entries_.empty()) handOnRejected(queued_);
}

}  // namespace zorv
