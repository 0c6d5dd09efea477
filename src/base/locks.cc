/*
 * The function-local static is one lock, created on its first use.
 */
#include "base/locks.h"

namespace corvatel {

std::recursive_mutex& rosterLock() {
  static std::recursive_mutex lock;
  return lock;
}

}  // namespace corvatel
