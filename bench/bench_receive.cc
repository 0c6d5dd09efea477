// The receive path of one datagram after the socket: the choice of its
// receiver among those of the socket, frame check, own-datagram check, the
// duplicate and flood window, and a sink that does nothing. The window is kept
// full (4 x max_rate records) and every datagram is new, so each one costs a
// scan of the whole window.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>

#include <cstdio>
#include <string>
#include <vector>

#include "net/network.h"
#include "net/receive_thread.h"

namespace corvatel {
namespace {

// More datagrams than the largest window holds, so an id comes round again
// only after its record has left the window.
constexpr int kDatagrams = 8192;
// Sources the datagrams come from in turn: few enough per source that no
// window size here sees a flood.
constexpr int kSources = 64;

struct IgnoringSink : DatagramSink {
  void onDatagram(const ReceivedDatagram&) override {}
  void onFlood(const ReceivedDatagram&) override {}
};

struct Arrival {
  std::vector<std::uint8_t> bytes;
  SocketAddress source;
};

std::vector<Arrival> arrivals() {
  std::vector<Arrival> list;
  for (int i = 0; i < kDatagrams; ++i) {
    char header[16];
    std::snprintf(header, sizeof header, "X%09d0", i);
    std::string text = std::string(header) + "ann";
    text.push_back('\0');
    in_addr address{htonl(0x0A000000u + 2 + static_cast<std::uint32_t>(i % kSources))};
    list.push_back({{text.begin(), text.end()}, SocketAddress::fromIpv4(address, 8167)});
  }
  return list;
}

void BM_ReceivePath(benchmark::State& state) {
  const auto maxRate = static_cast<std::int32_t>(state.range(0));
  FloodProtection flood;
  flood.maxRate = maxRate;
  IgnoringSink sink;
  Network network(flood);
  network.setSink(&sink);
  NetInterface& interface = network.addInterface({SocketAddress::fromIpv4(in_addr{htonl(0x0A000001u)}), 0});
  Sender& sender = network.addSender(std::make_unique<Sender>(Sender{&interface, 40000, {}, 2}));
  auto owned = std::make_unique<Receiver>();
  owned->interface = &interface;
  owned->linkedSender = &sender;
  owned->port = 8167;
  owned->interfaceIndex = 2;
  Receiver& receiver = network.addReceiver(std::move(owned));
  // A unicast datagram to the receiver's own address, as replies come.
  Receiver* const receivers[] = {&receiver};
  ArrivedDatagram arrived;
  arrived.destination = interface.address;
  arrived.arrivalIndex = 2;

  const std::vector<Arrival> list = arrivals();
  std::size_t next = 0;
  auto arrive = [&] {
    const Arrival& arrival = list[next];
    next = (next + 1) % list.size();
    Receiver* chosen = receiverFor(receivers, arrived, {});
    chosen->lastSource = arrival.source;
    onDatagram(*chosen, arrival.bytes, receiveClockSeconds());
  };
  for (int i = 0; i < 4 * maxRate; ++i) arrive();  // fill the window
  for (auto _ : state) arrive();
  state.counters["window"] = static_cast<double>(receiver.window.size());
}
BENCHMARK(BM_ReceivePath)->Arg(15)->Arg(1000);

}  // namespace
}  // namespace corvatel
