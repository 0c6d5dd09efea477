// The recent datagrams of one receiver, used to drop repeated copies of a
// datagram and to notice a sender that floods: at most four times max_rate
// records, none older than 60 seconds, one linear scan per datagram.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <span>

#include <sys/socket.h>

namespace corvatel {

inline constexpr std::size_t kDatagramIdLength = 9;
inline constexpr std::int64_t kDuplicateWindowSeconds = 60;

// A source address as 28 bytes (family, port, address and, for IPv6, flow
// information and scope id; unused bytes zero): equal bytes, same source.
struct SourceKey {
  std::array<std::uint8_t, 28> bytes{};
  static SourceKey from(const sockaddr_storage& address);
  bool operator==(const SourceKey&) const = default;
};

enum class FilterVerdict { Accept, Duplicate, Flood };

class DuplicateWindow {
 public:
  // Files the datagram with id `id` from `source` arriving at `now` (seconds)
  // and tells whether it is new, a copy of a recent one, or one too many from its
  // source. `maxRate` must not be 0 (0 switches the filter off).
  FilterVerdict check(std::span<const char, kDatagramIdLength> id, const SourceKey& source, std::int64_t now,
                      std::uint32_t maxRate);

  std::size_t size() const { return records_.size(); }

 private:
  struct Record {
    std::array<char, kDatagramIdLength> id;
    SourceKey source;
    std::int64_t time;
  };
  std::deque<Record> records_;  // oldest first
};

}  // namespace corvatel
