/*
 * Checks how NetworkConfigReader turns the network section of a configuration document into
 * interfaces, senders, receivers and destinations of a Network, and how it reports entries it
 * cannot use. It also checks how applyNetworkDefaults picks an interface when no document is read.
 * kHost supplies a fixed list of system interfaces, and FakeSockets opens nothing: it only records
 * each open request. The reader's order of work can therefore be compared line by line through the
 * socket log, the console lines and describe(). readPort's port arithmetic is checked on its own.
 */
#include "net/network_config.h"

#include <gtest/gtest.h>

#include <set>

#include "support/captured_console.h"
#include "support/scratch_files.h"

namespace corvatel {
namespace {

using Lines = std::vector<std::string>;

SocketAddress address(std::string_view text, std::uint32_t scopeId = 0) {
  const int family = text.find(':') == std::string_view::npos ? AF_INET : AF_INET6;
  auto converted = numericAddress(text, family);
  EXPECT_TRUE(converted) << text;
  if (converted) converted->setScopeId(scopeId);
  return converted.value_or(SocketAddress());
}

// An address with no text prints as "(null)", so log and describe lines stay plain strings that
// can be compared.
std::string text(const SocketAddress& address) { return addressText(address).value_or("(null)"); }

// The lambda holds its own copy of the list and reports success on every call, so each query the
// reader makes sees the same interfaces.
InterfaceQuery fakeSystem(std::vector<SystemInterface> interfaces) {
  return [interfaces](std::vector<SystemInterface>& out) {
    out = interfaces;
    return true;
  };
}

// eth0 holds two IPv4 addresses and a link-local one; wlan0 one address.
const InterfaceQuery kHost = fakeSystem({
    {"lo", "", 1, {address("127.0.0.1"), address("::1")}},
    {"eth0", "", 2, {address("192.168.1.20"), address("192.168.1.21"), address("fe80::1", 2)}},
    {"wlan0", "Wireless LAN", 3, {address("10.0.0.5")}},
});

// Opens nothing: records what it was asked and fails for chosen ports. A
// sender asked for port 0 gets 50000, 50001, ... so ports tell senders apart.
class FakeSockets : public SocketOpener {
 public:
  // Ports for which either open returns 98. A sender fails before its port is set; a receiver
  // fails after its port is set.
  std::set<std::uint16_t> failingPorts;
  Lines log;

  // Records the interface and a log line before deciding success, so failed attempts are logged
  // too. A failing sender keeps whatever port it had, which is why a failed sender is later
  // described as port 0.
  int openSender(Sender& sender, const NetInterface& interface, std::uint16_t port,
                 std::optional<int> timeToLive) override {
    sender.interface = &interface;
    log.push_back("sender " + text(interface.address) + " port " + std::to_string(port) + " ttl " +
                  (timeToLive ? std::to_string(*timeToLive) : "default"));
    if (failingPorts.contains(port)) return 98;
    // Port 0 asks for an automatic port: the first such sender gets 50000, the next 50001, counted
    // per FakeSockets object.
    sender.port = port != 0 ? port : nextPort_++;
    return 0;
  }
  // The log line dereferences linkedSender, so the reader must link every receiver to a sender
  // before opening it. The number after "linked to" is that sender's port.
  int openReceiver(Receiver& receiver, const NetInterface& interface, std::uint16_t port,
                   std::optional<std::string_view> groups) override {
    receiver.interface = &interface;
    receiver.port = port;
    log.push_back("receiver " + text(interface.address) + " port " + std::to_string(port) + " groups " +
                  (groups ? "'" + std::string(*groups) + "'" : "none") + " linked to " +
                  std::to_string(receiver.linkedSender->port));
    // The port is recorded before the failure is returned, so a failed receiver still carries its
    // interface and port.
    return failingPorts.contains(port) ? 98 : 0;
  }

 private:
  std::uint16_t nextPort_ = 50000;
};

// The lists of a built network in a few words each.
Lines describe(const Network& network) {
  Lines lines;
  for (const auto& interface : network.interfaces()) {
    lines.push_back("interface " + text(interface->address) + " index " + std::to_string(interface->index));
  }
  for (const auto& sender : network.senders()) lines.push_back("sender port " + std::to_string(sender->port));
  for (const auto& receiver : network.receivers()) {
    lines.push_back("receiver port " + std::to_string(receiver->port) + " linked to " +
                    std::to_string(receiver->linkedSender->port));
  }
  for (const auto& destination : network.destinations()) {
    lines.push_back("destination " + text(destination.address) + " via " + std::to_string(destination.sender->port));
  }
  return lines;
}

// Each test gets a fresh scratch directory, captured console, fake opener, flood settings and
// network.
class NetworkConfig : public ::testing::Test {
 protected:

  // Reads `content` as the network element of a document.
  void read(const std::string& content) {
    // Wraps the content in a root element carrying the configuration namespace as default, so the
    // unprefixed elements inside share it and the /n:corvatel/n:network path can select the
    // section.
    const std::string path = dir_.write(
        "corvatel.xml", "<corvatel xmlns=\"" + std::string(kConfigurationNamespace) + "\">" + content + "</corvatel>");
    const auto document = loadXmlDocument(path);
    // ASSERT_TRUE inside a void helper returns only from read, so a document that fails to load
    // leaves the test running with an untouched network.
    ASSERT_TRUE(document);
    NetworkConfigReader reader(network_, sockets_, kHost);
    // The path is passed only for messages; the too-short report names it.
    reader.readNetworkSection(document->selectNode("/n:corvatel/n:network"), path);
  }

  testing::ScratchDirectory dir_;
  testing::CapturedConsole console_;
  FakeSockets sockets_;
  FloodProtection flood_;
  // Declared after flood_ because members are built in declaration order and the network is built
  // from it. The tests read flood_ to see what the flood_protection element set.
  Network network_{flood_};
};

TEST_F(NetworkConfig, EveryEntryBecomesAnObjectOrSaysWhyNot) {
  // 4464 is 70000 mod 65536 (70000 - 65536), so sender s4 with bindport 70000 fails; 8168 makes
  // the wifi receiver fail.
  sockets_.failingPorts = {4464, 8168};
  read(R"(<network>
    <interfaces>
      <interface id="lan" address="192.168.1.20"/>
      <interface id="wifi" name="Wireless LAN"/>
      <interface id="v6" name="eth0" ipver="6"/>
      <interface id="old" name="eth0" address="192.168.1.21" ipver="06"/>
      <interface id="elsewhere" name="eth0" address="10.0.0.5"/>
      <interface id="none" name="eth9"/>
      <interface address="192.168.1.20"/>
      <interface id="neither"/>
    </interfaces>
    <binding>
      <senders>
        <sender interface="lan" id="s1" bindport="8167"/>
        <sender interface="wifi" id="s2" ttl="4"/>
        <sender interface="v6" id="s3" bindport="" ttl=""/>
        <sender interface="old" id="s4" bindport="70000"/>
        <sender interface="none" id="s5"/>
        <sender id="s6"/>
      </senders>
      <receivers>
        <receiver interface="lan" bindport="8167" mcastgroups="227.0.0.2 227.0.0.3"/>
        <receiver interface="wifi" bindport="8168" sender="s1"/>
        <receiver interface="lan" bindport="8169" sender="nosuch"/>
        <receiver interface="none" bindport="1" mcastgroups=""/>
        <receiver interface="old" bindport="-1"/>
        <receiver interface="lan"/>
      </receivers>
      <broadcast_destinations>
        <destination address="227.0.0.2" port="8167" sender="s1"/>
        <destination address="FF02::1" port="70000" sender="s3"/>
        <destination address="FF02::1" port="8167" sender="s1"/>
        <destination address="10.0.0.255" port="8167" sender="zz"/>
        <destination address="10.0.0.255" port="8167"/>
      </broadcast_destinations>
    </binding>
    <flood_protection max_rate="3" ignore_time="9"/>
  </network>)");

  // The log has one line per open attempt, senders before receivers, each in document order.
  // Entries naming the unknown interface "none", lacking an interface or bindport, or naming an
  // unknown sender never reach the opener. A receiver without a sender attribute is linked to a
  // sender on its interface: lan to s1 (8167), old to the failed s4 (port 0). s3's empty bindport
  // and ttl read as an automatic port and the default ttl.
  EXPECT_EQ(sockets_.log, (Lines{
                              "sender 192.168.1.20 port 8167 ttl default",
                              "sender 10.0.0.5 port 0 ttl 4",
                              "sender fe80::1%2 port 0 ttl default",
                              "sender 192.168.1.21 port 4464 ttl default",
                              "receiver 192.168.1.20 port 8167 groups '227.0.0.2 227.0.0.3' linked to 8167",
                              "receiver 10.0.0.5 port 8168 groups none linked to 8167",
                              "receiver 192.168.1.21 port 65535 groups none linked to 0",
                          }));
  // Failed opens and unusable receiver and destination entries are reported, with their attributes
  // echoed and '(null)' for absent ones. Interface and sender entries that find no interface, and
  // the receiver and destination lacking bindport or sender, pass silently. FF02::1 cannot go
  // through s1, an IPv4 sender, hence the bind message.
  EXPECT_EQ(console_.lines(),
            (Lines{
                "Unable to bind sender to 192.168.1.21.",
                "Unable to bind receiver to 10.0.0.5:8168.",
                "Receiver configuration <receiver interface='lan' bindport='8169' mcastgroups='(null)' sender='nosuch' "
                "/> is not valid",
                "Receiver configuration <receiver interface='none' bindport='1' mcastgroups='' sender='(null)' /> is "
                "not valid",
                "Unable to bind destination address FF02::1 to a sender.",
                "Destination configuration <destination address='10.0.0.255' port='8167' sender='zz' /> is not valid",
            }));
  EXPECT_EQ(describe(network_), (Lines{
                                    "interface 192.168.1.20 index 0",
                                    "interface 10.0.0.5 index 0",
                                    "interface fe80::1%2 index 2",
                                    "interface 192.168.1.21 index 2",
                                    "sender port 8167",
                                    "sender port 50000",
                                    "sender port 50001",
                                    "sender port 0",
                                    "receiver port 8167 linked to 8167",
                                    "receiver port 65535 linked to 0",
                                    "destination 227.0.0.2:8167 via 8167",
                                    "destination [ff02::1]:4464 via 50001",
                                }));
  // Both values come from the flood_protection element's attributes.
  EXPECT_EQ(flood_.maxRate, 3);
  EXPECT_EQ(flood_.ignoreTime, 9);
}

TEST_F(NetworkConfig, ElementsCountOnlyInTheirPlace) {
  const std::string interfaces = R"(<interfaces><interface id="a" address="192.168.1.20"/></interfaces>)";
  const std::string binding = R"(<binding><senders><sender interface="a" id="s"/></senders><receivers/>
                                 <broadcast_destinations/></binding>)";
  // The parts of a section are read by position, not name. In "interfaces after binding" nothing
  // is made, yet the third element still sets max_rate 7. The three-part check counts comments ("a
  // comment is a part" passes with two elements), while reading skips them ("comments between"). A
  // binding with only two parts makes no sender, an unknown element ends a list, and a foreign
  // namespace does not stop a part. 15 is the rate FloodProtection keeps when no element sets one.
  struct Case {
    std::string name;
    std::string content;
    std::size_t objects;  // interfaces and senders made
    std::int32_t maxRate;
  } cases[] = {
      {"all three", interfaces + binding + R"(<flood_protection max_rate="7"/>)", 2, 7},
      {"comments between", "<!-- a -->" + interfaces + "<!-- b -->" + binding + "<!-- c -->", 2, 15},
      {"two parts are too few", interfaces + binding, 0, 15},
      {"none at all", "", 0, 15},
      {"interfaces after binding", binding + interfaces + R"(<flood_protection max_rate="7"/>)", 0, 7},
      {"a comment is a part", "<!-- a -->" + interfaces + binding, 2, 15},
      {"binding of two parts", interfaces + R"(<binding><senders><sender interface="a" id="s"/></senders>
                               <receivers/></binding><flood_protection max_rate="7"/>)",
       1, 7},
      {"entries end at the first stranger", R"(<interfaces><interface id="a" address="192.168.1.20"/><other/>
                                            <interface id="b" address="192.168.1.21"/></interfaces>)" +
                                                binding + "<flood_protection/>",
       2, 15},
      {"unprefixed names in another namespace count", R"(<interfaces xmlns="urn:x"><interface id="a"
                                                       address="192.168.1.20"/></interfaces>)" + binding + "<x/>",
       2, 15},
  };
  // Each case gets its own flood settings, network and opener, so counts and automatic ports start
  // afresh. Reusing the file name makes the too-short message text identical across cases.
  for (const Case& c : cases) {
    FloodProtection flood;
    Network network(flood);
    FakeSockets sockets;
    const std::string path = dir_.write("c.xml", "<corvatel xmlns=\"" + std::string(kConfigurationNamespace) +
                                                     "\"><network>" + c.content + "</network></corvatel>");
    const auto document = loadXmlDocument(path);
    ASSERT_TRUE(document) << c.name;
    NetworkConfigReader reader(network, sockets, kHost);
    reader.readNetworkSection(document->selectNode("/n:corvatel/n:network"), path);
    EXPECT_EQ(network.interfaces().size() + network.senders().size(), c.objects) << c.name;
    EXPECT_EQ(flood.maxRate, c.maxRate) << c.name;
  }
  // Only the sections too short to read say anything, once each.
  const std::string tooShort =
      "The network section of " + dir_.path() + "/c.xml has fewer than three elements; no network is used";
  // The two reports come from "two parts are too few" and "none at all".
  EXPECT_EQ(console_.lines(), (Lines{tooShort, tooShort}));
}

TEST_F(NetworkConfig, LaterInterfaceAndSenderIdsWin) {
  // Both interfaces carry id a; the senders and receivers naming it all use the later one,
  // 192.168.1.21.
  read(R"(<network><interfaces>
      <interface id="a" address="192.168.1.20"/>
      <interface id="a" address="192.168.1.21"/>
    </interfaces><binding><senders>
      <sender interface="a" id="s" bindport="1"/>
      <sender interface="a" id="t" bindport="2"/>
    </senders><receivers>
      <receiver interface="a" bindport="3"/>
      <receiver interface="a" bindport="4" sender="s"/>
    </receivers><broadcast_destinations/></binding><flood_protection/></network>)");
  // The receiver without a sender attribute is linked to t (port 2), the later sender; the one
  // naming s gets port 1.
  EXPECT_EQ(sockets_.log, (Lines{
                              "sender 192.168.1.21 port 1 ttl default",
                              "sender 192.168.1.21 port 2 ttl default",
                              "receiver 192.168.1.21 port 3 groups none linked to 2",
                              "receiver 192.168.1.21 port 4 groups none linked to 1",
                          }));
  // The earlier interface is still kept in the network, although its id no longer reaches it.
  EXPECT_EQ(network_.interfaces().size(), 2u);
}

TEST_F(NetworkConfig, FloodSettingsKeepWhatTheDocumentDoesNotGive) {
  // Setting 0 beforehand shows that an absent max_rate leaves the value as it was.
  flood_.maxRate = 0;
  // The value " 60s" reads as 60, so a leading space and trailing letters are tolerated. The empty
  // interfaces and binding elements still count as parts, so no message is printed.
  read(R"(<network><interfaces/><binding/><flood_protection ignore_time=" 60s"/></network>)");
  EXPECT_EQ(flood_.maxRate, 0);
  EXPECT_EQ(flood_.ignoreTime, 60);
}

TEST(ReadPort, TakesTheNumberModulo65536) {
  // Results are taken modulo 65536: 70000 gives 4464 and -1 gives 65535. A leading space and sign
  // are accepted, and reading stops at the first non-digit, so " +12x" is 12. No digits gives 0. A
  // value beyond the parser's range gives 65535, not 99999999999 mod 65536, which would be 59391.
  const std::pair<std::string, std::uint16_t> cases[] = {
      {"8167", 8167}, {"70000", 4464}, {"-1", 65535}, {" +12x", 12}, {"", 0}, {"x", 0}, {"99999999999", 65535},
  };
  for (const auto& [text, port] : cases) EXPECT_EQ(readPort(text), port) << text;
}

// Like NetworkConfig but with no document: applyNetworkDefaults reads no file.
class NetworkDefaults : public ::testing::Test {
 protected:
  testing::CapturedConsole console_;
  FakeSockets sockets_;
  FloodProtection flood_;
  Network network_{flood_};
};

TEST_F(NetworkDefaults, IPv4InterfaceWithTheIPv4Group) {
  NetworkConfigReader reader(network_, sockets_, kHost);
  ASSERT_TRUE(reader.applyNetworkDefaults());
  EXPECT_EQ(console_.lines(), Lines{"Default network interface 192.168.1.20:8167 is used, multicast address is 227.0.0.2"});
  EXPECT_EQ(sockets_.log, (Lines{"sender 192.168.1.20 port 0 ttl default",
                                 "receiver 192.168.1.20 port 8167 groups '227.0.0.2' linked to 50000"}));
  EXPECT_EQ(describe(network_), (Lines{"interface 192.168.1.20 index 0", "sender port 50000",
                                       "receiver port 8167 linked to 50000", "destination 227.0.0.2:8167 via 50000"}));
}

TEST_F(NetworkDefaults, IPv6OnlyHostUsesItsLinkLocalAddressAndFFFE2) {
  // A host whose only address is link-local IPv6 on index 4; failing port 8167 makes the
  // receiver's open fail.
  const InterfaceQuery ipv6Only = fakeSystem({{"eth0", "", 4, {address("fe80::9", 4)}}});
  sockets_.failingPorts = {8167};
  NetworkConfigReader reader(network_, sockets_, ipv6Only);
  ASSERT_TRUE(reader.applyNetworkDefaults());
  // The bind failure is printed before the default message, and the receiver stays in the network,
  // unlike a failed receiver read from a document.
  EXPECT_EQ(console_.lines(), (Lines{"Unable to bind receiver to [fe80::9%4]:8167.",
                                     "Default network interface [fe80::9%4]:8167 is used, multicast address is FFFE::2"}));
  EXPECT_EQ(describe(network_), (Lines{"interface fe80::9%4 index 4", "sender port 50000",
                                       "receiver port 8167 linked to 50000",
                                       "destination [fffe::2]:8167 via 50000"}))
      << "a receiver that failed stays listed in the defaults";
}

TEST_F(NetworkDefaults, NoSuitableInterfaceMakesNothing) {
  // A host with only a loopback address offers nothing to choose.
  NetworkConfigReader reader(network_, sockets_, fakeSystem({{"lo", "", 1, {address("127.0.0.1")}}}));
  EXPECT_FALSE(reader.applyNetworkDefaults());
  // Nothing is printed and no interface or sender is added when no interface is chosen.
  EXPECT_EQ(console_.text(), "");
  EXPECT_TRUE(network_.interfaces().empty() && network_.senders().empty());
}

}  // namespace
}  // namespace corvatel
