// The signals that end a chat run from outside (Ctrl+C with redirected input,
// Ctrl+\, a closed terminal, logoff and shutdown) and the terminal resize, taken
// synchronously by one thread of their own instead of in signal handlers, so the
// code that runs for them may lock, print and join threads.
#pragma once

#include <functional>

namespace corvatel {

// Blocks the handled signals in the calling thread and ignores SIGPIPE. Call it
// in main before any thread starts, so that every thread inherits the mask.
void blockControlSignals();

// Starts the thread that waits for SIGINT, SIGTERM, SIGHUP and SIGQUIT (calling
// `onControl` with the signal number) and SIGWINCH (calling `onResize`).
void startControlSignalThread(std::function<void(int)> onControl, std::function<void()> onResize);

}  // namespace corvatel
