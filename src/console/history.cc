/*
 * Keeps the recall list: file drops an equal older line (and the oldest when full), appends the
 * new one and puts the recall position past it; previous and next step that position and return
 * pointers into the deque.
 */
#include "console/history.h"

#include <algorithm>

namespace corvatel {

bool CommandHistory::file(const std::u32string& line) {
  if (capacity_ == 0 || (keep_ && !keep_(line))) return false;
  // Trimmed one line per filed line, also after the capacity shrank.
  if (entries_.size() >= capacity_) entries_.pop_front();
  std::erase(entries_, line);
  entries_.push_back(line);
  position_ = entries_.size();
  return true;
}

const std::u32string* CommandHistory::previous() {
  if (position_ == 0 || entries_.empty()) return nullptr;
  // From past the newest (position equal to size, say 3 of 3), this yields index 2, the newest
  // entry.
  position_ = std::min(position_, entries_.size()) - 1;
  return &entries_[position_];
}

const std::u32string* CommandHistory::next() {
  // On the newest entry this returns nothing and leaves the position on it.
  if (position_ + 1 >= entries_.size()) return nullptr;
  ++position_;
  return &entries_[position_];
}

CommandHistory& commandHistory() {
  static CommandHistory history;
  return history;
}

}  // namespace corvatel
