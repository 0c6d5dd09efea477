// The receive side of one receiver: a thread that waits with poll on the
// receiver's socket, its stop event and an address watcher (no timeout), and
// the path every datagram takes from the socket to its handler.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <thread>

#include "base/unique_fd.h"
#include "platform/address_watcher.h"

namespace corvatel {

class Receiver;

class ReceiveThread {
 public:
  // Starts reading `receiver` (which has a socket). The address watcher is
  // opened here, on the calling thread, and watches its network namespace.
  // `onAddressListChanged` is called on the thread when the set of local
  // addresses changed; the thread then ends.
  ReceiveThread(Receiver& receiver, std::function<void()> onAddressListChanged);
  ~ReceiveThread();
  ReceiveThread(const ReceiveThread&) = delete;
  ReceiveThread& operator=(const ReceiveThread&) = delete;

  // Asks the thread to end and waits for it: a datagram in hand is handled
  // to its end first.
  void stop();

 private:
  void run();
  // Takes one datagram off the socket; false when the thread must end.
  bool receiveOne();

  Receiver& receiver_;
  std::function<void()> onAddressListChanged_;
  UniqueFd stopEvent_;  // an eventfd, written once to stop the thread
  AddressWatcher watcher_;
  std::thread thread_;
};

// The path of one datagram that arrived on `receiver`, whose lastSource holds
// its source, at `now` (receiveClockSeconds): the trace (with traceReceived,
// before any check), the frame check, the program's own datagrams dropped on
// every receiver but the primary one, the duplicate and flood filter (unless
// max_rate is 0), and the network's sink.
void onDatagram(Receiver& receiver, std::span<const std::uint8_t> datagram, std::int64_t now);

// Whole seconds of a clock that never jumps, for the ages of datagrams.
std::int64_t receiveClockSeconds();

}  // namespace corvatel
