/*
 * Stores held messages as one list per nick, each in arrival order, with count_ tracking the total
 * across all lists. hold appends a message with an expiry time; takeReady and takeExpired move
 * messages out, lower count_, and then drop the emptied lists. mayAsk keeps its own record of key
 * requests and prunes it on each call.
 */
#include "messaging/held_messages.h"

#include <algorithm>

#include "base/utf8.h"

namespace corvatel {

HeldMessages::Waiting* HeldMessages::waitingFor(std::string_view nick) {
  for (Waiting& waiting : waiting_) {
    if (equalNoCase(waiting.nick, nick)) return &waiting;
  }
  return nullptr;
}

void HeldMessages::removeEmpty() {
  std::erase_if(waiting_, [](const Waiting& waiting) { return waiting.entries.empty(); });
}

bool HeldMessages::hold(std::string_view nick, Message message) {
  // The total limit is checked first, so a full store adds no new waiting list; with kInAll at 64,
  // the 65th message is refused.
  if (count_ >= kInAll) return false;
  Waiting* waiting = waitingFor(nick);
  if (!waiting) waiting = &waiting_.emplace_back(Waiting{std::string(nick), {}});
  if (waiting->entries.size() >= kPerUser) return false;
  // The clock is steady, so appending keeps each list sorted by expiry: a message held at time t
  // expires at t plus 5 s.
  waiting->entries.push_back(Entry{std::move(message), now_() + kHoldTime});
  ++count_;
  return true;
}

bool HeldMessages::mayAsk(std::string_view nick) {
  const Clock::time_point now = now_();
  // Requests older than the interval no longer count: forgetting them keeps
  // the list as short as the users asked within the last minute.
  std::erase_if(asked_, [now](const auto& request) { return now - request.second >= kRequestInterval; });
  const bool askedRecently =
      std::any_of(asked_.begin(), asked_.end(), [nick](const auto& request) { return equalNoCase(request.first, nick); });
  if (askedRecently) return false;
  asked_.emplace_back(std::string(nick), now);
  return true;
}

std::vector<HeldMessages::Batch> HeldMessages::takeReady(const std::function<bool(std::string_view nick)>& ready) {
  std::vector<Batch> out;
  for (Waiting& waiting : waiting_) {
    if (waiting.entries.empty() || !ready(waiting.nick)) continue;
    Batch batch{waiting.nick, {}};
    for (Entry& entry : waiting.entries) batch.messages.push_back(std::move(entry.message));
    // count_ drops by the whole list, and the emptied list stays until removeEmpty, since erasing
    // it inside the range-for would break the iteration.
    count_ -= waiting.entries.size();
    waiting.entries.clear();
    out.push_back(std::move(batch));
  }
  removeEmpty();
  return out;
}

std::vector<HeldMessages::Batch> HeldMessages::takeExpired() {
  const Clock::time_point now = now_();
  std::vector<Batch> out;
  for (Waiting& waiting : waiting_) {
    Batch batch{waiting.nick, {}};
    // Held in order of arrival, so of expiry too.
    while (!waiting.entries.empty() && waiting.entries.front().expires <= now) {
      batch.messages.push_back(std::move(waiting.entries.front().message));
      waiting.entries.pop_front();
      --count_;
    }
    if (!batch.messages.empty()) out.push_back(std::move(batch));
  }
  removeEmpty();
  return out;
}

void HeldMessages::clear() {
  waiting_.clear();
  asked_.clear();
  count_ = 0;
}

}  // namespace corvatel
