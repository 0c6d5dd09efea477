/*
 * Holds one process-wide current Transport behind a mutex, starting as one that drops everything.
 * currentTransport hands out a shared_ptr, so a caller keeps its transport alive across a
 * replacement; replaceTransport swaps in the new one and returns the previous.
 */
#include "net/transport.h"

#include <mutex>

namespace corvatel {
namespace {

// Without a network there is nowhere to send: everything is taken and dropped.
class NoTransport : public Transport {
 public:
  // Reports the whole length as sent, so callers see no failure.
  int sendToAll(std::span<const std::uint8_t> datagram) override { return static_cast<int>(datagram.size()); }
  int sendToUser(const User&, std::span<const std::uint8_t>) override { return -1; }
};

struct Slot {
  std::mutex lock;
  std::shared_ptr<Transport> current = std::make_shared<NoTransport>();
};

Slot& slot() {
  static Slot instance;
  return instance;
}

}  // namespace

std::shared_ptr<Transport> currentTransport() {
  Slot& s = slot();
  std::lock_guard guard(s.lock);
  return s.current;
}

std::shared_ptr<Transport> replaceTransport(std::shared_ptr<Transport> replacement) {
  // A null replacement restores the dropping transport, so currentTransport never returns null.
  if (!replacement) replacement = std::make_shared<NoTransport>();
  Slot& s = slot();
  std::lock_guard guard(s.lock);
  s.current.swap(replacement);
  return replacement;
}

}  // namespace corvatel
