// What the benchmarks share: a clock of the thread's CPU time, a console that
// discards its output, and a fresh key pair.
#pragma once

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include "console/console.h"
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

}  // namespace corvatel::bench
