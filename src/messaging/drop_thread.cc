#include "messaging/drop_thread.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>
#include <vector>

#include "console/output.h"
#include "messaging/chat_context.h"
#include "messaging/user_requests.h"
#include "net/interfaces.h"
#include "platform/thread_priority.h"
#include "roster/registry.h"

namespace corvatel {
namespace {

const char* const kDroppedLine = "[%ls] %ls (%ls) has been dropped from the network";

// The longest single wait. A drop_after of millions of minutes would overflow
// the clock's arithmetic and end every wait at once; no silence that long
// ever occurs, so a pass a year finds nothing to do either way.
constexpr std::chrono::seconds kLongestWait = std::chrono::hours(24 * 365);

}  // namespace

void dropSilentUsers(ChatContext& chat, std::int64_t now, std::int64_t periodSeconds,
                     const std::function<bool()>& stopRequested) {
  Registry& roster = chat.registry;
  // A copy: dropping a user takes it out of the list being walked.
  const std::vector<User*> users = roster.users();
  for (User* user : users) {
    if (stopRequested()) return;
    // A flood-ignored user stays until a lookup lifts the block.
    if (roster.isLocal(*user) || user->ignoreSeconds >= 1) continue;
    const double silence = static_cast<double>(now - user->lastHeard);
    if (silence <= static_cast<double>(periodSeconds)) continue;
    if (user->pendingPings >= kUnansweredPingsBeforeDrop) {
      printColoredLine(user->colorIndex & 0x0F, false, kDroppedLine, currentTimeText(true), user->nick,
                       addressText(user->replyAddress).value_or(""));
      roster.removeUser(*user);
      continue;
    }
    // Counted in pendingPings once it went out; a failed send has been reported.
    sendPingPong(chat, *user, false);
  }
}

DropThread::DropThread(ChatContext& chat, int dropAfter, Clock clock)
    : chat_(chat),
      clock_(clock ? std::move(clock) : Clock(Registry::systemClock)),
      dropAfter_(dropAfter),
      periodSeconds_(static_cast<std::int64_t>(dropAfter) * kDropPeriodSecondsPerMinute) {}

DropThread::~DropThread() { stop(); }

Status DropThread::start() {
  if (thread_.joinable()) return Status::fromErrno(EALREADY);
  // A negative setting would make every silence too short and every wait
  // endless: it drops nobody, as 0 does.
  if (dropAfter_ <= 0) return Status();
  stopping_ = false;
  try {
    thread_ = std::thread([this] { loop(); });
  } catch (const std::system_error& failure) {
    return Status::fromErrno(failure.code().value());
  }
  return Status();
}

void DropThread::stop() {
  if (!thread_.joinable()) return;
  {
    // Under the wait's lock: the thread is either before its wait, and sees
    // the flag, or inside it, and gets the notification.
    std::lock_guard guard(waitLock_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void DropThread::runPass() {
  if (dropAfter_ <= 0) return;
  std::lock_guard roster(chat_.registry.lock());
  dropSilentUsers(chat_, clock_(), periodSeconds_, [this] { return stopping_.load(); });
}

void DropThread::loop() {
  // Pinging can wait; reading the network and the keyboard cannot. Should the
  // priority stay, the passes are still right, only less polite.
  [[maybe_unused]] const Status lowered = lowerCurrentThreadPriority();
  const auto period = std::min<std::chrono::seconds>(std::chrono::seconds(periodSeconds_), kLongestWait);
  for (;;) {
    runPass();
    std::unique_lock guard(waitLock_);
    if (wake_.wait_for(guard, period, [this] { return stopping_.load(); })) return;
  }
}

}  // namespace corvatel
