#include "net/receive_thread.h"

#include <poll.h>
#include <sys/eventfd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "base/verbose.h"
#include "console/output.h"
#include "net/network.h"
#include "net/packet_trace.h"
#include "platform/udp_socket.h"
#include "protocol/datagram.h"

namespace corvatel {
namespace {

std::string textOf(const std::optional<std::string>& text) { return text.value_or("(null)"); }

void traceReceived(const Receiver& receiver, std::span<const std::uint8_t> datagram) {
  const SocketAddress local = receiver.interface ? receiver.interface->address : SocketAddress();
  std::lock_guard block(console().lock());
  tracePacketHeader(datagram.size(), textOf(addressText(receiver.lastSource)), textOf(addressText(local)),
                    local.isIpv6(), receiver.port, TraceDirection::Received);
  dumpPacket(datagram);
}

}  // namespace

std::int64_t receiveClockSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void onDatagram(Receiver& receiver, std::span<const std::uint8_t> datagram, std::int64_t now,
                Addressing addressing) {
  if (verbose().traceReceived) traceReceived(receiver, datagram);
  const std::optional<Frame> frame = acceptFrame(datagram);
  if (!frame) return;
  const Network* network = receiver.network;
  if (!network) return;
  const bool fromSelf = network->isOwnDatagram(receiver.lastSource);
  // An own datagram sent to one address proves nothing about multicast.
  if (!fromSelf) {
    receiver.heard.recordPeer(receiver.lastSource, now);
  } else if (addressing == Addressing::ToEverybody) {
    receiver.heard.recordOwnReturn(now);
  }
  if (fromSelf && &receiver != network->primaryReceiver()) return;
  DatagramSink* sink = network->sink();
  const ReceivedDatagram received{*frame, receiver.lastSource, receiver.id, receiver.port, fromSelf};
  const auto maxRate = static_cast<std::uint32_t>(network->floodProtection().maxRate.load());
  if (maxRate != 0) {
    const FilterVerdict verdict =
        fromSelf ? receiver.ownWindow.check(frame->id, receiver.lastSource, now, maxRate, FloodCheck::Off)
                 : receiver.window.check(frame->id, receiver.lastSource, now, maxRate);
    switch (verdict) {
      case FilterVerdict::Accept:
        break;
      case FilterVerdict::Duplicate:
        if (verbose().traceReceived) printLine("Duplicated UDP packet was discarded");
        return;
      case FilterVerdict::Flood:
        if (sink) sink->onFlood(received);
        return;
    }
  }
  if (sink) sink->onDatagram(received);
}

ReceiveThread::ReceiveThread(PortSocket& socket, std::vector<Receiver*> receivers,
                             std::function<void()> onAddressListChanged)
    : socket_(socket), receivers_(std::move(receivers)), onAddressListChanged_(std::move(onAddressListChanged)) {}

ReceiveThread::~ReceiveThread() { stop(); }

Status ReceiveThread::start() {
  if (thread_.joinable() || stopEvent_) return Status::fromErrno(EALREADY);
  stopEvent_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  // A thread that could not be told to stop must not run.
  if (!stopEvent_) {
    const int error = errno;
    printLine("Unable to start receiving on port %d, error %d.", static_cast<int>(socket_.port()), error);
    return Status::fromErrno(error);
  }
  watcher_.open();
  thread_ = std::thread([this] { run(); });
  return Status();
}

void ReceiveThread::stop() {
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    // The owner frees what run() uses once stop returns; from the thread
    // itself it could only return early, so this is a broken contract.
    std::fputs("ReceiveThread::stop called on the receive thread itself\n", stderr);
    std::abort();
  }
  stopping_.store(true, std::memory_order_relaxed);
  const std::uint64_t one = 1;
  // Writing to an eventfd fails only when its counter is full, which cannot
  // happen after one write: the thread wakes either way.
  if (::write(stopEvent_.get(), &one, sizeof one) < 0) {
  }
  thread_.join();
}

void ReceiveThread::run() {
  std::array<pollfd, 3> waited = {{
      {socket_.descriptor(), POLLIN, 0},
      {stopEvent_.get(), POLLIN, 0},
      {watcher_.descriptor(), POLLIN, 0},  // -1 (ignored by poll) without a watcher
  }};
  DatagramBatch batch(kReceiveBatch, kMaxDatagram);
  for (;;) {
    for (pollfd& entry : waited) entry.revents = 0;
    if (::poll(waited.data(), waited.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (waited[1].revents != 0) return;
    if ((waited[2].revents & POLLIN) && watcher_.changed()) {
      if (onAddressListChanged_) onAddressListChanged_();
      return;
    }
    if (waited[0].revents & POLLNVAL) return;
    if ((waited[0].revents & (POLLIN | POLLERR)) && !drain(batch)) return;
  }
}

bool ReceiveThread::drain(DatagramBatch& batch) {
  // Bounded, so that an address change is still noticed under a flood that
  // never lets the socket run dry: poll answers at once when more waits.
  for (int round = 0; round < kBatchesPerWake; ++round) {
    if (stopping_.load(std::memory_order_relaxed)) return false;
    const int error = receiveBatch(socket_.descriptor(), batch);
    if (error == EAGAIN || error == EWOULDBLOCK) return true;
    if (error == EINTR) continue;
    if (error != 0) {
      printLine("recvfrom failed! Error: %d", error);
      return false;
    }
    const std::int64_t now = receiveClockSeconds();
    for (std::size_t i = 0; i < batch.size(); ++i) {
      // A stop does not wait for the rest of the batch.
      if (stopping_.load(std::memory_order_relaxed)) return false;
      handle(batch.arrived(i), batch.bytes(i), now);
    }
    // The system handed over everything that was waiting: another call now
    // would only answer EAGAIN.
    if (batch.size() < batch.slots()) return true;
  }
  return true;
}

void ReceiveThread::handle(const ArrivedDatagram& arrived, std::span<const std::uint8_t> bytes, std::int64_t now) {
  // Longer than any datagram of the protocol: dropped whole, and the socket
  // is read on, so one oversized datagram cannot silence its receivers.
  if (arrived.truncated) return;
  Receiver* receiver = receiverFor(receivers_, arrived, socket_.localAddresses());
  if (!receiver) return;
  receiver->lastSource = arrived.source;
  const bool everybody = sentToEverybody(arrived, socket_.localAddresses());
  onDatagram(*receiver, bytes, now, everybody ? Addressing::ToEverybody : Addressing::ToReceiver);
}

}  // namespace corvatel
