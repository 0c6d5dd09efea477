// What a large roster costs a received message: the per-datagram work must not
// grow with the number of users the program knows.
//
// BM_ChannelMsgFromFirstAndLast/N: N remote users are known, all in #Main
// (joined and current), all with a key. Each iteration hands the dispatcher
// one signed ChannelMsg from the first user of the list and one from the
// last, timed apart. "ratio_last_first" is the last one's cost over the first
// one's: 1 means the place of the signer in the list does not matter.
//
// BM_LookupAndMembership/N: the roster work of such a message alone (find the
// sender by nick, find the channel, test membership), for the last user of the
// list, at N users and, in the same run, at 10 users. "ratio_to_10_users" is
// the cost at N over the cost at 10.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench_support.h"
#include "roster/registry.h"

namespace corvatel {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = bench::ThreadCpuClock;

std::string nickNumber(int index) {
  char nick[16];
  std::snprintf(nick, sizeof nick, "user%05d", index);
  return nick;
}

Bytes signedChannelMsg(const CryptoContext& signer, const std::string& nick) {
  const std::string fields = std::string("2#Main") + '\0' + nick + '\0' + "Is the build green again?" + '\0';
  Bytes message(fields.begin(), fields.end());
  std::array<std::uint8_t, kSignatureSize> signature{};
  if (signer.signData(message, signature) != 0) std::abort();
  message.insert(message.end(), signature.begin(), signature.end());
  return message;
}

std::vector<std::string> numberedNicks(int users) {
  std::vector<std::string> nicks;
  for (int index = 0; index < users; ++index) nicks.push_back(nickNumber(index));
  return nicks;
}

// The roster work of one ChannelMsg from `nick`: the sender by nick, the
// channel by name, the membership test.
bool lookUp(Registry& registry, const std::string& nick) {
  std::lock_guard roster(registry.lock());
  const UserLookup sender = registry.lookupUser(nick);
  const Channel* channel = registry.findJoinedChannel("#Main");
  return sender.usable && channel && registry.isMember(*channel, *sender.user);
}

void BM_ChannelMsgFromFirstAndLast(benchmark::State& state) {
  const int users = static_cast<int>(state.range(0));
  const auto local = bench::keyPair();
  const auto peer = bench::keyPair();
  auto previous = replaceConsole(std::make_unique<Console>(std::make_unique<bench::DiscardingTerminal>(), Console::Options{}));
  bench::ReceiveSide receiver(*local, *peer, numberedNicks(users));
  const Bytes fromFirst = signedChannelMsg(*peer, nickNumber(0));
  const Bytes fromLast = signedChannelMsg(*peer, nickNumber(users - 1));

  Clock::duration first{}, last{};
  bool allShown = true;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    allShown &= receiver.deliver(fromFirst);
    const Clock::time_point middle = Clock::now();
    allShown &= receiver.deliver(fromLast);
    const Clock::time_point end = Clock::now();
    first += middle - start;
    last += end - middle;
  }
  replaceConsole(std::move(previous));
  if (!allShown) state.SkipWithError("a message was not handled");
  const double iterations = static_cast<double>(state.iterations());
  state.counters["first_us"] = std::chrono::duration<double, std::micro>(first).count() / iterations;
  state.counters["last_us"] = std::chrono::duration<double, std::micro>(last).count() / iterations;
  state.counters["ratio_last_first"] = std::chrono::duration<double>(last) / std::chrono::duration<double>(first);
}
BENCHMARK(BM_ChannelMsgFromFirstAndLast)->Arg(10)->Arg(10'000);

void BM_LookupAndMembership(benchmark::State& state) {
  const int users = static_cast<int>(state.range(0));
  const auto local = bench::keyPair();
  const auto peer = bench::keyPair();
  auto previous = replaceConsole(std::make_unique<Console>(std::make_unique<bench::DiscardingTerminal>(), Console::Options{}));
  bench::ReceiveSide small(*local, *peer, numberedNicks(10));
  bench::ReceiveSide large(*local, *peer, numberedNicks(users));
  const std::string lastOfSmall = nickNumber(9);
  const std::string lastOfLarge = nickNumber(users - 1);

  Clock::duration atTen{}, atN{};
  bool allFound = true;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    for (int repeat = 0; repeat < 100; ++repeat) allFound &= lookUp(small.registry(), lastOfSmall);
    const Clock::time_point middle = Clock::now();
    for (int repeat = 0; repeat < 100; ++repeat) allFound &= lookUp(large.registry(), lastOfLarge);
    const Clock::time_point end = Clock::now();
    atTen += middle - start;
    atN += end - middle;
  }
  replaceConsole(std::move(previous));
  if (!allFound) state.SkipWithError("a user was not found");
  const double lookups = 100.0 * static_cast<double>(state.iterations());
  state.counters["at_10_ns"] = std::chrono::duration<double, std::nano>(atTen).count() / lookups;
  state.counters["at_n_ns"] = std::chrono::duration<double, std::nano>(atN).count() / lookups;
  state.counters["ratio_to_10_users"] = std::chrono::duration<double>(atN) / std::chrono::duration<double>(atTen);
}
BENCHMARK(BM_LookupAndMembership)->Arg(10'000);

}  // namespace
}  // namespace corvatel
