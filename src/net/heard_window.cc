/*
 * Counts peers' datagrams in a ring of 60 one-second slots and keeps a fixed table of recent
 * sources, all under one lock. summary then counts only the entries that fall inside the span
 * ending at the given time.
 */
#include "net/heard_window.h"

#include <algorithm>

namespace corvatel {

void HeardWindow::recordPeer(const SocketAddress& source, std::int64_t now) {
  std::lock_guard guard(lock_);
  // A negative `now` still maps into 0..59. For -1, ((-1 % 60) + 60) % 60 gives 59.
  Second& second = seconds_[static_cast<std::size_t>(((now % kSpanSeconds) + kSpanSeconds) % kSpanSeconds)];
  // A slot last used a minute or more ago is reset before it counts this second.
  if (second.time != now) second = {now, 0};
  ++second.count;

  Source* place = nullptr;
  for (Source& known : sources_) {
    if (known.lastHeard != kNever && known.address == source) {
      place = &known;
      break;
    }
    // The slot heard least recently (a free one is never heard) makes room.
    if (!place || known.lastHeard < place->lastHeard) place = &known;
  }
  // Evicting a different source that is still within the span means the report must say more peers
  // were heard.
  if (!(place->address == source) && withinSpan(place->lastHeard, now)) {
    latestForgotten_ = std::max(latestForgotten_, place->lastHeard);
  }
  *place = {source, now};
}

void HeardWindow::recordOwnReturn(std::int64_t now) {
  std::lock_guard guard(lock_);
  lastOwnReturn_ = now;
}

HeardWindow::Summary HeardWindow::summary(std::int64_t now) const {
  std::lock_guard guard(lock_);
  Summary summary;
  for (const Second& second : seconds_) {
    if (withinSpan(second.time, now)) summary.datagrams += second.count;
  }
  std::vector<const Source*> heard;
  for (const Source& source : sources_) {
    if (withinSpan(source.lastHeard, now)) heard.push_back(&source);
  }
  std::stable_sort(heard.begin(), heard.end(),
                   [](const Source* a, const Source* b) { return a->lastHeard > b->lastHeard; });
  for (const Source* source : heard) summary.peers.push_back(source->address);
  summary.morePeers = withinSpan(latestForgotten_, now);
  if (lastOwnReturn_ != kNever) summary.lastOwnReturn = lastOwnReturn_;
  return summary;
}

}  // namespace corvatel
