#include "platform/control_signals.h"

#include <pthread.h>
#include <signal.h>

#include <thread>

namespace corvatel {
namespace {

sigset_t handledSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH}) sigaddset(&set, signal);
  return set;
}

}  // namespace

void blockControlSignals() {
  const sigset_t set = handledSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
}

void startControlSignalThread(std::function<void(int)> onControl, std::function<void()> onResize) {
  std::thread([onControl = std::move(onControl), onResize = std::move(onResize)] {
    const sigset_t set = handledSignals();
    for (;;) {
      int signal = 0;
      if (sigwait(&set, &signal) != 0) continue;
      if (signal == SIGWINCH) {
        if (onResize) onResize();
      } else {
        onControl(signal);
      }
    }
  }).detach();
}

}  // namespace corvatel
