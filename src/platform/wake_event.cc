#include "platform/wake_event.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace corvatel {

Result<WakeEvent> WakeEvent::create() {
  UniqueFd fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!fd) return lastSystemError();
  return WakeEvent(std::move(fd));
}

void WakeEvent::signal() const {
  if (!fd_) return;
  const std::uint64_t one = 1;
  // Fails only when the counter would overflow, and then it is readable anyway.
  [[maybe_unused]] const ssize_t written = ::write(fd_.get(), &one, sizeof one);
}

void WakeEvent::drain() const {
  if (!fd_) return;
  std::uint64_t count = 0;
  // Fails only with EAGAIN, when nothing was signalled.
  [[maybe_unused]] const ssize_t taken = ::read(fd_.get(), &count, sizeof count);
}

}  // namespace corvatel
