/*
 * Filters the datagrams of one receiver. Expired records are dropped from the front, then one scan
 * from the newest record both looks for a copy and counts the records from the same source.
 */
#include "net/duplicate_window.h"

#include <iterator>

namespace corvatel {

FilterVerdict DuplicateWindow::check(const DatagramId& id, const SocketAddress& source, std::int64_t now,
                                     std::uint32_t maxRate, FloodCheck floodCheck) {
  const Record incoming{id, source, now};

  while (!records_.empty() && now - records_.front().time > kDuplicateWindowSeconds) records_.pop_front();

  std::uint32_t fromSameSource = 0;
  for (auto it = records_.rbegin(); it != records_.rend(); ++it) {
    if (it->source == source && it->id == incoming.id) {
      // A copy is moved to the back with the new time, so a datagram repeated often stays in the
      // window.
      records_.erase(std::next(it).base());
      records_.push_back(incoming);
      return FilterVerdict::Duplicate;
    }
    // Only records newer than a copy are counted, and a flooding datagram is not filed.
    if (floodCheck == FloodCheck::On && it->source == source && ++fromSameSource > maxRate) {
      return FilterVerdict::Flood;
    }
  }
  // The oldest record makes room: with maxRate 15 the window never holds more than 60 records.
  if (records_.size() >= 4 * static_cast<std::size_t>(maxRate)) records_.pop_front();
  records_.push_back(incoming);
  return FilterVerdict::Accept;
}

}  // namespace corvatel
