// Rejected candidates waiting to be handed on or printed, in the order they
// came, in a spool (io/spool.hpp) of a few bytes each: the memory stays the
// same however many wait.
#pragma once

#include <cstdint>

#include "chain/listener.hpp"
#include "io/error.hpp"
#include "io/spool.hpp"

namespace zorv {

class RejectedSpool {
 public:
  Status push(const RejectedCandidate& candidate);
  // Takes the oldest into `candidate`; fails when none waits or the spool
  // cannot be read back.
  Status pop(RejectedCandidate& candidate);
  std::uint64_t waiting() const { return waiting_; }

 private:
  Spool spool_;
  std::uint64_t waiting_ = 0;
};

}  // namespace zorv
