// What one receiver heard in the last minute, for the network self-test: the
// peers' datagrams counted per second, the distinct sources among them, and
// when the program's own datagrams last came back by multicast or broadcast.
// Written by the receiver's thread for every datagram and read by the command
// that reports it, so a lock guards it; the storage is fixed (no allocation
// per datagram) and each record is one short scan of a few dozen slots.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

#include "base/socket_address.h"

namespace corvatel {

class HeardWindow {
 public:
  // How far back the window looks, in seconds.
  static constexpr std::int64_t kSpanSeconds = 60;
  // Distinct sources remembered; a LAN chat rarely has more talking at once,
  // and beyond them the report says "at least".
  static constexpr std::size_t kTrackedSources = 32;

  // A datagram of another program from `source` (address and port) at `now`
  // (seconds of a clock that never jumps).
  void recordPeer(const SocketAddress& source, std::int64_t now);
  // One of the program's own datagrams to everybody came back at `now`.
  void recordOwnReturn(std::int64_t now);

  struct Summary {
    std::uint64_t datagrams = 0;       // peers' datagrams within the span
    std::vector<SocketAddress> peers;  // their distinct sources, the most recently heard first
    bool morePeers = false;            // more sources were heard than could be remembered
    std::optional<std::int64_t> lastOwnReturn;  // when an own datagram last came back, ever
  };
  // What was heard in the span that ends at `now`.
  Summary summary(std::int64_t now) const;

 private:
  static constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::min();

  struct Second {
    std::int64_t time = kNever;  // the second these datagrams arrived in
    std::uint32_t count = 0;
  };
  struct Source {
    SocketAddress address;
    std::int64_t lastHeard = kNever;
  };

  static bool withinSpan(std::int64_t time, std::int64_t now) { return time != kNever && now - time < kSpanSeconds; }

  mutable std::mutex lock_;
  std::array<Second, kSpanSeconds> seconds_{};  // slot time % kSpanSeconds
  std::array<Source, kTrackedSources> sources_{};
  std::int64_t latestForgotten_ = kNever;  // the last time a source that had to make room was heard
  std::int64_t lastOwnReturn_ = kNever;
};

}  // namespace corvatel
