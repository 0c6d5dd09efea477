// The receive path.
//
// BM_ReceivePath: one datagram after the socket: the choice of its receiver
// among those of the socket, frame check, own-datagram check, the duplicate
// and flood window, and a sink that does nothing. The window is kept full
// (4 x max_rate records) and every datagram is new, so each one costs a scan
// of the whole window.
//
// BM_DrainQueuedDatagrams: the receive thread taking a queue of datagrams off
// a real socket (one source, so most of them are dropped early as a flood),
// against a bare non-blocking recvmsg loop over the same kind of socket (bound
// to the wildcard address, arrival information on) and the same queue, in
// the same run. The "ratio" counter is the thread's cost per datagram over the
// bare loop's. It sends datagrams over loopback, so it runs only in a network
// namespace of its own (scripts/isolated.sh), and skips itself elsewhere.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "net/network.h"
#include "net/receive_thread.h"
#include "net/sockets.h"
#include "platform/udp_socket.h"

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

// The most datagrams queued on the socket before each measured drain.
constexpr int kMostQueued = 4096;

// True when loopback is the only interface: a namespace of our own.
bool onlyLoopback() {
  struct if_nameindex* names = ::if_nameindex();
  if (!names) return false;
  bool only = true;
  for (const struct if_nameindex* entry = names; entry->if_index != 0; ++entry) {
    only = only && std::string(entry->if_name) == "lo";
  }
  ::if_freenameindex(names);
  return only;
}

SocketAddress loopback(std::uint16_t port) { return SocketAddress::fromIpv4(in_addr{htonl(INADDR_LOOPBACK)}, port); }

// A receive buffer beyond the system's usual limit where we may (root in the
// namespace): the more datagrams queue, the less the wake-up weighs. Returns
// how many short datagrams it holds (about 1 kB of buffer each).
int enlargeReceiveBuffer(int fd) {
  const int wanted = 8 * 1024 * 1024;
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &wanted, sizeof wanted) != 0) {
    requestReceiveBuffer(fd, kReceiveBufferBytes);
  }
  int granted = 0;
  socklen_t length = sizeof granted;
  ::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &granted, &length);
  return std::min(kMostQueued, granted / 1024);
}

// Counts what reaches the end of the receive path, accepted or dropped as a
// flood. The first datagram after arm() holds the receive thread until
// release(), so that a queue can build up behind it.
class GateSink : public DatagramSink {
 public:
  void onDatagram(const ReceivedDatagram&) override { arrived(); }
  void onFlood(const ReceivedDatagram&) override { arrived(); }

  void arm() { state_.store(kArmed); }
  void waitUntilHeld() {
    for (int now = state_.load(); now != kHeld; now = state_.load()) state_.wait(now);
  }
  void release() {
    seen_.store(0);
    state_.store(kOpen);
    state_.notify_all();
  }
  void waitFor(int count) {
    for (int now = seen_.load(); now < count; now = seen_.load()) seen_.wait(now);
  }

 private:
  static constexpr int kOpen = 0, kArmed = 1, kHeld = 2;
  void arrived() {
    int expected = kArmed;
    if (state_.compare_exchange_strong(expected, kHeld)) {
      state_.notify_all();
      for (int now = state_.load(); now == kHeld; now = state_.load()) state_.wait(now);
      return;
    }
    seen_.fetch_add(1);
    seen_.notify_all();
  }
  std::atomic<int> state_{kOpen};
  std::atomic<int> seen_{0};
};

// Sends `count` datagrams with distinct ids to `port`.
void send(int from, std::uint16_t port, int count, int& nextId) {
  const SocketAddress to = loopback(port);
  for (int i = 0; i < count; ++i) {
    char text[32];
    const int length = std::snprintf(text, sizeof text, "X%09d0Ann", nextId++ % 1000000000);
    ::sendto(from, text, static_cast<std::size_t>(length) + 1, 0, to.get(), to.length());
  }
}

// A bare loop: one non-blocking recvmsg per datagram, with room for the
// arrival information, until the queue is empty. Returns the datagrams taken.
int bareDrain(int fd) {
  std::array<std::uint8_t, kMaxDatagram> buffer;
  union {
    char space[CMSG_SPACE(sizeof(in_pktinfo))];
    cmsghdr align;
  } control;
  sockaddr_in source{};
  int taken = 0;
  for (;;) {
    iovec data{buffer.data(), buffer.size()};
    msghdr message{};
    message.msg_name = &source;
    message.msg_namelen = sizeof source;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = &control;
    message.msg_controllen = sizeof control;
    if (::recvmsg(fd, &message, MSG_DONTWAIT) < 0) return taken;
    ++taken;
  }
}

void BM_DrainQueuedDatagrams(benchmark::State& state) {
  if (!onlyLoopback()) {
    state.SkipWithError("sends datagrams: run it inside scripts/isolated.sh");
    return;
  }
  using Clock = std::chrono::steady_clock;
  const InterfaceQuery query = [](std::vector<SystemInterface>& out) {
    out = {{"lo", "", 1, {loopback(0)}}};
    return true;
  };
  // The program's socket, as the network opens it, read by its receive thread.
  FloodProtection flood;
  Network network(flood);
  SystemSockets sockets(query);
  const NetInterface& lo = network.addInterface({loopback(0), 1});
  auto owned = std::make_unique<Receiver>();
  if (sockets.openReceiver(*owned, lo, 0, std::nullopt) != 0) {
    state.SkipWithError("cannot open the receiver");
    return;
  }
  Receiver& receiver = network.addReceiver(std::move(owned));
  // The bare loop's socket: the same options, the same buffer.
  const UniqueFd bare = openUdpSocket(AF_INET);
  bindWildcard(bare.get(), AF_INET, 0);
  enableArrivalInfo(bare.get(), AF_INET);
  const int queued = std::min(enlargeReceiveBuffer(bare.get()), enlargeReceiveBuffer(receiver.socket->descriptor()));
  const std::uint16_t barePort = boundPort(bare.get()).value_or(0);
  const UniqueFd sender = openUdpSocket(AF_INET);
  GateSink sink;
  if (!network.startReceiving(sink, {}).ok()) {
    state.SkipWithError("cannot start the receive thread");
    return;
  }

  int nextId = 0;
  Clock::duration bareTotal{};
  Clock::duration threadTotal{};
  for (auto _ : state) {
    send(sender.get(), barePort, queued, nextId);
    Clock::time_point began = Clock::now();
    const int taken = bareDrain(bare.get());
    bareTotal += Clock::now() - began;

    // Hold the thread on one datagram, queue the rest behind it, let go.
    sink.arm();
    send(sender.get(), receiver.port, 1, nextId);
    sink.waitUntilHeld();
    send(sender.get(), receiver.port, queued, nextId);
    began = Clock::now();
    sink.release();
    sink.waitFor(queued);
    const Clock::duration spent = Clock::now() - began;
    threadTotal += spent;
    state.SetIterationTime(std::chrono::duration<double>(spent).count());
    if (taken != queued) {
      state.SkipWithError("the system dropped queued datagrams");
      break;
    }
  }
  network.stopReceiving();
  const double datagrams = static_cast<double>(state.iterations()) * queued;
  const double bareNs = std::chrono::duration<double, std::nano>(bareTotal).count() / datagrams;
  const double threadNs = std::chrono::duration<double, std::nano>(threadTotal).count() / datagrams;
  state.counters["queued"] = queued;
  state.counters["ns_per_datagram"] = threadNs;
  state.counters["bare_ns_per_datagram"] = bareNs;
  state.counters["ratio"] = threadNs / bareNs;
}
BENCHMARK(BM_DrainQueuedDatagrams)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace corvatel
