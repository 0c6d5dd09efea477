/*
 * Checks HeardWindow, which records datagrams from peers and the times the program's own datagrams
 * came back, each at a given second. Its summary(now) reports the datagrams and distinct peers of
 * the last minute, whether more peers spoke than it tracks, and the last own return. The helpers
 * build IPv4 peers and turn addresses back into "ip:port" text, with "?" when that fails.
 */
#include "net/heard_window.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>

#include "net/interfaces.h"

namespace corvatel {
namespace {

SocketAddress peer(const std::string& ip, std::uint16_t port = 40000) {
  in_addr address{};
  inet_pton(AF_INET, ip.c_str(), &address);
  return SocketAddress::fromIpv4(address, port);
}

std::vector<std::string> texts(const std::vector<SocketAddress>& addresses) {
  std::vector<std::string> out;
  for (const SocketAddress& address : addresses) out.push_back(addressText(address).value_or("?"));
  return out;
}

TEST(HeardWindow, CountsTheDatagramsOfTheLastMinute) {
  HeardWindow window;
  for (int i = 0; i < 3; ++i) window.recordPeer(peer("10.0.0.2"), 100);
  window.recordPeer(peer("10.0.0.2"), 130);
  window.recordPeer(peer("10.0.0.2"), 130);
  window.recordPeer(peer("10.0.0.3"), 159);
  struct Case {
    std::int64_t now;
    std::uint64_t datagrams;
    std::size_t peers;
  } cases[] = {{159, 6, 2}, {160, 3, 2}, {189, 3, 2}, {190, 1, 1}, {219, 0, 0}};
  // At 159 all 3 + 2 + 1 = 6 datagrams count. At 160 second 100 is 60 s old and drops out, leaving
  // 3. At 190 only second 159 is left, and at 219 it too is 60 s old.
  for (const Case& c : cases) {
    const HeardWindow::Summary summary = window.summary(c.now);
    EXPECT_EQ(summary.datagrams, c.datagrams) << c.now;
    EXPECT_EQ(summary.peers.size(), c.peers) << c.now;
  }
  // The slot of second 100 serves second 160 afresh.
  window.recordPeer(peer("10.0.0.2"), 160);
  // The two datagrams of 130, the one of 159 and the new one make 4; the three of second 100 are
  // gone.
  EXPECT_EQ(window.summary(160).datagrams, 4u);
}

TEST(HeardWindow, TellsPeersByAddressAndPortMostRecentFirst) {
  HeardWindow window;
  window.recordPeer(peer("10.0.0.2", 40000), 10);
  window.recordPeer(peer("10.0.0.3", 40000), 11);
  window.recordPeer(peer("10.0.0.2", 40001), 12);
  window.recordPeer(peer("10.0.0.3", 40000), 13);
  const HeardWindow::Summary summary = window.summary(13);
  EXPECT_EQ(texts(summary.peers),
            (std::vector<std::string>{"10.0.0.3:40000", "10.0.0.2:40001", "10.0.0.2:40000"}));
  EXPECT_FALSE(summary.morePeers);
  EXPECT_FALSE(summary.lastOwnReturn);
}

TEST(HeardWindow, SaysAtLeastWhenMoreSourcesTalkThanItRemembers) {
  HeardWindow window;
  const std::size_t sources = HeardWindow::kTrackedSources + 5;
  // kTrackedSources + 5 distinct addresses all arrive at second 100. Every datagram is counted,
  // but only kTrackedSources peers are listed, and morePeers flags the rest.
  for (std::size_t i = 0; i < sources; ++i) window.recordPeer(peer("10.0.1." + std::to_string(i + 1)), 100);
  HeardWindow::Summary summary = window.summary(100);
  EXPECT_EQ(summary.datagrams, sources);
  EXPECT_EQ(summary.peers.size(), HeardWindow::kTrackedSources);
  EXPECT_TRUE(summary.morePeers);
  // A minute later the crowd is gone; one new peer is told exactly.
  window.recordPeer(peer("10.0.2.1"), 160);
  summary = window.summary(160);
  EXPECT_EQ(texts(summary.peers), std::vector<std::string>{"10.0.2.1:40000"});
  EXPECT_FALSE(summary.morePeers);
}

TEST(HeardWindow, OwnDatagramsComingBackAreNotPeers) {
  HeardWindow window;
  window.recordOwnReturn(50);
  window.recordOwnReturn(70);
  // Second 500 is long past both returns, yet lastOwnReturn still reports 70.
  const HeardWindow::Summary summary = window.summary(500);
  EXPECT_EQ(summary.lastOwnReturn, 70);
  EXPECT_EQ(summary.datagrams, 0u);
  EXPECT_TRUE(summary.peers.empty());
}

}  // namespace
}  // namespace corvatel
