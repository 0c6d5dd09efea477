// The process-wide locks. `rosterLock` guards the registry and the current
// channel while commands run and while received datagrams are handled;
// `outputLock` (console/output.h) serialises every change of the screen.
// Both are re-entrant. Lock order: rosterLock before outputLock, never the
// other way round.
#pragma once

#include <mutex>

namespace corvatel {

std::recursive_mutex& rosterLock();

}  // namespace corvatel
