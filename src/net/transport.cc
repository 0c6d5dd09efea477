#include "net/transport.h"

namespace corvatel {
namespace {

// Without a network there is nowhere to send: everything is taken and dropped.
class NoTransport : public Transport {
 public:
  int sendToAll(std::span<const std::uint8_t> datagram) override { return static_cast<int>(datagram.size()); }
  int sendToUser(const User&, std::span<const std::uint8_t>) override { return -1; }
};

std::unique_ptr<Transport>& slot() {
  static std::unique_ptr<Transport> current = std::make_unique<NoTransport>();
  return current;
}

}  // namespace

Transport& transport() { return *slot(); }

std::unique_ptr<Transport> replaceTransport(std::unique_ptr<Transport> replacement) {
  auto previous = std::move(slot());
  slot() = replacement ? std::move(replacement) : std::make_unique<NoTransport>();
  return previous;
}

}  // namespace corvatel
