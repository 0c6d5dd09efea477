// The network's own rules: which datagrams are the program's own, which
// receiver of a socket a datagram belongs to, the receive path from the frame
// check to the sink, and what a send reports and traces; and, on a real
// loopback socket, how a receive thread fails to start or is misused.
#include "net/network.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "base/verbose.h"
#include "console/output.h"
#include "net/network_config.h"
#include "net/receive_thread.h"
#include "support/captured_console.h"

namespace corvatel {
namespace {

using Lines = std::vector<std::string>;

// Like the configuration test's helper, but also sets a port. The family still follows from a
// colon, and a failed conversion yields an empty address after failing the test.
SocketAddress address(std::string_view text, std::uint16_t port = 0, std::uint32_t scopeId = 0) {
  const int family = text.find(':') == std::string_view::npos ? AF_INET : AF_INET6;
  auto converted = numericAddress(text, family);
  EXPECT_TRUE(converted) << text;
  if (!converted) return {};
  converted->setPort(port);
  converted->setScopeId(scopeId);
  return *converted;
}

// Copies the characters only, with no terminating zero byte.
std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// A network of socketless objects: senders on 10.0.0.1 (port 40000) and
// fe80::1%2 (port 40001), receivers on ports 8167 (the primary) and 8168.
struct TestNetwork {
  FloodProtection flood;
  // Built from flood, so it must be declared after it.
  Network network;
  // Pointers into objects the network owns; they stay valid as long as the TestNetwork lives.
  Sender* ipv4Sender;
  Sender* ipv6Sender;
  Receiver* primary;
  Receiver* second;

  // generation is passed to the network. SendTo shows that a receiver id from a network of another
  // generation is not found in this one.
  explicit TestNetwork(std::uint32_t generation = 1) : network(flood, generation) {
    NetInterface& ipv4 = network.addInterface({address("10.0.0.1"), 0});
    NetInterface& ipv6 = network.addInterface({address("fe80::1", 0, 2), 2});
    // Senders are made directly with fixed ports and no socket, so every send through them fails.
    ipv4Sender = &network.addSender(std::make_unique<Sender>(Sender{&ipv4, 40000, {}, 2}));
    ipv6Sender = &network.addSender(std::make_unique<Sender>(Sender{&ipv6, 40001, {}, 2}));
    primary = &addReceiver(ipv4, 8167);
    second = &addReceiver(ipv4, 8168);
  }

  // Every receiver is linked to the IPv4 sender and starts with its own interface address and port
  // as its last source.
  Receiver& addReceiver(const NetInterface& interface, std::uint16_t port) {
    auto receiver = std::make_unique<Receiver>();
    receiver->interface = &interface;
    receiver->linkedSender = ipv4Sender;
    receiver->port = port;
    receiver->lastSource = interface.address;
    receiver->lastSource.setPort(port);
    return network.addReceiver(std::move(receiver));
  }
};

TEST(IsOwnDatagram, SameAddressAndPortAsOneOfTheSenders) {
  TestNetwork test;
  // A copy of the own IPv6 source with flow information 7, turned back into a SocketAddress. The
  // case list shows it no longer counts as own, so that field takes part in the comparison.
  sockaddr_in6 flowing = address("fe80::1", 40001, 2).ipv6();
  flowing.sin6_flowinfo = htonl(7);
  const SocketAddress withFlow = SocketAddress::fromSockaddr(reinterpret_cast<const sockaddr*>(&flowing), sizeof flowing);
  const std::pair<SocketAddress, bool> cases[] = {
      {address("10.0.0.1", 40000), true},
      {address("10.0.0.1", 40001), false},
      {address("10.0.0.2", 40000), false},
      {address("fe80::1", 40001, 2), true},
      {address("fe80::1", 40001, 3), false},
      {address("fe80::1", 40000, 2), false},
      {withFlow, false},
      {address("::ffff:10.0.0.1", 40000), false},
      {SocketAddress(), false},
  };
  for (const auto& [source, own] : cases) {
    EXPECT_EQ(test.network.isOwnDatagram(source), own) << addressText(source).value_or("(unspecified)");
  }
}

// Records what the receive path hands on.
struct RecordingSink : DatagramSink {
  Lines seen;     // "id port" of every datagram accepted
  Lines flooded;  // "id source" of every datagram dropped as one too many
  // Appends " self" for datagrams the receive path marked as the program's own.
  void onDatagram(const ReceivedDatagram& datagram) override {
    seen.push_back(std::string(datagram.frame.id.text()) + " " + std::to_string(datagram.receiverPort) +
                   (datagram.fromSelf ? " self" : ""));
  }
  void onFlood(const ReceivedDatagram& datagram) override {
    flooded.push_back(std::string(datagram.frame.id.text()) + " " + addressText(datagram.source).value_or("?"));
  }
};

class ReceivePath : public ::testing::Test {
 protected:
  // Installs the recording sink so accepted and flooded datagrams can be checked.
  ReceivePath() { test_.network.setSink(&sink_); }
  // verbose() is shared by every test; resetting it keeps one test's trace flags out of the next.
  ~ReceivePath() override { verbose() = {}; }

  // A List datagram with id `id` arriving from `source` on `receiver`.
  void arrive(Receiver& receiver, int id, const SocketAddress& source, std::int64_t now = 100) {
    // For id 1: "X", then "000000001", then "0" gives "X0000000010", followed by "me" and a zero
    // byte, 14 bytes in all. The 16-byte buffer holds the 11 characters plus snprintf's
    // terminator.
    char header[16];
    std::snprintf(header, sizeof header, "X%09d0", id);
    std::string datagram = std::string(header) + "me";
    datagram.push_back('\0');
    // The source is set on the receiver before the call, since the receive path reports and
    // filters by lastSource.
    receiver.lastSource = source;
    onDatagram(receiver, bytes(datagram), now);
  }

  testing::CapturedConsole console_;
  TestNetwork test_;
  RecordingSink sink_;
};

TEST_F(ReceivePath, TracesFirstThenDropsWhatIsNotOfTheProtocol) {
  verbose().traceReceived = true;
  test_.primary->lastSource = address("10.0.0.9", 5000);
  // A 13-byte datagram starting with Y rather than X, then an empty one.
  onDatagram(*test_.primary, bytes("Y123456789012"), 100);
  onDatagram(*test_.primary, {}, 100);
  const Lines lines = console_.lines();
  // Each datagram is traced before it is checked. The trace has a header with its length, the from
  // and on addresses, then the text and the hex bytes; the empty datagram gets only the first two
  // lines. Neither datagram reaches the sink.
  ASSERT_EQ(lines.size(), 6u) << console_.text();
  EXPECT_TRUE(lines[0].starts_with("Packet 13 bytes at ")) << lines[0];
  EXPECT_EQ(lines[1], "received from 10.0.0.9:5000 on 10.0.0.1:8167");
  EXPECT_EQ(lines[2], "Y123456789012");
  // Each byte is written as two upper-case hex digits followed by a space: 'Y' is 59, '1' is 31.
  EXPECT_EQ(lines[3], "59 31 32 33 34 35 36 37 38 39 30 31 32 ");
  EXPECT_TRUE(lines[4].starts_with("Packet 0 bytes at ")) << lines[4];
  EXPECT_EQ(lines[5], "received from 10.0.0.9:5000 on 10.0.0.1:8167");
  EXPECT_TRUE(sink_.seen.empty());
}

TEST_F(ReceivePath, OwnDatagramsAreHandledOnThePrimaryReceiverOnly) {
  // The IPv4 sender's own address and port.
  const SocketAddress own = address("10.0.0.1", 40000);
  arrive(*test_.primary, 1, own);
  arrive(*test_.second, 2, own);
  arrive(*test_.second, 3, address("10.0.0.9", 40000));
  // The own datagram on 8167 is accepted and marked self, while the same on 8168 is dropped. From
  // another address, the same port passes on 8168.
  EXPECT_EQ(sink_.seen, (Lines{"000000001 8167 self", "000000003 8168"}));
}

TEST_F(ReceivePath, CopiesAreDroppedFromTheSameAddressAndPortOnly) {
  verbose().traceReceived = true;
  const SocketAddress peer = address("10.0.0.9", 5000);
  // The arrivals at 100 and 159 are 59 s apart, still inside the window.
  arrive(*test_.primary, 1, peer);
  arrive(*test_.primary, 1, peer, 159);
  arrive(*test_.primary, 1, address("10.0.0.9", 5001), 159);
  arrive(*test_.second, 1, peer, 159);
  // Only the same id from the same address and port on the same receiver counts as a copy, so port
  // 5001 and receiver 8168 both pass.
  EXPECT_EQ(sink_.seen, (Lines{"000000001 8167", "000000001 8167", "000000001 8168"}))
      << "each receiver has its own window";
  const Lines lines = console_.lines();
  // The discard is traced because traceReceived is on; exactly one copy was discarded.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Duplicated UDP packet was discarded"), 1) << console_.text();

  // With max_rate 0, the same copy at 159 is accepted.
  test_.flood.maxRate = 0;
  arrive(*test_.primary, 1, peer, 159);
  EXPECT_EQ(sink_.seen.size(), 4u) << "max_rate 0: no duplicate filter";
}

TEST_F(ReceivePath, SeventeenthDatagramInAMinuteIsAFlood) {
  const SocketAddress noisy = address("10.0.0.9", 5000);
  // All arrive at time 100 from one address and port: with the default settings 16 pass and the
  // 17th goes to onFlood.
  for (int id = 1; id <= 17; ++id) arrive(*test_.primary, id, noisy);
  EXPECT_EQ(sink_.seen.size(), 16u);
  EXPECT_EQ(sink_.flooded, Lines{"000000017 10.0.0.9:5000"});
  // At 130 the records from 100 are 30 s old, so the source is still over its count.
  arrive(*test_.primary, 18, noisy, 130);
  EXPECT_EQ(sink_.seen.size(), 16u) << "still flooding while its records live";
  arrive(*test_.primary, 19, address("10.0.0.8", 5000), 130);
  EXPECT_EQ(sink_.seen.size(), 17u) << "other sources pass";
  // At 161 the records from 100 are 61 s old and have expired.
  arrive(*test_.primary, 20, noisy, 161);
  EXPECT_EQ(sink_.seen.size(), 18u) << "records older than 60 s are gone";
}

TEST_F(ReceivePath, OwnDatagramsAreNeverAFloodButTheirCopiesAreDropped) {
  const SocketAddress own = address("10.0.0.1", 40000);
  const SocketAddress peer = address("10.0.0.9", 5000);
  // 15 peer datagrams, then 40 own ones, all at time 100.
  for (int id = 1; id <= 15; ++id) arrive(*test_.primary, id, peer);
  for (int id = 1; id <= 40; ++id) arrive(*test_.primary, id, own);
  EXPECT_EQ(sink_.seen.size(), 55u) << "a user typing fast sees every own line";
  EXPECT_TRUE(sink_.flooded.empty());
  arrive(*test_.primary, 40, own);
  EXPECT_EQ(sink_.seen.size(), 55u) << "a copy of an own datagram is still dropped";
  // Id 1 from the peer is still recognised as a copy.
  arrive(*test_.primary, 1, peer);
  EXPECT_EQ(sink_.seen.size(), 55u) << "the peer's records were not pushed out by the own ones";
  // The 16th peer datagram passes and the 17th floods, just as for a source on its own, so the 40
  // own datagrams did not add to the peer's count.
  arrive(*test_.primary, 16, peer);
  arrive(*test_.primary, 17, peer);
  EXPECT_EQ(sink_.flooded, Lines{"000000017 10.0.0.9:5000"}) << "the peer's count is its own";
}

TEST(SendDatagram, TracesEverySendEvenAFailedOneButNotAnotherFamily) {
  testing::CapturedConsole console;
  verbose().traceSent = true;
  TestNetwork test;  // its senders have no socket: every send fails
  const auto datagram = bytes("X0000000010me");
  // Each send returns -1 since no socket is open, yet each is traced.
  EXPECT_EQ(sendDatagram(*test.ipv4Sender, address("227.0.0.2", 8167), datagram), -1);
  // An IPv4 sender asked to reach an IPv6 address returns -1 and traces nothing. Only two sends
  // are traced, giving eight lines.
  EXPECT_EQ(sendDatagram(*test.ipv4Sender, address("fffe::2", 8167), datagram), -1);
  EXPECT_EQ(sendDatagram(*test.ipv6Sender, address("fffe::2", 8167), datagram), -1);
  // Reset here because this test has no fixture destructor to do it.
  verbose() = {};
  const Lines lines = console.lines();
  ASSERT_EQ(lines.size(), 8u) << console.text();
  EXPECT_TRUE(lines[0].starts_with("Packet 13 bytes at ")) << lines[0];
  EXPECT_EQ(lines[1], "sent to 227.0.0.2:8167 from 10.0.0.1:40000");
  EXPECT_EQ(lines[2], "X0000000010me");
  EXPECT_EQ(lines[3], "58 30 30 30 30 30 30 30 30 31 30 6D 65 ");
  // lines[4] is the second send's header; the IPv6 scope id appears in the from address.
  EXPECT_EQ(lines[5], "sent to [fffe::2]:8167 from [fe80::1%2]:40001");
}

TEST(SendToAll, ReportsEachDestinationNotReachedAndGivesTheLength) {
  testing::CapturedConsole console;
  TestNetwork test;
  const auto datagram = bytes("X0000000010me");
  // With no destinations nothing is sent or reported, yet the datagram's length is returned.
  EXPECT_EQ(test.network.sendToAll(datagram), 13) << "no destinations";
  test.network.addDestination({test.ipv4Sender, address("227.0.0.2", 8167)});
  test.network.addDestination({test.ipv4Sender, address("10.0.0.255", 8168)});
  // Both sends fail and each destination is reported, but the length is still returned.
  EXPECT_EQ(test.network.sendToAll(datagram), 13);
  // An empty datagram returns 0 and reports nothing; the console holds only the two lines from the
  // previous call.
  EXPECT_EQ(test.network.sendToAll({}), 0);
  EXPECT_EQ(console.lines(),
            (Lines{"Unable to send a message to 227.0.0.2:8167", "Unable to send a message to 10.0.0.255:8168"}));
}

TEST(SendTo, AReceiverOfAnotherNetworkStartNamesNothing) {
  testing::CapturedConsole console;
  // Two networks of different generations, with receivers added the same way.
  TestNetwork test(2);
  TestNetwork earlier(1);
  const SocketAddress user = address("10.0.0.7", 8167);
  // An id from the generation-1 network is not found in the generation-2 one.
  EXPECT_EQ(test.network.receiver(earlier.primary->id), nullptr);
  EXPECT_EQ(test.network.receiver(test.second->id), test.second);
  // An id this network never gave out is not found either.
  EXPECT_EQ(test.network.receiver(ReceiverId{2, 7}), nullptr);
  // sendTo with an id that is not found returns -1 and reports the user's address; a
  // default-constructed id behaves the same.
  EXPECT_EQ(test.network.sendTo(earlier.primary->id, user, bytes("X0000000010me")), -1);
  EXPECT_EQ(test.network.sendTo(ReceiverId(), user, bytes("X0000000010me")), -1);
  EXPECT_EQ(console.lines(),
            (Lines{"Unable to send a message to 10.0.0.7:8167", "Unable to send a message to 10.0.0.7:8167"}));
}

// Two IPv4 receivers on one socket, on interfaces 2 and 3, both joined to
// 227.0.0.2; the machine also holds 10.0.0.7 and 127.0.0.1.
TEST(ReceiverFor, UnicastByDestinationMulticastAndBroadcastByArrivalInterface) {
  // Receivers are built by hand. receiverFor compares interfaceIndex with the arrival index, and
  // the interface address with a unicast destination.
  const NetInterface first{address("10.0.0.1"), 0};
  const NetInterface second{address("10.1.0.1"), 0};
  Receiver a;
  Receiver b;
  a.interface = &first;
  a.interfaceIndex = 2;
  a.groups = {address("227.0.0.2")};
  b.interface = &second;
  b.interfaceIndex = 3;
  b.groups = {address("227.0.0.2")};
  Receiver* const both[] = {&a, &b};
  // Addresses the machine holds. A unicast destination among them that no receiver holds is
  // refused.
  const SocketAddress local[] = {address("10.0.0.1"), address("10.0.0.7"), address("10.1.0.1"), address("127.0.0.1")};
  // A datagram whose destination and arrival interface index are known; the destination's port is
  // 0.
  const auto arrival = [](const char* destination, unsigned index) {
    ArrivedDatagram arrived;
    arrived.destination = address(destination);
    arrived.arrivalIndex = index;
    return arrived;
  };
  const struct {
    ArrivedDatagram arrived;
    const Receiver* expected;
    const char* why;
  } cases[] = {
      {arrival("10.0.0.1", 2), &a, "unicast to a's address"},
      {arrival("10.1.0.1", 3), &b, "unicast to b's address"},
      {arrival("10.1.0.1", 2), &b, "unicast to b's address that came in on a's interface"},
      {arrival("10.0.0.1", 1), &a, "the program's own datagram through loopback"},
      {arrival("227.0.0.2", 2), &a, "multicast on a's interface"},
      {arrival("227.0.0.2", 3), &b, "multicast on b's interface"},
      {arrival("227.0.0.3", 2), nullptr, "a group nobody joined"},
      {arrival("227.0.0.2", 4), nullptr, "multicast on an interface without receiver"},
      {arrival("10.0.0.255", 2), &a, "broadcast on a's interface"},
      {arrival("255.255.255.255", 3), &b, "broadcast on b's interface"},
      {arrival("10.0.0.7", 2), nullptr, "unicast to a local address no receiver holds"},
      {arrival("127.0.0.1", 1), nullptr, "unicast to loopback"},
      {ArrivedDatagram(), nullptr, "destination unknown, two receivers"},
  };
  for (const auto& c : cases) EXPECT_EQ(receiverFor(both, c.arrived, local), c.expected) << c.why;
  Receiver* const one[] = {&a};
  // With only one receiver, even an unknown destination has an owner.
  EXPECT_EQ(receiverFor(one, ArrivedDatagram(), local), &a) << "destination unknown, one receiver";

  // The same link-local address on two interfaces; IPv6 has no broadcast.
  const NetInterface v6first{address("fe80::1", 0, 2), 2};
  // Both interfaces hold fe80::1; only the scope id tells them apart.
  const NetInterface v6second{address("fe80::1", 0, 3), 3};
  Receiver c;
  Receiver d;
  c.interface = &v6first;
  c.interfaceIndex = 2;
  d.interface = &v6second;
  d.interfaceIndex = 3;
  Receiver* const v6[] = {&c, &d};
  // The arrival index picks between the two equal addresses, with an empty local list.
  EXPECT_EQ(receiverFor(v6, arrival("fe80::1", 3), {}), &d);
  EXPECT_EQ(receiverFor(v6, arrival("fe80::1", 2), {}), &c);
  // An address no receiver holds gives null, even when it arrives on a receiver's interface.
  EXPECT_EQ(receiverFor(v6, arrival("2001:db8::9", 2), {}), nullptr);
}

// A real socket on loopback: what the receive thread does when it cannot
// start, and when a handler on it stops the network.
class LoopbackReceiver : public ::testing::Test {
 protected:
  LoopbackReceiver() {
    // The query lists only lo, at index 1, so the opener sees a host with loopback alone.
    const InterfaceQuery loopback = [](std::vector<SystemInterface>& out) {
      out = {{"lo", "", 1, {address("127.0.0.1")}}};
      return true;
    };
    SystemSockets sockets(loopback);
    const NetInterface& lo = network_.addInterface({address("127.0.0.1"), 0});
    auto receiver = std::make_unique<Receiver>();
    // Port 0 leaves the choice of port to the opener. The tests send to receiver_->port, so it
    // holds the port the socket got. opened_ is 0 on success, and each test asserts that first.
    opened_ = sockets.openReceiver(*receiver, lo, 0, std::nullopt);
    receiver_ = &network_.addReceiver(std::move(receiver));
  }

  FloodProtection flood_;
  Network network_{flood_};
  Receiver* receiver_ = nullptr;
  // Stays -1 unless the constructor's open returns a result.
  int opened_ = -1;
};

// Stops the network from the receive thread, as no handler may.
struct StoppingSink : DatagramSink {
  Network* network = nullptr;
  // Calls stopReceiving from within the receive thread's own callback.
  void onDatagram(const ReceivedDatagram&) override { network->stopReceiving(); }
  void onFlood(const ReceivedDatagram&) override {}
};

TEST_F(LoopbackReceiver, StopFromTheReceiveThreadItselfAborts) {
  ASSERT_EQ(opened_, 0);
  // The threadsafe style runs the child by re-executing the test binary, which suits a statement
  // that starts a thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // In the child, receiving starts and one datagram is sent from another socket to the receiver's
  // port. The handler's stop must abort with the message within the five seconds; otherwise the
  // statement ends normally and the death check fails.
  EXPECT_DEATH(
      {
        StoppingSink sink;
        sink.network = &network_;
        ASSERT_TRUE(network_.startReceiving(sink, {}).ok());
        const UniqueFd peer = openUdpSocket(AF_INET);
        const auto datagram = bytes("X0000000010me");
        SocketAddress to = address("127.0.0.1", receiver_->port);
        ::sendto(peer.get(), datagram.data(), datagram.size(), 0, to.get(), to.length());
        std::this_thread::sleep_for(std::chrono::seconds(5));
      },
      "called on the receive thread itself");
}

TEST_F(LoopbackReceiver, AThreadThatCannotStartIsReportedToTheCaller) {
  ASSERT_EQ(opened_, 0);
  testing::CapturedConsole console;
  RecordingSink sink;
  // UndefinedBehaviorSanitizer needs descriptors of its own the first time it
  // checks a virtual call: printing once first has it check the console's.
  printLine("before");
  // No descriptor left for the thread's stop event.
  rlimit saved{};
  // Keeps the current limit so it can be restored.
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  // dup returns the lowest free descriptor number; closing it again means every number below it is
  // in use.
  const int lowestFree = ::dup(0);
  ASSERT_GE(lowestFree, 0);
  ::close(lowestFree);
  rlimit exhausted = saved;
  // With the soft limit at that number no new descriptor can be made, so creating the stop event
  // fails with EMFILE.
  exhausted.rlim_cur = static_cast<rlim_t>(lowestFree);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &exhausted), 0);
  // The limit is restored right after this call, so the console and later tests can open
  // descriptors again.
  const Status started = network_.startReceiving(sink, {});
  ::setrlimit(RLIMIT_NOFILE, &saved);
  // The status carries the errno, and the console line names the receiver's port and that errno.
  EXPECT_EQ(started.errnoValue(), EMFILE);
  EXPECT_EQ(console.lines(), (Lines{"before", "Unable to start receiving on port " + std::to_string(receiver_->port) +
                                                  ", error " + std::to_string(EMFILE) + "."}));
}

// Records the ids of accepted datagrams from the receive thread, and lets the
// test wait for a number of them.
class WaitingSink : public DatagramSink {
 public:
  // Runs on the receive thread. The mutex guards the lists the test thread reads, and notify_all
  // wakes waitFor.
  void onDatagram(const ReceivedDatagram& datagram) override {
    std::lock_guard hold(mutex_);
    ids_.emplace_back(datagram.frame.id.text());
    ports_.push_back(datagram.receiverPort);
    arrived_.notify_all();
  }
  void onFlood(const ReceivedDatagram&) override {}
  // The ids once `count` arrived, or what arrived within ten seconds.
  Lines waitFor(std::size_t count) {
    std::unique_lock hold(mutex_);
    // The predicate covers spurious wakeups. After ten seconds waitFor returns whatever has
    // arrived, so a lost datagram shows as a mismatch rather than a hang.
    arrived_.wait_for(hold, std::chrono::seconds(10), [&] { return ids_.size() >= count; });
    return ids_;
  }
  // Returns a copy taken under the lock, so the receive thread can keep appending.
  std::vector<std::uint16_t> ports() {
    std::lock_guard hold(mutex_);
    return ports_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  Lines ids_;
  std::vector<std::uint16_t> ports_;
};

TEST_F(LoopbackReceiver, ABurstQueuedBeforeTheThreadRunsArrivesWholeAndInOrder) {
  ASSERT_EQ(opened_, 0);
  flood_.maxRate = 0;  // one source sends all of them
  const UniqueFd peer = openUdpSocket(AF_INET);
  const SocketAddress to = address("127.0.0.1", receiver_->port);
  // More datagrams than one batch takes, with one longer than any datagram of
  // the protocol among them: it is dropped and the rest still come.
  constexpr int kBurst = 300;
  Lines expected;
  for (int i = 0; i < kBurst; ++i) {
    char text[16];
    // "X%09d0me" is 13 characters, such as "X0000000050me" for 5; with its terminator it fits the
    // 16-byte buffer. A zero byte is then appended, as in ReceivePath.
    std::snprintf(text, sizeof text, "X%09d0me", i);
    std::vector<std::uint8_t> datagram = bytes(text);
    datagram.push_back(0);
    // Datagram 100 grows to kMaxDatagram + 1 bytes of 'x' and is left out of the expected ids, so
    // 299 remain.
    if (i == 100) datagram.resize(kMaxDatagram + 1, 'x');
    else expected.push_back(std::string(text).substr(1, 9));
    // Every datagram is queued on the socket before the receive thread starts.
    ASSERT_EQ(::sendto(peer.get(), datagram.data(), datagram.size(), 0, to.get(), to.length()),
              static_cast<ssize_t>(datagram.size()));
  }
  WaitingSink sink;
  ASSERT_TRUE(network_.startReceiving(sink, {}).ok());
  // Waits for all 299 expected ids, or for ten seconds.
  const Lines ids = sink.waitFor(expected.size());
  // Stopping before comparing means the thread no longer calls the sink while its lists are read.
  network_.stopReceiving();
  EXPECT_EQ(ids, expected);
  const std::vector<std::uint16_t> ports = sink.ports();
  // Every accepted datagram carries this receiver's port.
  EXPECT_TRUE(std::all_of(ports.begin(), ports.end(), [&](std::uint16_t port) { return port == receiver_->port; }));
}

TEST(LocalInterfaceIndex, FindsTheInterfaceHoldingTheAddress) {
  const InterfaceQuery host = [](std::vector<SystemInterface>& out) {
    out = {{"eth0", "", 2, {address("10.0.0.1"), address("fe80::1", 0, 2)}},
           {"eth1", "", 3, {address("fe80::1", 0, 3)}}};
    return true;
  };
  EXPECT_EQ(localInterfaceIndex(address("10.0.0.1", 8167), host), 2u);
  // 0 when no interface holds the address.
  EXPECT_EQ(localInterfaceIndex(address("10.0.0.2"), host), 0u);
  // The scope id picks eth1 among the equal fe80::1 addresses.
  EXPECT_EQ(localInterfaceIndex(address("fe80::1", 0, 3), host), 3u);
  // With scope id 0, the first holder in the list, eth0, is returned.
  EXPECT_EQ(localInterfaceIndex(address("fe80::1"), host), 2u);
}

}  // namespace
}  // namespace corvatel
