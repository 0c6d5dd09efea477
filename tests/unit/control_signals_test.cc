#include "platform/control_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace corvatel {
namespace {

constexpr auto kPatience = std::chrono::seconds(5);

// The signals are blocked as main blocks them, and unblocked again after the
// test (every signal sent has been taken by then).
class ControlSignals : public ::testing::Test {
 protected:
  ControlSignals() {
    pthread_sigmask(SIG_SETMASK, nullptr, &before_);
    blocked_ = blockControlSignals().ok();
  }
  ~ControlSignals() override { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

  // Records what the callbacks see; SIGWINCH stands for a call of onResize.
  void record(int signal) {
    std::lock_guard guard(lock_);
    seen_.push_back(signal);
    changed_.notify_all();
  }
  bool awaitSeen(std::size_t count) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, kPatience, [&] { return seen_.size() >= count; });
  }

  bool blocked_ = false;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<int> seen_;

 private:
  sigset_t before_;
};

TEST_F(ControlSignals, EachSignalReachesItsCallbackUntilTheThreadStops) {
  ASSERT_TRUE(blocked_);
  const std::vector<int> sent = {SIGWINCH, SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGWINCH};
  {
    ControlSignalThread thread;
    ASSERT_TRUE(thread.start([&](int signal) { record(signal); }, [&] { record(SIGWINCH); }).ok());
    for (std::size_t i = 0; i < sent.size(); ++i) {
      ::kill(::getpid(), sent[i]);
      ASSERT_TRUE(awaitSeen(i + 1)) << "signal " << sent[i];
    }
  }  // the destructor ends the thread while it waits for the next signal
  std::lock_guard guard(lock_);
  EXPECT_EQ(seen_, sent);
}

// The owner stops the thread before it destroys what the callbacks touch:
// stop must not return while a callback is still running.
TEST_F(ControlSignals, StopWaitsForTheCallbackUnderWay) {
  ASSERT_TRUE(blocked_);
  bool finished = false;
  ControlSignalThread thread;
  ASSERT_TRUE(thread.start([](int) {},
                           [&] {
                             record(SIGWINCH);
                             std::this_thread::sleep_for(std::chrono::milliseconds(200));
                             finished = true;
                           })
                  .ok());
  ::kill(::getpid(), SIGWINCH);
  ASSERT_TRUE(awaitSeen(1));
  thread.stop();
  EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace corvatel
