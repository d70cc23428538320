// The scan's hand-on of what it finds, in file order: each find once its
// chain has been checked, with the rejected candidates met before it ahead
// of it. The search runs ahead of the finds whose chains are still being
// checked; what it meets meanwhile waits here. Internal to the scan
// (chain/scanner.cpp).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "chain/chain_check.hpp"
#include "chain/listener.hpp"
#include "chain/rejected_spool.hpp"
#include "chain/scanner.hpp"

namespace zorv {

class FindQueue {
 public:
  // Hands on to `listener` and tallies the finds handed on, and the first
  // failure of the spool, in `result`. With `rejectedAmongFinds`, rejected
  // candidates that follow a find still being checked wait for it in a
  // spool; without, each goes on as it comes.
  FindQueue(ScanListener& listener, bool rejectedAmongFinds,
            ScanResult& result);
  FindQueue(const FindQueue&) = delete;
  FindQueue& operator=(const FindQueue&) = delete;

  // A find at `offset`: the check of its chain, kept here until the find is
  // handed on; what it says goes to the listener's follower of the find.
  ChainCheck& follow(std::uint64_t offset, const CheckOptions& options);
  // A rejected candidate to list.
  void rejected(const RejectedCandidate& candidate);
  // Hands on the finds at the front whose checks are done, each after the
  // rejected candidates before it; with `all` (at the end of the input),
  // every find, its check finished, and every rejected candidate.
  void handOn(bool all);

 private:
  // A find waiting for its turn.
  struct Entry {
    FoundChain chain;
    // Keeps what the check hands on in `chain`, for the follower too.
    std::unique_ptr<ChainListener> recorder;
    std::unique_ptr<ChainCheck> check;
    // How many rejected candidates were queued before it, counted from the
    // scan's start.
    std::uint64_t rejectedBefore = 0;
  };

  // Hands on the waiting rejected candidates up to number `upTo`.
  void handOnRejected(std::uint64_t upTo);

  ScanListener& listener_;
  bool rejectedAmongFinds_;
  ScanResult& result_;
  std::deque<Entry> entries_;  // in file order
  RejectedSpool waiting_;
  std::uint64_t queued_ = 0;    // ever put in the spool
  std::uint64_t handedOn_ = 0;  // of those, handed on
};

}  // namespace zorv
