#include "platform/control_signals.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace corvatel {
namespace {

sigset_t handledSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH}) sigaddset(&set, signal);
  return set;
}

}  // namespace

Status blockControlSignals() {
  const sigset_t set = handledSignals();
  // pthread_sigmask returns its error instead of setting errno.
  if (const int error = pthread_sigmask(SIG_BLOCK, &set, nullptr); error != 0) return Status::fromErrno(error);
  if (::signal(SIGPIPE, SIG_IGN) == SIG_ERR) return lastSystemError();
  return {};
}

Status ControlSignalThread::start(std::function<void(int)> onControl, std::function<void()> onResize) {
  if (thread_.joinable()) return Status::failed();
  // A signalfd rather than sigwait, so that poll() can also see the stop request.
  const sigset_t set = handledSignals();
  UniqueFd signals(::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
  if (!signals) return lastSystemError();
  Result<WakeEvent> stop = WakeEvent::create();
  if (!stop.ok()) return stop.status();

  signals_ = std::move(signals);
  stop_ = std::move(stop.value());
  onControl_ = std::move(onControl);
  onResize_ = std::move(onResize);
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error& error) {
    return Status::fromErrno(error.code().value());
  }
  return {};
}

void ControlSignalThread::stop() {
  if (!thread_.joinable()) return;
  stop_.signal();
  thread_.join();
}

void ControlSignalThread::run() {
  pollfd fds[2] = {{signals_.get(), POLLIN, 0}, {stop_.descriptor(), POLLIN, 0}};
  for (;;) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;  // cannot wait any more (no memory); the signals stay pending
    }
    if (fds[1].revents != 0) return;
    signalfd_siginfo info{};
    // Non-blocking: another reader may have taken the signal meanwhile.
    if (::read(signals_.get(), &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
    const int signal = static_cast<int>(info.ssi_signo);
    if (signal == SIGWINCH) {
      if (onResize_) onResize_();
    } else if (onControl_) {
      onControl_(signal);
    }
  }
}

}  // namespace corvatel
