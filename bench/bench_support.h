// What the benchmarks share: a clock of the thread's CPU time, a console that
// discards its output, a fresh key pair, and the program's receive side with
// known users.
#pragma once

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "messaging/chat_context.h"
#include "messaging/dispatch.h"
#include "messaging/handlers.h"
#include "messaging/outbox.h"
#include "messaging/reply_scheduler.h"
#include "net/duplicate_window.h"
#include "roster/registry.h"
#include "secure/crypto.h"

namespace corvatel::bench {

// CPU time of this thread: on a loaded machine wall time would also count
// the time the thread waited for a core.
struct ThreadCpuClock {
  using duration = std::chrono::nanoseconds;
  using time_point = std::chrono::time_point<ThreadCpuClock>;
  static time_point now() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return time_point(std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
  }
};

struct DiscardingTerminal : Terminal {
  void write(std::string_view) override {}
  int columns() override { return 80; }
};

inline std::unique_ptr<CryptoContext> keyPair() {
  auto context = std::make_unique<CryptoContext>();
  std::string missing;
  if (!context->acquire(missing) || context->createKeyPair() != 0) std::abort();
  return context;
}

// The program's receive side: the handlers installed, #Main joined and current,
// and every nick of `nicks` a user in #Main whose signatures are checked with
// the peer's key.
class ReceiveSide {
 public:
  ReceiveSide(const CryptoContext& local, const CryptoContext& peer, std::span<const std::string> nicks)
      : chat_{registry_, outbox_, local, replies_} {
    installMessageHandlers(dispatcher_);
    User& me = registry_.localUser();
    setNick(me, "Me");
    me.publicKey = local.importPublicKey(local.publicKeyBlob());
    registry_.addLocalUser();
    registry_.setCurrentChannel(registry_.addToChannel("#Main", me, false));
    const PublicKey key = local.importPublicKey(peer.publicKeyBlob());
    for (const std::string& nick : nicks) {
      auto user = std::make_unique<User>();
      setNick(*user, nick);
      user->publicKey = key;
      registry_.addToChannel("#Main", *registry_.addUser(std::move(user)), false);
    }
  }

  // One datagram's message (from its type byte on), handled under the
  // registry's lock as the receive thread does.
  bool deliver(const std::vector<std::uint8_t>& message) {
    std::lock_guard roster(registry_.lock());
    return dispatcher_.dispatch(message, origin_, "000000042");
  }

  Registry& registry() { return registry_; }

 private:
  Registry registry_;
  Outbox outbox_{nullptr};
  ReplyScheduler replies_{registry_.lock()};
  ChatContext chat_;
  FloodProtection flood_;
  Dispatcher dispatcher_{chat_, flood_};
  MessageOrigin origin_{};
};

}  // namespace corvatel::bench
