#include "platform/thread_priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace corvatel {
namespace {

// How far below normal: a few nice steps, enough to yield to the receive and
// input threads, far from the lowest priority so the work still gets done.
constexpr int kBelowNormalNiceSteps = 5;

}  // namespace

Status lowerCurrentThreadPriority() {
  // On Linux a nice value belongs to a thread: PRIO_PROCESS with a thread id
  // changes that thread alone.
  const id_t thread = static_cast<id_t>(::syscall(SYS_gettid));
  errno = 0;
  const int current = ::getpriority(PRIO_PROCESS, thread);
  if (current == -1 && errno != 0) return lastSystemError();
  if (::setpriority(PRIO_PROCESS, thread, current + kBelowNormalNiceSteps) != 0) return lastSystemError();
  return Status();
}

}  // namespace corvatel
