// The images of a chain that wait for its end to be known, in the order
// they came: every remaining length is judged against that one end, however
// long the chain. The first HELD_IN_MEMORY wait in memory, the rest in a
// spool (io/spool.hpp), so that the memory of a check stays the same
// however many images its chain has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "chain/finding.hpp"
#include "chain/image_checks.hpp"
#include "io/error.hpp"
#include "io/spool.hpp"

namespace zorv {

class HeldImages {
 public:
  static constexpr std::size_t HELD_IN_MEMORY = 64;

  struct Held {
    ImageSummary image;
    std::vector<Finding> findings;
  };

  Status push(Held held);
  // Takes the oldest into `held`; fails when none waits or the spool cannot
  // be read back.
  Status pop(Held& held);
  bool empty() const { return memory_.empty() && spilled_ == 0; }

 private:
  std::deque<Held> memory_;
  Spool spool_;
  std::uint64_t spilled_ = 0;  // waiting in the spool, after those in memory
};

}  // namespace zorv
