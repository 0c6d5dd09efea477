// The recent datagrams of one receiver, used to drop repeated copies of a
// datagram and to notice a sender that floods: at most four times max_rate
// records, none older than 60 seconds, one linear scan per datagram.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>

#include "base/socket_address.h"
#include "protocol/datagram.h"

namespace corvatel {

inline constexpr std::int64_t kDuplicateWindowSeconds = 60;

// The flood protection settings of the configuration. They outlive a network:
// a restart keeps the values last read.
struct FloodProtection {
  // Datagrams from one source within the duplicate window before it counts as
  // flooding; 0 turns duplicate filtering and flood protection off. Used as an
  // unsigned count.
  std::atomic<std::int32_t> maxRate{15};
  std::atomic<std::int32_t> ignoreTime{30};  // seconds a flooding user is ignored
};

enum class FilterVerdict { Accept, Duplicate, Flood };

// Whether datagrams filed in a window can make their source a flood: the
// program's own datagrams never do, however fast the user types.
enum class FloodCheck { On, Off };

class DuplicateWindow {
 public:
  // Files the datagram with id `id` from `source` arriving at `now` (seconds)
  // and tells whether it is new, a copy of a recent one (same id from the same
  // address and port: all 28 address bytes equal), or one too many from its
  // source (never with FloodCheck::Off). `maxRate` must not be 0 (0 switches
  // the filter off); the window holds at most 4 x maxRate records.
  FilterVerdict check(const DatagramId& id, const SocketAddress& source, std::int64_t now, std::uint32_t maxRate,
                      FloodCheck floodCheck = FloodCheck::On);

  std::size_t size() const { return records_.size(); }

 private:
  struct Record {
    DatagramId id;
    SocketAddress source;
    std::int64_t time;
  };
  std::deque<Record> records_;  // oldest first
};

}  // namespace corvatel
