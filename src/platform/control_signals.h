// The signals that end a chat run from outside (Ctrl+C with redirected input,
// Ctrl+\, a closed terminal, logoff and shutdown) and the terminal resize, taken
// synchronously by one thread of their own instead of in signal handlers, so the
// code that runs for them may lock, print and join threads.
#pragma once

#include <functional>
#include <thread>

#include "base/result.h"
#include "base/unique_fd.h"
#include "platform/wake_event.h"

namespace corvatel {

// Blocks the handled signals in the calling thread and ignores SIGPIPE. Call it
// in main before any thread starts, so that every thread inherits the mask.
// A failure leaves those signals to their default actions.
Status blockControlSignals();

// The thread that waits for SIGINT, SIGTERM, SIGHUP and SIGQUIT (calling
// `onControl` with the signal number) and SIGWINCH (calling `onResize`). It
// belongs to whoever owns the things its callbacks touch: `stop` and the
// destructor end it and wait for it, so no callback runs once its owner is
// gone. The signals must be blocked in every thread (blockControlSignals).
class ControlSignalThread {
 public:
  ControlSignalThread() = default;
  ~ControlSignalThread() { stop(); }
  ControlSignalThread(const ControlSignalThread&) = delete;
  ControlSignalThread& operator=(const ControlSignalThread&) = delete;

  // Starts the thread once. On a failure (the system refused a descriptor or
  // the thread) nothing runs and the signals stay pending.
  Status start(std::function<void(int)> onControl, std::function<void()> onResize);

  // Ends the thread after the callback it may be running; a callback that
  // ends the process makes this wait for that end. Not from a callback.
  void stop();

 private:
  void run();

  std::function<void(int)> onControl_;
  std::function<void()> onResize_;
  UniqueFd signals_;  // signalfd of the handled signals
  WakeEvent stop_;
  std::thread thread_;
};

}  // namespace corvatel
