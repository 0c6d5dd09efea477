// An eventfd that one thread signals to end another thread's poll(): the
// input reader's wake-up and the control-signal thread's stop request.
#pragma once

#include "base/result.h"
#include "base/unique_fd.h"

namespace corvatel {

class WakeEvent {
 public:
  // No event: signal does nothing and descriptor is -1.
  WakeEvent() = default;
  // A new event, or the errno of the failed eventfd.
  static Result<WakeEvent> create();

  bool isOpen() const { return static_cast<bool>(fd_); }
  // For poll(): readable once signalled, until drained.
  int descriptor() const { return fd_.get(); }
  // Makes the descriptor readable. Any thread may call it, also a signal handler.
  void signal() const;
  // Takes back every signal made so far, without blocking.
  void drain() const;

 private:
  explicit WakeEvent(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

}  // namespace corvatel
