// An input of the C interface made into the one thing the commands read:
// an open descriptor. A path is opened, a caller's descriptor duplicated
// (it shares its position), memory and a read callback are fed by a
// thread into one end of a socket pair. A run is stopped by putting a
// descriptor that fails every read in place of it: the command then fails
// as it does when its input fails, and takes back what it made.
#pragma once

#include <zorv/zorv.h>

#include <atomic>
#include <string>
#include <thread>

#include "api/handles.hpp"
#include "io/error.hpp"
#include "io/progress.hpp"

namespace zorv::api {

class InputSource {
 public:
  InputSource() = default;
  InputSource(const InputSource&) = delete;
  InputSource& operator=(const InputSource&) = delete;
  // Closes what it opened, after the feeding thread has stopped.
  ~InputSource();

  // Opens `input`. The failure of a path's open ("open", errno).
  Status open(const zorv_input& input);

  int fd() const { return fd_; }
  // Every read of fd() fails from now on (a thread may call it).
  void stop();
  bool stopped() const { return stopped_; }
  // After the command: the errno of a read callback that failed (0 when
  // none did). The command saw it as a connection reset by the peer.
  int readerFailure();

 private:
  void feed(const zorv_input& input, int end);

  int fd_ = -1;
  int feedEnd_ = -1;
  std::thread feeder_;
  std::atomic<int> readerErrno_{0};
  std::atomic<bool> stopped_{false};
};

// Tells the caller's progress callback how far a command has read; stops
// `source` when the callback asks to.
class CallbackProgress final : public ProgressObserver {
 public:
  CallbackProgress(const Progress& progress, InputSource& source)
      : progress_(progress), source_(source) {}
  void total(std::uint64_t bytes) override { total_ = passStart_ + bytes; }
  void advance(std::uint64_t bytes) override;
  void nextPass() override {
    passStart_ = done_;
    total_ = 0;
  }

 private:
  Progress progress_;
  InputSource& source_;
  std::uint64_t done_ = 0;
  std::uint64_t total_ = 0;
  std::uint64_t passStart_ = 0;
};

// The trouble of a run over `source` as the caller sees it: the failure
// of a read callback replaces the reset connection the command saw, and a
// stopped run is ZORV_E_CANCELLED.
zorv_status troubleOf(InputSource& source, const std::string& message,
                      const Error& failure, zorv_error** error);

}  // namespace zorv::api
