#include "messaging/reply_scheduler.h"

#include <random>

namespace corvatel {
namespace {

// The reply delay: a draw of 0-32767, taken modulo 500 above 500.
constexpr int kLargestDraw = 32767;
constexpr int kLongestReplyDelayMs = 500;

}  // namespace

std::chrono::milliseconds randomReplyDelay() {
  static std::mutex lock;
  static std::minstd_rand generator(
      static_cast<std::minstd_rand::result_type>(std::chrono::system_clock::now().time_since_epoch().count()));
  int draw;
  {
    std::lock_guard guard(lock);
    draw = std::uniform_int_distribution<int>(0, kLargestDraw)(generator);
  }
  if (draw > kLongestReplyDelayMs) draw %= kLongestReplyDelayMs;
  return std::chrono::milliseconds(draw);
}

ReplyScheduler::ReplyScheduler(std::recursive_mutex& rosterLock) : rosterLock_(rosterLock) {}

ReplyScheduler::~ReplyScheduler() { stop(); }

void ReplyScheduler::start() {
  std::lock_guard guard(lock_);
  if (thread_.joinable()) return;
  stopping_ = false;
  thread_ = std::thread([this] { run(); });
}

void ReplyScheduler::stop() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
    queue_.clear();
    ++epoch_;
  }
  changed_.notify_all();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void ReplyScheduler::schedule(std::chrono::milliseconds delay, Job job) {
  {
    std::lock_guard guard(lock_);
    queue_.emplace(Clock::now() + delay, Entry{std::move(job), epoch_});
  }
  changed_.notify_all();
}

void ReplyScheduler::dropPending() {
  std::lock_guard guard(lock_);
  queue_.clear();
  ++epoch_;
}

std::size_t ReplyScheduler::pendingCount() const {
  std::lock_guard guard(lock_);
  return queue_.size();
}

void ReplyScheduler::send(Entry& entry) {
  std::lock_guard roster(rosterLock_);
  {
    // dropPending runs under the roster lock: once we hold it, a reply of a
    // network that has gone is known to be stale.
    std::lock_guard guard(lock_);
    if (entry.epoch != epoch_) return;
  }
  entry.job();
}

void ReplyScheduler::runPending() {
  for (;;) {
    Entry entry;
    {
      std::lock_guard guard(lock_);
      if (queue_.empty()) return;
      entry = std::move(queue_.begin()->second);
      queue_.erase(queue_.begin());
    }
    send(entry);
  }
}

void ReplyScheduler::run() {
  std::unique_lock guard(lock_);
  while (!stopping_) {
    if (queue_.empty()) {
      changed_.wait(guard);
      continue;
    }
    const auto due = queue_.begin()->first;
    if (Clock::now() < due) {
      changed_.wait_until(guard, due);
      continue;
    }
    Entry entry = std::move(queue_.begin()->second);
    queue_.erase(queue_.begin());
    // The roster lock is taken without holding ours: handlers schedule while
    // holding the roster lock.
    guard.unlock();
    send(entry);
    guard.lock();
  }
}

}  // namespace corvatel
