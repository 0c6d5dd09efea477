// The lines entered, oldest first, for recall with the Up and Down keys. No two
// entries are equal; when full, the oldest goes first. A capacity of 0 keeps
// nothing.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <string>

namespace corvatel {

inline constexpr std::size_t kDefaultHistoryCapacity = 100;

class CommandHistory {
 public:
  explicit CommandHistory(std::size_t capacity = kDefaultHistoryCapacity) : capacity_(capacity) {}

  void setCapacity(std::size_t capacity) { capacity_ = capacity; }
  std::size_t capacity() const { return capacity_; }

  // Decides which lines may be kept: a line that holds a secret (the password
  // of a password channel) is never kept for recall.
  using Filter = std::function<bool(const std::u32string& line)>;
  void setFilter(Filter keep) { keep_ = std::move(keep); }

  // Files a line as the newest entry (dropping an equal older one) and puts the
  // recall position after it. False, keeping nothing, when the filter refuses
  // the line or the capacity is 0.
  bool file(const std::u32string& line);

  // Recall: the entry before or after the recall position, moving it; nothing
  // when there is none.
  const std::u32string* previous();
  const std::u32string* next();
  bool atNewest() const { return position_ >= entries_.size(); }
  bool atOldest() const { return position_ == 0; }

  const std::deque<std::u32string>& entries() const { return entries_; }

 private:
  std::size_t capacity_;
  std::deque<std::u32string> entries_;
  std::size_t position_ = 0;  // entries_.size() means after the newest
  Filter keep_;
};

// The process's history, sized by the configuration's command_line remember.
CommandHistory& commandHistory();

}  // namespace corvatel
