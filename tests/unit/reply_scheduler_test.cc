/*
 * Exercises the reply scheduler: the random reply delay's range and spread, due-time order of
 * callbacks run by hand, and dropping of pending ones. It also covers a started worker that runs
 * callbacks while holding the roster mutex given at construction, and whose stop discards anything
 * still pending.
 */
#include "messaging/reply_scheduler.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace corvatel {
namespace {

using std::chrono::milliseconds;

TEST(ReplyDelay, StaysWithinHalfASecondAndVaries) {
  std::set<milliseconds::rep> seen;
  for (int draw = 0; draw < 2000; ++draw) {
    const milliseconds delay = randomReplyDelay();
    ASSERT_GE(delay.count(), 0);
    ASSERT_LE(delay.count(), 500);
    seen.insert(delay.count());
  }
  // With 2000 draws that each fall in 0..500 ms, more than 100 distinct values show the delay is
  // spread out and not fixed.
  EXPECT_GT(seen.size(), 100u) << "peers answering one request spread their replies";
}

TEST(ReplyScheduler, PendingRepliesGoInDueOrderAndDroppedOnesNever) {
  std::recursive_mutex roster;
  ReplyScheduler replies(roster);
  std::string sent;
  replies.schedule(milliseconds(300), [&] { sent += 'c'; });
  replies.schedule(milliseconds(100), [&] { sent += 'a'; });
  replies.schedule(milliseconds(100), [&] { sent += 'b'; });
  EXPECT_EQ(replies.pendingCount(), 3u);
  replies.runPending();
  EXPECT_EQ(sent, "abc") << "by due time; equal times in the order scheduled";

  replies.schedule(milliseconds(0), [&] { sent += 'x'; });
  replies.dropPending();
  replies.runPending();
  EXPECT_EQ(sent, "abc");
  EXPECT_EQ(replies.pendingCount(), 0u);
}

TEST(ReplyScheduler, SendsUnderTheRosterLockAndStopsWithRepliesPending) {
  std::recursive_mutex roster;
  ReplyScheduler replies(roster);
  replies.start();

  std::promise<bool> lockHeld;
  replies.schedule(milliseconds(0), [&] {
    // Another thread cannot take the roster lock while a reply is built.
    auto other = std::async(std::launch::async, [&] {
      // On a recursive mutex, try_lock from this thread could succeed even while the lock is held
      // here, so the check runs on a separate async thread. That thread gets the lock only if the
      // reply thread does not hold it.
      const bool taken = roster.try_lock();
      if (taken) roster.unlock();
      return taken;
    });
    lockHeld.set_value(!other.get());
  });
  auto result = lockHeld.get_future();
  // The 30 s bound turns a worker that never runs the callback into a failure instead of a hung
  // test.
  ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_TRUE(result.get());

  bool late = false;
  replies.schedule(std::chrono::hours(1), [&] { late = true; });
  replies.stop();  // returns without waiting for the hour
  replies.runPending();
  EXPECT_FALSE(late) << "a stop drops what is pending";
}

}  // namespace
}  // namespace corvatel
