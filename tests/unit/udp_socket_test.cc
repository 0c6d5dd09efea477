// Taking datagrams off a real loopback socket in batches: what each one
// carries, how a batch ends, and what becomes of a datagram too long for its
// slot.
#include "platform/udp_socket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <string>
#include <vector>

namespace corvatel {
namespace {

SocketAddress loopback(std::uint16_t port) { return SocketAddress::fromIpv4(in_addr{htonl(INADDR_LOOPBACK)}, port); }

class BatchReceive : public ::testing::Test {
 protected:
  // Members are initialized before this body runs, so both sockets already exist here; port 0 lets
  // the system choose a free port, which is read back into port_, or 0 if it cannot be read.
  // enableArrivalInfo is what fills in each datagram's destination and arrivalIndex.
  BatchReceive() {
    EXPECT_EQ(bindWildcard(socket_.get(), AF_INET, 0), 0);
    EXPECT_EQ(enableArrivalInfo(socket_.get(), AF_INET), 0);
    port_ = boundPort(socket_.get()).value_or(0);
    // The peer is bound too, so its source port is fixed and can be compared with each datagram's
    // source.
    EXPECT_EQ(bindWildcard(peer_.get(), AF_INET, 0), 0);
  }
  // The whole text must go out in one datagram, or the test stops.
  void send(const std::string& text) {
    const SocketAddress to = loopback(port_);
    ASSERT_EQ(::sendto(peer_.get(), text.data(), text.size(), 0, to.get(), to.length()),
              static_cast<ssize_t>(text.size()));
  }
  // Copies the bytes of one received datagram into a string so it can be compared.
  static std::string text(const DatagramBatch& batch, std::size_t index) {
    const auto bytes = batch.bytes(index);
    return {bytes.begin(), bytes.end()};
  }

  UniqueFd socket_ = openUdpSocket(AF_INET);
  UniqueFd peer_ = openUdpSocket(AF_INET);
  std::uint16_t port_ = 0;
};

TEST_F(BatchReceive, TakesWhatWaitsUpToItsSlotsEachWithItsSourceAndArrival) {
  for (const char* text : {"one", "two", "three"}) send(text);
  // Two slots of 16 bytes each, so three waiting datagrams take two calls, and the reused batch
  // holds only what the latest call took.
  DatagramBatch batch(2, 16);
  ASSERT_EQ(receiveBatch(socket_.get(), batch), 0);
  ASSERT_EQ(batch.size(), 2u);
  EXPECT_EQ(text(batch, 0), "one");
  EXPECT_EQ(text(batch, 1), "two");
  const std::uint16_t peerPort = boundPort(peer_.get()).value_or(0);
  for (std::size_t i = 0; i < batch.size(); ++i) {
    const ArrivedDatagram& arrived = batch.arrived(i);
    ASSERT_TRUE(arrived.source.isIpv4());
    EXPECT_EQ(arrived.source.ipv4().sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(arrived.source.port(), peerPort);
    ASSERT_TRUE(arrived.destination.isIpv4());
    EXPECT_EQ(arrived.destination.ipv4().sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    // The arrival interface is the loopback one, which is named "lo" on Linux.
    EXPECT_EQ(arrived.arrivalIndex, ::if_nametoindex("lo"));
    EXPECT_FALSE(arrived.truncated);
  }
  ASSERT_EQ(receiveBatch(socket_.get(), batch), 0);
  ASSERT_EQ(batch.size(), 1u);
  EXPECT_EQ(text(batch, 0), "three");
  // With nothing waiting, the call returns EAGAIN instead of blocking, and it leaves the batch
  // empty.
  EXPECT_EQ(receiveBatch(socket_.get(), batch), EAGAIN);
  EXPECT_EQ(batch.size(), 0u);
}

TEST_F(BatchReceive, ADatagramLongerThanItsSlotIsMarkedAndTheNextIsWhole) {
  send(std::string(40, 'x'));
  send("short");
  // The 40-byte datagram keeps its first 16 bytes and is marked truncated, while the rest of it is
  // lost; "short" still arrives whole in the next slot.
  DatagramBatch batch(4, 16);
  ASSERT_EQ(receiveBatch(socket_.get(), batch), 0);
  ASSERT_EQ(batch.size(), 2u);
  EXPECT_TRUE(batch.arrived(0).truncated);
  EXPECT_EQ(batch.bytes(0).size(), 16u);
  EXPECT_FALSE(batch.arrived(1).truncated);
  EXPECT_EQ(text(batch, 1), "short");
}

TEST_F(BatchReceive, AReceiveBufferRequestIsGrantedUpToTheSystemsLimit) {
  int before = 0;
  socklen_t length = sizeof before;
  ASSERT_EQ(::getsockopt(socket_.get(), SOL_SOCKET, SO_RCVBUF, &before, &length), 0);
  // The request returns 0 even where the system grants less than 4 MiB, so the check is only that
  // the buffer did not shrink.
  EXPECT_EQ(requestReceiveBuffer(socket_.get(), 4 * 1024 * 1024), 0);
  int after = 0;
  ASSERT_EQ(::getsockopt(socket_.get(), SOL_SOCKET, SO_RCVBUF, &after, &length), 0);
  EXPECT_GE(after, before);
}

}  // namespace
}  // namespace corvatel
