// Thread priorities: background work that must not take time from reading
// the network or the keyboard runs below normal.
#pragma once

#include "base/result.h"

namespace corvatel {

// Lowers the calling thread's priority below the process's (a higher nice
// value for this thread alone).
Status lowerCurrentThreadPriority();

}  // namespace corvatel
