/*
 * Tests DropThread and dropSilentUsers, which ping users silent for longer than a period and drop
 * them once enough pings went unanswered. The fixture adds ann and bob as remote users heard at
 * kStart and moves time through the atomic now_, which is read by the clock given to each
 * DropThread. Passes run by the test and by the thread therefore see the same time. Pings are
 * counted from the fixture's sent datagrams by address.
 */
#include "messaging/drop_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <thread>

#include "support/message_fixture.h"

namespace corvatel {
namespace {

using testing::Lines;
using namespace std::chrono_literals;

class DropThreadTest : public testing::MessageTest {
 protected:
  DropThreadTest() : ann_(&addRemote("ann")), bob_(&addRemote("bob")) {
    ann_->lastHeard = bob_->lastHeard = kStart;
    registry().localUser().lastHeard = 0;  // silent since ever: still never pinged
  }

  // The PingPong requests sent to `to` (an address text) so far.
  std::size_t pingsTo(const std::string& to) {
    // Holds the registry lock while reading the sent datagrams, since the threaded test scans them
    // while the drop thread runs.
    std::lock_guard roster(registry().lock());
    std::size_t count = 0;
    for (const testing::SentDatagram& datagram : sent()) {
      const testing::Bytes message = datagram.message();
      if (datagram.to == to && message.size() > 1 && message[0] == 'P' && message[1] == '0') ++count;
    }
    return count;
  }
  std::size_t pingsTo(const User& user) { return pingsTo(replyTo(user)); }

  static constexpr std::int64_t kStart = 1'000'000;
  // Atomic because the drop thread reads it through the clock while the test thread writes it.
  std::atomic<std::int64_t> now_{kStart};
  DropThread::Clock clock() {
    return [this] { return now_.load(); };
  }
  User* ann_;
  User* bob_;
};

// With drop_after 1 the period is 15 s: silent for more than that, a user is
// pinged on three passes and dropped on the fourth.
TEST_F(DropThreadTest, SilentUserIsPingedThriceThenDropped) {
  const std::string annAddress = replyTo(*ann_);
  registry().addToChannel("#dev", *ann_, false);
  DropThread drops(chat(), 1, clock());
  // Silent for exactly 15 s is not more than the period, so there is no ping yet.
  now_ = kStart + 15;
  drops.runPass();
  EXPECT_EQ(pingsTo(*ann_), 0u) << "silent for the period only";
  for (int pass = 1; pass <= 3; ++pass) {
    // Passes run at kStart + 16, 31 and 46; each is more than 15 s after ann was last heard, so
    // each sends one more ping.
    now_ = kStart + 1 + 15 * pass;
    bob_->lastHeard = now_;  // bob keeps talking
    drops.runPass();
    EXPECT_EQ(pingsTo(*ann_), static_cast<std::size_t>(pass));
    EXPECT_EQ(ann_->pendingPings, pass);
  }
  EXPECT_TRUE(printed().empty());
  // The fourth silent pass, at kStart + 61, drops ann with three pings pending; it prints one line
  // and removes #dev, whose only member she was.
  now_ += 15;
  bob_->lastHeard = now_;
  drops.runPass();
  EXPECT_EQ(pingsTo(annAddress), 3u) << "dropped, not pinged again";
  EXPECT_EQ(sent().size(), 3u) << "bob and the local user never pinged";
  const Lines lines = printed();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex("\\[\\d\\d:\\d\\d:\\d\\d\\] ann \\(" + annAddress +
                                                    "\\) has been dropped from the network")))
      << lines[0];
  EXPECT_EQ(registry().lookupUser("ann").user, nullptr);
  EXPECT_EQ(registry().findChannel("#dev", false), nullptr) << "its last member took the channel with it";
}

// Who is left alone: the local user, an ignored flooder, anyone heard within
// the period, whatever its pending pings.
TEST_F(DropThreadTest, PassSkipsWhoIsNotSilent) {
  struct Case {
    int dropAfter;
    std::int64_t silence;
    double ignoreSeconds;
    int pendingPings;
    bool pinged;
  };
  // The period is 15 s times dropAfter, so with 5 it is 75 s: 70 s of silence stays unpinged and
  // 80 s is pinged. An ignore time of 30 s keeps ann unpinged after 16 s of silence, while 0.5 s
  // does not, and dropAfter 0 or -1 turns passes off.
  const Case cases[] = {
      {5, 70, 0, 0, false}, {5, 80, 0, 0, true},  {1, 16, 30, 0, false}, {1, 1000, 1, 3, false},
      {1, 10, 0, 5, false}, {1, 16, 0.5, 0, true}, {0, 1000, 0, 0, false}, {-1, 1000, 0, 0, false},
  };
  for (const Case& c : cases) {
    clearOutput();
    ann_->lastHeard = kStart - c.silence;
    ann_->ignoreSeconds = c.ignoreSeconds;
    ann_->pendingPings = c.pendingPings;
    bob_->lastHeard = kStart;
    now_ = kStart;
    // A fresh DropThread per case runs one pass directly, without starting a thread.
    DropThread(chat(), c.dropAfter, clock()).runPass();
    EXPECT_EQ(pingsTo(*ann_), c.pinged ? 1u : 0u) << c.dropAfter << " " << c.silence << " " << c.ignoreSeconds;
    EXPECT_EQ(sent().size(), c.pinged ? 1u : 0u);
    EXPECT_EQ(registry().lookupUser("ann").user, ann_) << "nobody dropped";
  }
}

TEST_F(DropThreadTest, StopEndsThePassAfterTheUserItHandles) {
  ann_->lastHeard = bob_->lastHeard = kStart - 100;
  int asked = 0;
  std::lock_guard roster(registry().lock());
  // The stop predicate is false when first asked and true afterwards, so ann, handled first, gets
  // her ping and bob is never reached.
  dropSilentUsers(chat(), kStart, 15, [&] { return ++asked > 1; });
  EXPECT_EQ(pingsTo(*ann_), 1u);
  EXPECT_EQ(pingsTo(*bob_), 0u) << "the stop came while ann was handled";
}

// The thread runs its first pass at once; a stop ends its wait at once.
TEST_F(DropThreadTest, ThreadPassesAtOnceAndStopsAtOnce) {
  now_ = kStart + 100;
  DropThread drops(chat(), 1, clock());
  ASSERT_TRUE(drops.start().ok());
  EXPECT_FALSE(drops.start().ok()) << "one thread at a time";
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (pingsTo(*ann_) == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(pingsTo(*ann_), 1u);
  const auto stopping = std::chrono::steady_clock::now();
  drops.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, 2s) << "not the 15 s period";
  EXPECT_FALSE(drops.running());
  EXPECT_EQ(pingsTo(*ann_), 1u);

  // A period too long for the clock's arithmetic still waits.
  std::atomic<int> passes{0};
  // The clock counts its calls: a single call in 300 ms shows that the first pass ran and the
  // thread then waited instead of passing again.
  DropThread endless(chat(), std::numeric_limits<int>::max(), [&] {
    ++passes;
    return now_.load();
  });
  ASSERT_TRUE(endless.start().ok());
  std::this_thread::sleep_for(300ms);
  endless.stop();
  EXPECT_EQ(passes, 1);

  DropThread off(chat(), 0, clock());
  EXPECT_TRUE(off.start().ok());
  EXPECT_FALSE(off.running()) << "drop_after 0: no thread";
}

}  // namespace
}  // namespace corvatel
