#include "net/receive_thread.h"

#include <poll.h>
#include <sys/eventfd.h>

#include <array>
#include <cerrno>
#include <chrono>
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

void onDatagram(Receiver& receiver, std::span<const std::uint8_t> datagram, std::int64_t now) {
  if (verbose().traceReceived) traceReceived(receiver, datagram);
  const std::optional<Frame> frame = acceptFrame(datagram);
  if (!frame) return;
  const Network* network = receiver.network;
  if (!network) return;
  const bool fromSelf = network->isOwnDatagram(receiver.lastSource);
  if (fromSelf && &receiver != network->primaryReceiver()) return;
  DatagramSink* sink = network->sink();
  const ReceivedDatagram received{*frame, receiver.lastSource, receiver.id, receiver.port, fromSelf};
  const auto maxRate = static_cast<std::uint32_t>(network->floodProtection().maxRate.load());
  if (maxRate != 0) {
    switch (receiver.window.check(frame->id, receiver.lastSource, now, maxRate)) {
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

ReceiveThread::ReceiveThread(Receiver& receiver, std::function<void()> onAddressListChanged)
    : receiver_(receiver),
      onAddressListChanged_(std::move(onAddressListChanged)),
      stopEvent_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  // A thread that could not be told to stop is never started.
  if (!stopEvent_) return;
  // Without a watcher the thread still receives; only address changes go unnoticed.
  watcher_.open();
  thread_ = std::thread([this] { run(); });
}

ReceiveThread::~ReceiveThread() { stop(); }

void ReceiveThread::stop() {
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    // Only a thread's own handler could get here; it cannot wait for itself.
    thread_.detach();
    return;
  }
  const std::uint64_t one = 1;
  // Writing to an eventfd fails only when its counter is full, which cannot
  // happen after one write: the thread wakes either way.
  if (::write(stopEvent_.get(), &one, sizeof one) < 0) {
  }
  thread_.join();
}

void ReceiveThread::run() {
  std::array<pollfd, 3> waited = {{
      {receiver_.descriptor(), POLLIN, 0},
      {stopEvent_.get(), POLLIN, 0},
      {watcher_.descriptor(), POLLIN, 0},  // -1 (ignored by poll) without a watcher
  }};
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
    if ((waited[0].revents & (POLLIN | POLLERR)) && !receiveOne()) return;
  }
}

bool ReceiveThread::receiveOne() {
  std::array<std::uint8_t, kMaxDatagram> buffer;
  ArrivedDatagram arrived;
  const int error = receiveDatagram(receiver_.descriptor(), buffer, arrived);
  if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) return true;
  if (error != 0) {
    printLine("recvfrom failed! Error: %d", error);
    return false;
  }
  // Longer than any datagram of the protocol: dropped whole, and the receiver
  // keeps listening, so one oversized datagram cannot silence it.
  if (arrived.truncated) return true;
  if (!arrivedFor(receiver_, arrived.arrivalIndex, arrived.destination)) return true;
  receiver_.lastSource = arrived.source;
  onDatagram(receiver_, std::span(buffer.data(), arrived.length), receiveClockSeconds());
  return true;
}

}  // namespace corvatel
