// Dropping users that fell silent. A remote user otherwise leaves the
// registry only with its Leave of #Main; one that crashed or lost the network
// would stay forever. A low-priority thread looks at the registry once every
// period P (a quarter of the drop_after setting), pings every user silent for
// longer than P and drops a user that stayed silent through three pings: with
// drop_after 5, between about 5 and 6.25 minutes after it was last heard.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "base/result.h"

namespace corvatel {

struct ChatContext;

// The period is drop_after × 15 seconds.
inline constexpr std::int64_t kDropPeriodSecondsPerMinute = 15;
// Unanswered pings after which a silent user is dropped, on the next pass.
inline constexpr std::int32_t kUnansweredPingsBeforeDrop = 3;

// One pass over the users in list order, the caller holding the registry's
// lock: every remote user not ignored for flooding and silent for more than
// `periodSeconds` at `now` (seconds, as lastHeard) is pinged, or dropped with
// the drop line once kUnansweredPingsBeforeDrop pings went unanswered. The
// pass ends before the next user as soon as `stopRequested` says so.
void dropSilentUsers(ChatContext& chat, std::int64_t now, std::int64_t periodSeconds,
                     const std::function<bool()>& stopRequested);

// The thread that runs a pass at once and then once every period, until
// stopped. The owner starts it with each network and stops it before the
// network goes.
class DropThread {
 public:
  // Seconds since the epoch, on the scale of the users' lastHeard.
  using Clock = std::function<std::int64_t()>;

  // A period of `dropAfter` × 15 s; a setting of 0 or less drops nobody and
  // starts no thread. `clock` gives each pass its time; none means the
  // system's.
  DropThread(ChatContext& chat, int dropAfter, Clock clock = nullptr);
  ~DropThread();
  DropThread(const DropThread&) = delete;
  DropThread& operator=(const DropThread&) = delete;

  // Starts the thread, below normal priority (none for a setting of 0 or
  // less). Fails when a thread runs already or none can be made.
  Status start();
  // Ends the pass under way after the user it is handling, or the wait at
  // once, and waits for the thread. Not from the thread itself.
  void stop();
  bool running() const { return thread_.joinable(); }

  // One pass now, under the registry's lock, at the clock's time: what the
  // thread does every period.
  void runPass();

 private:
  void loop();

  ChatContext& chat_;
  Clock clock_;
  int dropAfter_;
  std::int64_t periodSeconds_;
  std::atomic<bool> stopping_{false};  // read by a pass between users
  std::mutex waitLock_;                // with wake_: a stop ends the wait at once
  std::condition_variable wake_;
  std::thread thread_;
};

}  // namespace corvatel
