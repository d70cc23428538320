// Inputs for the readers under test, as descriptors: a regular file that
// holds given bytes, and a pipe that a thread of the test fills while it is
// read, which can end in a failed read instead of its end.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "io/descriptor.hpp"

namespace zorv::test {

// An unnamed regular file holding `bytes`, open for reading and writing at
// its start. Throws when it cannot be made.
Descriptor fileHolding(const std::string& bytes);

// A descriptor that reads as a pipe does (it cannot be positioned), filled
// while it is read: `data` written in pieces of at most `piece` bytes, then
// the end of the input. With `failAt`, the reads after that many bytes of
// `data` fail with ECONNRESET instead: the descriptor is then one end of a
// socket pair whose other end goes away with a byte it never read.
class FedInput {
 public:
  struct Options {
    std::size_t piece = static_cast<std::size_t>(-1);
    std::optional<std::size_t> failAt = std::nullopt;
  };
  explicit FedInput(std::string data) : FedInput(std::move(data), {}) {}
  FedInput(std::string data, Options options);
  // Closes the reading end, which stops a writer still at work, and waits
  // for it.
  ~FedInput();
  FedInput(const FedInput&) = delete;
  FedInput& operator=(const FedInput&) = delete;

  int fd() const { return read_; }

 private:
  void feed(std::size_t piece);

  std::string data_;
  int read_ = -1;
  int write_ = -1;
  std::thread writer_;
};

}  // namespace zorv::test
