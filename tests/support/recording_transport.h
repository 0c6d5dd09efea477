// A Transport that records every datagram instead of sending it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "net/interfaces.h"
#include "net/transport.h"

namespace corvatel::testing {

struct SentDatagram {
  std::string to;  // "*" for everybody, else the address it went to ("10.0.0.2:8167")
  ReceiverId heardOn;  // the receiver whose sender it left through (none for everybody)
  std::vector<std::uint8_t> bytes;

  // The datagram from its type byte on: what the layouts describe.
  std::vector<std::uint8_t> message() const {
    return bytes.size() < 10 ? std::vector<std::uint8_t>{} : std::vector<std::uint8_t>(bytes.begin() + 10, bytes.end());
  }
};

class RecordingTransport : public Transport {
 public:
  int sendToAll(std::span<const std::uint8_t> datagram) override {
    sent.push_back({"*", {}, {datagram.begin(), datagram.end()}});
    return static_cast<int>(datagram.size());
  }
  int sendTo(ReceiverId heardOn, const SocketAddress& address, std::span<const std::uint8_t> datagram) override {
    sent.push_back({addressText(address).value_or("(none)"), heardOn, {datagram.begin(), datagram.end()}});
    return userResult ? *userResult : static_cast<int>(datagram.size());
  }

  std::vector<SentDatagram> sent;
  // What sendTo returns instead of the whole length, when set.
  std::optional<int> userResult;
};

}  // namespace corvatel::testing
