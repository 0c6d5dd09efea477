// Signed messages waiting for their sender's public key. A user learned from a
// message that carries no key (ReplyHere, Here) signs everything it sends, and
// its messages cannot be checked until its key arrives. Instead of being lost
// they wait here, a few per user and a few seconds each, while the user is
// asked for the key. This store only keeps them, bounded and in order; what
// holding and releasing mean for the chat is messaging/key_recovery.h.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "messaging/message_origin.h"

namespace corvatel {

class HeldMessages {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;

  // Enough for a burst of lines typed while the key is on its way, bounded
  // whatever peers send: at most 8 per user and 64 in all (about 200 KB).
  static constexpr std::size_t kPerUser = 8;
  static constexpr std::size_t kInAll = 64;
  // A key request is answered at once; a key that has not come within this
  // time is not coming.
  static constexpr std::chrono::seconds kHoldTime{5};
  // A user is asked for its key at most once in this time.
  static constexpr std::chrono::seconds kRequestInterval{60};

  // A received message as the dispatcher needs it to handle it again.
  struct Message {
    std::vector<std::uint8_t> bytes;  // from its type byte on
    MessageOrigin origin;
    std::string id;                   // the nine characters of its datagram id
  };
  // One user's messages, in the order they arrived.
  struct Batch {
    std::string nick;
    std::vector<Message> messages;
  };

  explicit HeldMessages(Now now = Clock::now) : now_(std::move(now)) {}

  // Keeps a message of the user `nick` for the hold time. False, keeping
  // nothing, when that user or all users together already have as many held
  // as allowed.
  bool hold(std::string_view nick, Message message);
  // True when `nick` may be asked for its key now (it was not within the
  // request interval); the request is then counted as made.
  bool mayAsk(std::string_view nick);
  // Takes out the messages of every user for whom `ready` is true.
  std::vector<Batch> takeReady(const std::function<bool(std::string_view nick)>& ready);
  // Takes out the messages held longer than the hold time.
  std::vector<Batch> takeExpired();
  // Forgets every message and every request.
  void clear();

  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }

 private:
  struct Entry {
    Message message;
    Clock::time_point expires;
  };
  struct Waiting {
    std::string nick;
    std::deque<Entry> entries;
  };

  Waiting* waitingFor(std::string_view nick);
  void removeEmpty();

  Now now_;
  std::vector<Waiting> waiting_;                                 // in the order users were first held for
  std::vector<std::pair<std::string, Clock::time_point>> asked_;  // the last request to each user
  std::size_t count_ = 0;
};

}  // namespace corvatel
