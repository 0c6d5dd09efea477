// The chat network on a virtual LAN: the real program in lab hosts, and this
// process's own network started inside a lab host where a test needs to send
// through it or see what reaches the dispatcher.
#include <arpa/inet.h>
#include <dirent.h>
#include <signal.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <sstream>

#include "base/verbose.h"
#include "config/configuration.h"
#include "lab/chat_program.h"
#include "lab/lab.h"
#include "net/network.h"
#include "net/network_config.h"
#include "support/captured_console.h"
#include "support/scratch_files.h"

namespace corvatel::lab {
namespace {

using Lines = std::vector<std::string>;

// Wraps the network element in the configuration root; an empty string gives a document with no
// network element, so the program uses its defaults.
std::string document(const std::string& network) {
  return "<corvatel xmlns=\"" + std::string(kConfigurationNamespace) + "\">" + network + "</corvatel>";
}

// A datagram of this protocol: "X", the id, the type byte (List), then `size`
// bytes in all.
std::string datagram(int id, std::size_t size = 13) {
  // "X", nine digits and "0" make 11 characters plus the terminator, which fits in 16 bytes for
  // ids of up to nine digits.
  char header[16];
  std::snprintf(header, sizeof header, "X%09d0", id);
  std::string bytes = header;
  // Fills from 'a' to 'z' and wraps back to 'a'; datagram(2) gives "X0000000020ab". A size below
  // 11 still leaves the whole header.
  for (char c = 'a'; bytes.size() < size; c = c == 'z' ? 'a' : c + 1) bytes.push_back(c);
  return bytes;
}

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// Matches a whole line, unlike the lineHas matcher used elsewhere.
std::function<bool(const std::string&)> lineIs(const std::string& expected) {
  return [expected](const std::string& line) { return line == expected; };
}

// Every datagram this process's network hands on: "id port", and "id index"
// with the index of the receiver it was handed to.
class Dispatches : public DatagramSink {
 public:
  // The recorded lists are static and outlive each test, so every test that builds a Dispatches
  // starts from empty lists; the static recorder built by sink() clears them too.
  Dispatches() {
    std::lock_guard guard(lock_);
    seen_.clear();
    receivers_.clear();
  }

  // Where every HostNetwork hands its datagrams.
  static DatagramSink& sink() {
    // The one recorder that every HostNetwork passes to startReceiving; it is built on first use.
    static Dispatches recorder;
    return recorder;
  }

  static Lines seen() {
    std::lock_guard guard(lock_);
    return seen_;
  }
  static Lines receivers() {
    std::lock_guard guard(lock_);
    return receivers_;
  }
  // Waits until `count` datagrams were dispatched.
  static bool waitFor(std::size_t count, Clock::duration timeout = 5s) {
    std::unique_lock guard(lock_);
    // The predicate is checked under the lock, so dispatches recorded before the wait starts are
    // counted.
    return arrived_.wait_for(guard, timeout, [count] { return seen_.size() >= count; });
  }
  // Waits until `entry` ("id port") was dispatched.
  static bool waitFor(const std::string& entry, Clock::duration timeout = 5s) {
    std::unique_lock guard(lock_);
    // Looks for the exact entry, for example "000000002 8167", so other dispatches that arrive at
    // random times do not matter.
    return arrived_.wait_for(guard, timeout, [&entry] { return std::count(seen_.begin(), seen_.end(), entry) > 0; });
  }

 private:
  void onDatagram(const ReceivedDatagram& datagram) override {
    std::lock_guard guard(lock_);
    // Entries start with the nine id digits, so datagram(1) received on port 8167 is recorded as
    // "000000001 8167" and, on receiver 0, as "000000001 0".
    const std::string id(datagram.frame.id.text());
    seen_.push_back(id + " " + std::to_string(datagram.receiverPort));
    receivers_.push_back(id + " " + std::to_string(datagram.receiver.index));
    arrived_.notify_all();
  }
  // Flooded datagrams are not recorded, so a dropped one simply never shows up in seen().
  void onFlood(const ReceivedDatagram&) override {}
  static inline std::mutex lock_;
  static inline std::condition_variable arrived_;
  static inline Lines seen_;
  static inline Lines receivers_;
};

// Captures this process's console for the test; read it while the network runs.
class Console {
 public:
  Lines lines() const {
    // Takes the console's own lock, because network threads write to the captured lines while the
    // test reads them.
    std::lock_guard guard(console().lock());
    return captured_.lines();
  }
  bool waitForLine(const std::function<bool(const std::string&)>& test, Clock::duration timeout = 5s) const {
    const auto deadline = Clock::now() + timeout;
    // A do-while, so a zero timeout still checks the lines once before returning false.
    do {
      const Lines now = lines();
      if (std::any_of(now.begin(), now.end(), test)) return true;
      std::this_thread::sleep_for(20ms);
    } while (Clock::now() < deadline);
    return false;
  }

 private:
  testing::CapturedConsole captured_;
};

// This process's network, started in a lab host from a configuration
// document: its sockets, threads and address watchers live in that host.
// Declare it after the lab and the console, so it stops first.
class HostNetwork {
 public:
  // The configuration is written to a scratch file, then read and started inside the lab host, so
  // the sockets and watchers it creates belong to that host's namespace.
  HostNetwork(Lab& lab, int host, const std::string& configuration) {
    const std::string path = directory_.write("corvatel.xml", configuration);
    started_ = lab.inHost(host, [&] {
      ConfigurationSettings settings;
      SystemSockets sockets;
      NetworkConfigReader reader(network_, sockets);
      loadConfiguration(path, reader, settings);
      // The second argument is an empty callback; receiving_ records only whether startReceiving
      // reported success.
      receiving_ = network_.startReceiving(Dispatches::sink(), [] {}).ok();
    });
  }
  ~HostNetwork() {
    // Stops the receive threads before the members go; verbose() is reset because tests switch
    // tracing on for the whole process.
    network_.stopReceiving();
    verbose() = {};
  }
  // True only when both the host switch and startReceiving succeeded.
  bool started() const { return started_ && receiving_; }
  int sendToAll(std::span<const std::uint8_t> datagram) { return network_.sendToAll(datagram); }
  FloodProtection& flood() { return flood_; }

 private:
  testing::ScratchDirectory directory_;
  // flood_ is declared before network_, which is built from it, so it is constructed first and
  // destroyed after it.
  FloodProtection flood_;
  Network network_{flood_};
  bool started_ = false;
  bool receiving_ = false;
};

// The UDP sockets of a host, as "address:port" of each.
Lines udpSockets(Lab& lab, int host) {
  // -H drops the header, -u selects UDP, -a includes unconnected sockets and -n keeps numbers; the
  // fourth column of each line is the local address:port.
  const CommandResult listed = lab.run(host, {"ss", "-Huan"});
  Lines sockets;
  std::istringstream in(listed.output);
  for (std::string state, receiveQueue, sendQueue, local, peer; in >> state >> receiveQueue >> sendQueue >> local >> peer;) {
    sockets.push_back(local);
  }
  // Sorted so that the result can be compared with a list written in any order.
  std::sort(sockets.begin(), sockets.end());
  return sockets;
}

TEST_F(LabTest, DefaultNetworkUsesTheHostsOwnAddress) {
  Lab lab(1);
  ASSERT_TRUE(lab.ok()) << lab.error();
  Program& program = lab.start(0);
  EXPECT_TRUE(program.waitForLine(
      lineIs("Default network interface " + lab.address(0) + ":8167 is used, multicast address is 227.0.0.2"), 10s))
      << program.transcript();
  // Two sockets: one for sending and one for receiving.
  EXPECT_EQ(udpSockets(lab, 0).size(), 2u) << "the sender and the receiver";
  program.send("/exit\n");
  EXPECT_EQ(program.waitForExit(10s), 0) << program.transcript();
}

TEST_F(LabTest, ConfiguredProgramReceivesOnEverySocketItBinds) {
  Lab lab(2);
  ASSERT_TRUE(lab.ok()) << lab.error();
  // The document mixes valid and invalid entries: an unknown sender, an out-of-range port, a bad
  // group on an interface that cannot bind, and an IPv6 destination for an IPv4 sender.
  const std::string configuration = document(R"(<network>
    <interfaces>
      <interface id="lan" address=")" + lab.address(1) + R"("/>
      <interface id="named" name="eth0" ipver="06"/>
    </interfaces>
    <binding>
      <senders>
        <sender interface="lan" id="shared" bindport="8167"/>
        <sender interface="named" id="plain"/>
      </senders>
      <receivers>
        <receiver interface="lan" bindport="8167" mcastgroups="227.0.0.2"/>
        <receiver interface="lan" bindport="70000" sender="plain"/>
        <receiver interface="lan" bindport="8170" sender="nosuch"/>
        <receiver interface="named" bindport="8171" mcastgroups="not-a-group"/>
      </receivers>
      <broadcast_destinations>
        <destination address="227.0.0.2" port="8167" sender="shared"/>
        <destination address="FFFE::2" port="8167" sender="shared"/>
      </broadcast_destinations>
    </binding>
    <flood_protection max_rate="15"/>
  </network>)");
  // The configuration goes into the program's working directory under the file name it reads.
  Program& program = lab.start(1, {.arguments = {"/d4"}, .files = {{"corvatel.xml", configuration}}});
  ASSERT_TRUE(program.waitForLine("Welcome to the Corvatel", 10s)) << program.transcript();
  // Each configuration error must be reported while the program still comes up.
  for (const std::string& expected : Lines{
           "Receiver configuration <receiver interface='lan' bindport='8170' mcastgroups='(null)' sender='nosuch' /> "
           "is not valid",
           "Unable to bind receiver to " + lab.address(1) + ":8171.",
           std::string("Unable to bind destination address FFFE::2 to a sender."),
       }) {
    EXPECT_TRUE(program.waitForLine(lineIs(expected), 5s)) << expected << "\n" << program.transcript();
  }
  // The shared socket on 8167, the plain sender on a port of its own, the
  // receiver of bindport 70000 on 4464.
  const Lines sockets = udpSockets(lab, 1);
  ASSERT_EQ(sockets.size(), 3u) << ::testing::PrintToString(sockets);
  EXPECT_EQ(std::count(sockets.begin(), sockets.end(), "0.0.0.0:8167"), 1);
  // 4464 is 70000 − 65536, the value left when the port is kept in 16 bits.
  EXPECT_EQ(std::count(sockets.begin(), sockets.end(), "0.0.0.0:4464"), 1);

  UdpEndpoint peer = lab.udp(0);
  ASSERT_TRUE(peer.valid());
  // Every received trace names the peer's address and port, then the receiving address and port.
  const std::string from = "received from " + lab.address(0) + ":" + std::to_string(peer.local().port()) + " on ";
  struct Case {
    std::string destination;
    std::uint16_t port;
  } cases[] = {{lab.address(1), 8167}, {lab.broadcastAddress(), 8167}, {"227.0.0.2", 8167},
               {lab.broadcastAddress(), 4464}};
  // Ids 1 to 4 are all different, so none of these datagrams counts as a duplicate.
  int id = 1;
  for (const Case& c : cases) {
    ASSERT_TRUE(peer.send(c.destination, c.port, datagram(id++)));
    EXPECT_TRUE(program.waitForLine(lineIs(from + lab.address(1) + ":" + std::to_string(c.port)), 5s))
        << c.destination << ":" << c.port << "\n" << program.transcript();
  }

  // A copy from the same address and port is traced and then discarded.
  ASSERT_TRUE(peer.send(lab.address(1), 8167, datagram(1)));
  // Datagram 1 again, from the same peer socket, after it was received above.
  EXPECT_TRUE(program.waitForLine(lineIs("Duplicated UDP packet was discarded"), 5s)) << program.transcript();

  // One oversized datagram does not end the receiver: the next one arrives.
  ASSERT_TRUE(peer.send(lab.address(1), 8167, datagram(90, 3001)));
  ASSERT_TRUE(peer.send(lab.address(1), 8167, datagram(91, kMaxDatagram)));
  // The oversized datagram must leave no trace and no receive error, while the one of kMaxDatagram
  // bytes that follows it is traced as 3000 bytes.
  EXPECT_TRUE(program.waitForLine(lineHas("Packet 3000 bytes at "), 5s)) << program.transcript();
  EXPECT_EQ(program.output().find("Packet 3001"), std::string::npos);
  EXPECT_EQ(program.output().find("recvfrom failed"), std::string::npos);

  // Closing the input ends the program with code 0.
  program.closeInput();
  EXPECT_EQ(program.waitForExit(10s), 0) << program.transcript();
}

TEST_F(LabTest, SentAndReceivedDatagramsAreTraced) {
  Lab lab(2);
  ASSERT_TRUE(lab.ok()) << lab.error();
  // The receiver program runs in host 1; this process's own network runs in host 0 with default
  // settings and traces what it sends.
  Program& receiver = lab.start(1, {.arguments = {"/d12"}});
  ASSERT_TRUE(receiver.waitForLine("Default network interface", 10s)) << receiver.transcript();

  Console console;
  verbose().traceSent = true;
  HostNetwork network(lab, 0, document(""));
  ASSERT_TRUE(network.started());
  const std::string short13 = datagram(1);
  const std::string long64 = datagram(2, 64);
  // sendToAll returns the number of bytes sent, the datagram's full length each time.
  EXPECT_EQ(network.sendToAll(bytesOf(short13)), 13);
  EXPECT_EQ(network.sendToAll(bytesOf(long64)), 64);

  // Here: the sent trace, with the sender's system-chosen port.
  const Lines sent = console.lines();
  // One default-interface line, then a header, a "sent to" line, the text and one dump line for 13
  // bytes, and a header, a "sent to" line, the text and four dump lines for 64 bytes.
  ASSERT_EQ(sent.size(), 1u + 4u + 7u) << ::testing::PrintToString(sent);
  EXPECT_EQ(sent[0], "Default network interface " + lab.address(0) + ":8167 is used, multicast address is 227.0.0.2");
  EXPECT_TRUE(sent[1].starts_with("Packet 13 bytes at ")) << sent[1];
  const std::string prefix = "sent to 227.0.0.2:8167 from " + lab.address(0) + ":";
  ASSERT_TRUE(sent[2].starts_with(prefix)) << sent[2];
  // The port the system chose for the sender is taken from the trace and reused to check the
  // receiver's "received from" lines.
  const std::string port = sent[2].substr(prefix.size());
  EXPECT_EQ(sent[3], short13);
  EXPECT_EQ(sent[4], "58 30 30 30 30 30 30 30 30 31 30 61 62 ");
  EXPECT_TRUE(sent[5].starts_with("Packet 64 bytes at ")) << sent[5];
  EXPECT_EQ(sent[6], prefix + port);
  EXPECT_EQ(sent[7], long64);
  // 63 characters hold 21 bytes at three characters each; 21 + 21 + 21 + 1 = 64, so the fourth
  // dump line holds only the last byte.
  EXPECT_EQ(sent[8].size(), 63u);
  EXPECT_EQ(sent[10].size(), 63u);
  char last[4];
  std::snprintf(last, sizeof last, "%02X ", static_cast<unsigned char>(long64.back()));
  EXPECT_EQ(sent[11], last);

  // There: the received trace of the same datagrams.
  const std::string from = "received from " + lab.address(0) + ":" + port + " on " + lab.address(1) + ":8167";
  // The receiver must print the same text and dump lines the sender printed; the header line is
  // matched by prefix because a time follows it.
  const Lines expected[] = {
      {"Packet 13 bytes at ", from, short13, sent[4]},
      {"Packet 64 bytes at ", from, long64, sent[8], sent[9], sent[10], sent[11]},
  };
  for (const Lines& block : expected) {
    ASSERT_TRUE(receiver.waitForLine(lineHas(block[0]), 5s)) << receiver.transcript();
    for (std::size_t i = 1; i < block.size(); ++i) {
      EXPECT_TRUE(receiver.waitForLine(lineIs(block[i]), 1s)) << block[i] << "\n" << receiver.transcript();
    }
  }
  receiver.send("/exit\n");
  EXPECT_EQ(receiver.waitForExit(10s), 0) << receiver.transcript();
}


// Three sockets in host 1 give three sources that differ only in port.
TEST_F(LabTest, DuplicatesAndFloodsAreDroppedBeforeDispatch) {
  Lab lab(2);
  ASSERT_TRUE(lab.ok()) << lab.error();
  Console console;
  Dispatches dispatches;
  verbose().traceReceived = true;
  HostNetwork network(lab, 0, document(""));
  ASSERT_TRUE(network.started());
  const std::string host = lab.address(0);
  UdpEndpoint first = lab.udp(1);
  UdpEndpoint second = lab.udp(1);
  UdpEndpoint noisy = lab.udp(1);
  ASSERT_TRUE(first.valid() && second.valid() && noisy.valid());

  ASSERT_TRUE(first.send(host, 8167, datagram(1)));
  ASSERT_TRUE(Dispatches::waitFor(1));
  ASSERT_TRUE(first.send(host, 8167, datagram(1)));
  EXPECT_TRUE(console.waitForLine(lineIs("Duplicated UDP packet was discarded")));
  ASSERT_TRUE(second.send(host, 8167, datagram(1)));
  // The same bytes from another port are not a duplicate and are dispatched.
  ASSERT_TRUE(Dispatches::waitFor(2)) << "the same datagram from another port";

  ASSERT_TRUE(first.send(host, 8167, datagram(2, kMaxDatagram + 1)));
  ASSERT_TRUE(first.send(host, 8167, datagram(3)));
  ASSERT_TRUE(Dispatches::waitFor(3)) << "the receiver goes on after an oversized datagram";
  // The copy from `first`'s port was dropped and the oversized datagram 2 never arrived, so
  // datagram 3 is third.
  EXPECT_EQ(Dispatches::seen(), (Lines{"000000001 8167", "000000001 8167", "000000003 8167"}));

  // Sixteen datagrams from one source within a minute pass, the 17th does not.
  for (int id = 100; id < 116; ++id) ASSERT_TRUE(noisy.send(host, 8167, datagram(id)));
  // Sixteen datagrams from `noisy` must all be dispatched under the default flood protection.
  ASSERT_TRUE(Dispatches::waitFor(3 + 16));
  ASSERT_TRUE(noisy.send(host, 8167, datagram(116)));
  ASSERT_TRUE(first.send(host, 8167, datagram(4)));
  ASSERT_TRUE(Dispatches::waitFor(3 + 16 + 1));
  // Datagram 4 from another source comes after `noisy`'s 17th, so seeing 4 last means the 17th was
  // not dispatched.
  EXPECT_EQ(Dispatches::seen().back(), "000000004 8167") << "the 17th was dropped as a flood";

  // With max_rate 0 nothing is filtered: the copy is dispatched again.
  network.flood().maxRate = 0;
  ASSERT_TRUE(first.send(host, 8167, datagram(1)));
  ASSERT_TRUE(noisy.send(host, 8167, datagram(117)));
  // With maxRate 0, both the repeated datagram 1 and `noisy`'s 18th must be dispatched, which
  // brings the total to 22.
  ASSERT_TRUE(Dispatches::waitFor(3 + 16 + 1 + 2));
  const Lines lines = console.lines();
  // Only the earlier copy was reported as a duplicate; the one sent with maxRate 0 was not.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Duplicated UDP packet was discarded"), 1);
  // A zero timeout checks the captured lines once.
  EXPECT_FALSE(console.waitForLine(lineHas("recvfrom failed"), 0s));
  EXPECT_FALSE(console.waitForLine(lineHas("Packet 3001"), 0s)) << "an oversized datagram is not traced";
}

// The sockets and threads of this process, for seeing that a stop leaves none.
struct ProcessResources {
  std::size_t descriptors = 0;
  std::size_t threads = 0;
  static ProcessResources now() {
    ProcessResources counted;
    // Counts entries in /proc/self/fd and /proc/self/task; the iterator's own descriptor is open
    // in both counts, so the two counts stay comparable.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++counted.descriptors;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++counted.threads;
    return counted;
  }
};

TEST_F(LabTest, SharedSocketReceivesEverythingAndOwnDatagramsCountOnThePrimaryReceiverOnly) {
  Lab lab(2);
  ASSERT_TRUE(lab.ok()) << lab.error();
  const std::string host = lab.address(0);
  // The sender and the first receiver use the same interface and port 8167; the second receiver
  // uses 8168, and flood protection is off so that nothing is filtered.
  const std::string configuration = document(R"(<network>
    <interfaces><interface id="lan" address=")" + host + R"("/></interfaces>
    <binding>
      <senders><sender interface="lan" id="s" bindport="8167"/></senders>
      <receivers>
        <receiver interface="lan" bindport="8167" mcastgroups="227.0.0.2"/>
        <receiver interface="lan" bindport="8168"/>
      </receivers>
      <broadcast_destinations>
        <destination address="227.0.0.2" port="8167" sender="s"/>
        <destination address=")" + lab.broadcastAddress() + R"(" port="8168" sender="s"/>
      </broadcast_destinations>
    </binding>
    <flood_protection max_rate="0"/>
  </network>)");
  Console console;
  Dispatches dispatches;
  UdpEndpoint peer = lab.udp(1);
  ASSERT_TRUE(peer.valid());
  // Counted after the console, the recorder and the peer exist, so only the network's own sockets
  // and threads can change the count.
  const ProcessResources before = ProcessResources::now();
  {
    HostNetwork network(lab, 0, configuration);
    ASSERT_TRUE(network.started());
    // Only two sockets: the receiver on 8167 uses the sender's socket.
    EXPECT_EQ(udpSockets(lab, 0), (Lines{"0.0.0.0:8167", "0.0.0.0:8168"})) << "the receiver on 8167 shares the sender's";

    // The program's own datagram comes back on both receivers; only the
    // primary one hands it on.
    EXPECT_EQ(network.sendToAll(bytesOf(datagram(1))), 13);
    ASSERT_TRUE(Dispatches::waitFor(1));
    const struct {
      std::string address;
      std::uint16_t port;
      int id;
    } arrivals[] = {{host, 8167, 2}, {lab.broadcastAddress(), 8167, 3}, {"227.0.0.2", 8167, 4}, {host, 8168, 5}};
    for (const auto& arrival : arrivals) ASSERT_TRUE(peer.send(arrival.address, arrival.port, datagram(arrival.id)));
    ASSERT_TRUE(Dispatches::waitFor(5)) << ::testing::PrintToString(Dispatches::seen());
    // Waits a little longer so that a second copy of the program's own datagram would show up
    // before the comparison.
    std::this_thread::sleep_for(200ms);
    Lines seen = Dispatches::seen();
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (Lines{"000000001 8167", "000000002 8167", "000000003 8167", "000000004 8167",
                           "000000005 8168"}));
    EXPECT_TRUE(console.lines().empty()) << ::testing::PrintToString(console.lines());
  }
  // After the scope, the network's destructor must have closed every socket, descriptor and thread
  // it opened.
  EXPECT_EQ(udpSockets(lab, 0), Lines{});
  const ProcessResources after = ProcessResources::now();
  EXPECT_EQ(after.descriptors, before.descriptors) << "every socket, event and watcher closed";
  EXPECT_EQ(after.threads, before.threads) << "every receive thread ended";
}

TEST_F(LabTest, TwoLansOnOnePortEachReceiverGetsTheRepliesToItsAddress) {
  // Host 0 is on both LANs; host 1 on LAN 0 only, host 2 on LAN 1 only.
  Lab lab(3, {{0, 1}, {0, 2}});
  ASSERT_TRUE(lab.ok()) << lab.error();
  // address(host, lan) gives host 0 one address on each LAN.
  const std::string near = lab.address(0, 0);
  const std::string far = lab.address(0, 1);
  const std::string configuration = document(R"(<network>
    <interfaces>
      <interface id="near" address=")" + near + R"("/>
      <interface id="far" address=")" + far + R"("/>
    </interfaces>
    <binding>
      <senders>
        <sender interface="near" id="near" bindport="8167"/>
        <sender interface="far" id="far" bindport="8167"/>
      </senders>
      <receivers>
        <receiver interface="near" bindport="8167" mcastgroups="227.0.0.2"/>
        <receiver interface="far" bindport="8167" mcastgroups="227.0.0.2"/>
      </receivers>
      <broadcast_destinations>
        <destination address="227.0.0.2" port="8167" sender="near"/>
        <destination address="227.0.0.2" port="8167" sender="far"/>
      </broadcast_destinations>
    </binding>
    <flood_protection/>
  </network>)");
  Console console;
  Dispatches dispatches;
  // One peer on each LAN, both bound to 8167 and in the group, so each one receives what reaches
  // its LAN.
  UdpEndpoint peers[] = {lab.udp(1, 8167), lab.udp(2, 8167)};
  for (UdpEndpoint& peer : peers) ASSERT_TRUE(peer.valid() && peer.joinGroup("227.0.0.2"));
  HostNetwork network(lab, 0, configuration);
  ASSERT_TRUE(network.started());
  // Both senders and both receivers share the single socket on 8167.
  EXPECT_EQ(udpSockets(lab, 0), Lines{"0.0.0.0:8167"}) << "one socket for both receivers and both senders";

  // A List for everybody leaves on each LAN from that LAN's address.
  EXPECT_EQ(network.sendToAll(bytesOf(datagram(1))), 13);
  const std::string sources[] = {near + ":8167", far + ":8167"};
  for (int lan = 0; lan < 2; ++lan) {
    const auto list = peers[lan].receive(5s);
    ASSERT_TRUE(list) << "LAN " << lan;
    EXPECT_EQ(list->bytes, datagram(1));
    // Each copy must come from the address of its own LAN, on port 8167.
    EXPECT_EQ(addressText(list->source), sources[lan]);
  }
  // Each peer answers where the List came from; the answer reaches the
  // receiver of that address. The program's own List counts once, on the
  // primary receiver.
  ASSERT_TRUE(peers[0].send(near, 8167, datagram(2)));
  ASSERT_TRUE(peers[1].send(far, 8167, datagram(3)));
  ASSERT_TRUE(Dispatches::waitFor(3)) << ::testing::PrintToString(Dispatches::receivers());
  std::this_thread::sleep_for(200ms);
  Lines received = Dispatches::receivers();
  std::sort(received.begin(), received.end());
  // The receiver index tells which receiver got each datagram: 0 for the near address and 1 for
  // the far one; the program's own List appears once, on receiver 0.
  EXPECT_EQ(received, (Lines{"000000001 0", "000000002 0", "000000003 1"}));
  // A zero timeout checks only what is already queued.
  for (UdpEndpoint& peer : peers) EXPECT_FALSE(peer.receive(0s)) << "a List came twice or from the other LAN";
  EXPECT_TRUE(console.lines().empty()) << ::testing::PrintToString(console.lines());
}

TEST_F(LabTest, AddressChangeRebuildsTheNetworkAfterFiveSeconds) {
  Lab lab(2);
  ASSERT_TRUE(lab.ok()) << lab.error();
  // The IPv6 address is added and settled before the program starts, so it is already part of the
  // set the program sees at startup.
  ASSERT_TRUE(lab.addAddress(0, "2001:db8::1/64"));
  ASSERT_TRUE(lab.waitForIpv6());
  Program& program = startInTerminal(lab, 0, "/d4");
  const std::string defaultLine =
      "Default network interface " + lab.address(0) + ":8167 is used, multicast address is 227.0.0.2";
  ASSERT_TRUE(program.waitForLine(lineHas(defaultLine), 10s)) << program.transcript();
  // The program's own List comes back traced; its id shows in the character dump.
  // (In the terminal every line follows the prompt's redraw sequences.)
  const auto ownListId = [&program] {
    // Built once, on the first call; the nine digits after "X" are the id, and -1 means no dump
    // line was found within 5s.
    static const std::regex kListDump("X([0-9]{9})0");
    const auto dump = program.waitForLine("X[0-9]{9}0", 5s);
    std::smatch id;
    return dump && std::regex_search(dump->text, id, kListDump) ? std::stol(id[1]) : -1L;
  };
  program.send("/list\r");
  const long idBefore = ownListId();
  ASSERT_GE(idBefore, 0) << program.transcript();
  // "/ec" stays typed but unsent, so the test can check that the line survives the rebuild.
  program.send("/ec");  // half a line typed when the change comes

  // Announcements that leave the set of addresses as it was change nothing.
  ASSERT_EQ(lab.run(0, {"ip", "-6", "address", "change", "2001:db8::1/64", "dev", "eth0", "valid_lft", "600",
                        "preferred_lft", "300"})
                .exitCode,
            0);
  // Changing lifetimes or replacing an address with the same values must not count as a change of
  // addresses.
  ASSERT_EQ(lab.run(0, {"ip", "address", "replace", lab.address(0) + "/24", "broadcast", lab.broadcastAddress(), "dev",
                        "eth0"})
                .exitCode,
            0);
  EXPECT_TRUE(program.noLineFor("transport addresses", 2s)) << program.transcript();

  // A new IPv4 address is a real change, so it starts the leave-and-rebuild sequence.
  ASSERT_TRUE(lab.addAddress(0, lab.subnet() + ".77/24"));
  ASSERT_TRUE(program.waitForLine(lineHas("The list of local transport addresses was changed"), 5s))
      << program.transcript();
  const auto leaving = program.waitForLine(lineHas("Leaving the network..."), 1s);
  ASSERT_TRUE(leaving) << program.transcript();
  const auto initializing = program.waitForLine(lineHas("Initializing network configuration..."), 10s);
  ASSERT_TRUE(initializing) << program.transcript();
  // The rebuild waits five seconds after leaving; 4900ms leaves slack for the timestamps.
  EXPECT_GE(initializing->time - leaving->time, 4900ms);
  EXPECT_TRUE(program.waitForLine(lineHas(defaultLine), 1s)) << program.transcript();
  EXPECT_TRUE(program.waitForLine(lineHas("Network configuration has been reinitialized successfully"), 1s))
      << program.transcript();

  // The rebuilt network receives.
  UdpEndpoint peer = lab.udp(1);
  ASSERT_TRUE(peer.send("227.0.0.2", 8167, datagram(1)));
  EXPECT_TRUE(program.waitForLine(lineHas("received from " + lab.address(1)), 5s)) << program.transcript();
  // The typed text is still there: completing it runs the command.
  program.send("ho on\r");
  EXPECT_TRUE(program.waitForLine(lineHas("Echo on"), 5s)) << program.transcript();
  // The datagram counter went on through the rebuild. The only other datagram
  // sent since is the ReplyList answering the peer's List, which may leave
  // before or after this one.
  program.send("/list\r");
  const long idAfter = ownListId();
  // The counter went on by one, or by two if the ReplyList left first.
  EXPECT_TRUE(idAfter == idBefore + 1 || idAfter == idBefore + 2) << idBefore << " then " << idAfter;
  program.send("/exit\r");
  EXPECT_EQ(program.waitForExit(10s), 0) << program.transcript();
}

TEST_F(LabTest, Ipv6GroupCarriesDatagramsBetweenTwoHosts) {
  Lab lab(2);
  ASSERT_TRUE(lab.ok()) << lab.error();
  ASSERT_TRUE(lab.waitForIpv6());
  // Host 1 has IPv6 alone: its defaults take the link-local address and FFFE::2.
  ASSERT_TRUE(lab.removeAddress(1, lab.address(1) + "/24"));
  const std::string scope1 = "%" + std::to_string(lab.interfaceIndex(1));
  const std::string local1 = lab.linkLocalAddress(1) + scope1;
  Program& program = lab.start(1, {.arguments = {"/d4"}});
  ASSERT_TRUE(program.waitForLine(
      lineIs("Default network interface [" + local1 + "]:8167 is used, multicast address is FFFE::2"), 10s))
      << program.transcript();

  // Host 0 configured for IPv6 on eth0, as a document would.
  Console console;
  Dispatches dispatches;
  verbose().traceSent = true;
  HostNetwork network(lab, 0, document(R"(<network>
    <interfaces><interface id="v6" name="eth0" ipver="6"/></interfaces>
    <binding>
      <senders><sender interface="v6" id="s"/></senders>
      <receivers><receiver interface="v6" bindport="8167" mcastgroups="FFFE::2"/></receivers>
      <broadcast_destinations><destination address="FFFE::2" port="8167" sender="s"/></broadcast_destinations>
    </binding>
    <flood_protection/>
  </network>)"));
  ASSERT_TRUE(network.started());
  EXPECT_EQ(network.sendToAll(bytesOf(datagram(1))), 13);
  // This network is configured, so no default-interface line is printed and the "sent to" line
  // comes second, after the packet header.
  const Lines sent = console.lines();
  ASSERT_GE(sent.size(), 2u);
  const std::string local0 = lab.linkLocalAddress(0) + "%" + std::to_string(lab.interfaceIndex(0));
  // The trace writes the group in lower case, although the configuration gives FFFE::2.
  const std::string prefix = "sent to [fffe::2]:8167 from [" + local0 + "]:";
  ASSERT_TRUE(sent[1].starts_with(prefix)) << sent[1];
  const std::string port = sent[1].substr(prefix.size());
  EXPECT_TRUE(program.waitForLine(lineIs("received from [" + local0 + "]:" + port + " on [" + local1 + "]:8167"), 5s))
      << program.transcript();
  ASSERT_TRUE(Dispatches::waitFor(1)) << "the own datagram comes back";

  UdpEndpoint peer = lab.udp(1, 0, AF_INET6);
  ASSERT_TRUE(peer.valid());
  ASSERT_TRUE(peer.send("FFFE::2", 8167, datagram(2)));
  // The program answers datagram 1, a List, to port 8167 here too, at a
  // random moment: only the datagrams of the test are looked at.
  ASSERT_TRUE(Dispatches::waitFor("000000002 8167")) << ::testing::PrintToString(Dispatches::seen());
  EXPECT_EQ(Dispatches::seen().front(), "000000001 8167");
  // The program's dump of datagram 2 begins with its header and first two letters.
  EXPECT_TRUE(program.waitForLine(lineHas("X0000000020ab"), 5s)) << program.transcript();
  program.send("/exit\n");
  EXPECT_EQ(program.waitForExit(10s), 0) << program.transcript();
}

TEST_F(LabTest, EveryWayOfStoppingEndsTheProgram) {
  Lab lab(3);
  ASSERT_TRUE(lab.ok()) << lab.error();
  Program* programs[3];
  for (int host = 0; host < 3; ++host) {
    programs[host] = &lab.start(host);
    ASSERT_TRUE(programs[host]->waitForLine("Default network interface", 10s)) << programs[host]->transcript();
  }
  // Three ways to stop the program: /exit, closing its input, and SIGTERM.
  programs[0]->send("/exit\n");
  programs[1]->closeInput();
  programs[2]->signal(SIGTERM);
  // Exit codes in host order: /exit and closed input give 0, SIGTERM gives 1.
  const int expected[] = {0, 0, 1};
  for (int host = 0; host < 3; ++host) {
    EXPECT_EQ(programs[host]->waitForExit(10s), expected[host]) << programs[host]->transcript();
    // No UDP socket may remain in a host once its program has exited.
    EXPECT_EQ(udpSockets(lab, host), Lines{});
  }
}

}  // namespace
}  // namespace corvatel::lab
