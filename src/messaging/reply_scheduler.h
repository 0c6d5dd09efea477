// Replies sent after a delay. Peers answering the same request (a List, a
// Here, a Join of a channel with a topic) spread their replies over a random
// 0-500 ms; the handler decides on its reply and its delay and hands it here,
// so the receive thread goes straight on to the next datagram and commands
// are never held up behind a reply's delay. One timer thread sends each reply
// when it is due, holding the registry's lock only to build and send it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace corvatel {

// A delay of 0 to 500 ms, drawn afresh for every reply.
std::chrono::milliseconds randomReplyDelay();

class ReplyScheduler {
 public:
  using Job = std::function<void()>;
  using Clock = std::chrono::steady_clock;

  // Every job runs holding `rosterLock`.
  explicit ReplyScheduler(std::recursive_mutex& rosterLock);
  // Stops the timer thread; pending replies are dropped.
  ~ReplyScheduler();
  ReplyScheduler(const ReplyScheduler&) = delete;
  ReplyScheduler& operator=(const ReplyScheduler&) = delete;

  // Starts the timer thread. Until then replies wait (runPending sends them).
  void start();
  // Ends the timer thread and waits for it.
  void stop();

  // Sends `job` after `delay`. Replies due at the same time go in the order
  // they were scheduled.
  void schedule(std::chrono::milliseconds delay, Job job);
  // Forgets every reply not sent yet: the network they were meant for is
  // going. Called with the roster lock held, so no reply is half sent.
  void dropPending();
  // Runs every pending reply now, on the calling thread, in due order.
  void runPending();
  std::size_t pendingCount() const;

 private:
  struct Entry {
    Job job;
    std::uint64_t epoch;  // dropPending makes every earlier epoch stale
  };
  using Queue = std::multimap<Clock::time_point, Entry>;

  void run();
  // Runs the job under the roster lock unless dropPending came first.
  void send(Entry& entry);

  std::recursive_mutex& rosterLock_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  Queue queue_;
  std::uint64_t epoch_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace corvatel
