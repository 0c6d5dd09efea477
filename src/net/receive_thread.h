// The receive side of one socket: a thread that waits with poll on the
// socket, its stop event and an address watcher (no timeout), then drains the
// socket in batches of datagrams (one system call each) before it waits
// again, hands each datagram to the receiver it belongs to (receiverFor), and
// the path every datagram then takes to the network's sink.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <thread>
#include <vector>

#include "base/result.h"
#include "base/unique_fd.h"
#include "platform/address_watcher.h"

namespace corvatel {

class DatagramBatch;
class PortSocket;
class Receiver;
struct ArrivedDatagram;

class ReceiveThread {
 public:
  // Will read `socket` for `receivers`, every receiver that uses it. They
  // and the socket must outlive the thread. `onAddressListChanged` is called
  // on the thread when the set of local addresses changed; the thread then
  // ends by itself, and its owner still stops it. The callback must not stop
  // this thread (nor the network that owns it).
  ReceiveThread(PortSocket& socket, std::vector<Receiver*> receivers, std::function<void()> onAddressListChanged);
  // Stops the thread.
  ~ReceiveThread();
  ReceiveThread(const ReceiveThread&) = delete;
  ReceiveThread& operator=(const ReceiveThread&) = delete;

  // Opens the stop event and the address watcher, here on the calling thread
  // (the watcher watches its network namespace), and starts the thread.
  // Returns the failure after printing "Unable to start receiving on port
  // %d, error %d." (the thread is not started then). Once only. Without a watcher the thread still receives; only address changes
  // go unnoticed.
  Status start();

  // Asks the thread to end and waits for it: a datagram in hand is handled
  // to its end first, the rest of its batch is not. Never called on the thread itself (from a handler or
  // the callback): that could not wait for its own end, and aborts.
  void stop();

 private:
  // Datagrams taken off the socket by one system call.
  static constexpr std::size_t kReceiveBatch = 64;
  // Batches taken after one wake-up before the stop event and the address
  // watcher are looked at again.
  static constexpr int kBatchesPerWake = 64;

  void run();
  // Takes the waiting datagrams off the socket, batch after batch, until
  // none is left; false when the thread must end.
  bool drain(DatagramBatch& batch);
  void handle(const ArrivedDatagram& arrived, std::span<const std::uint8_t> bytes, std::int64_t now);

  PortSocket& socket_;
  std::vector<Receiver*> receivers_;
  std::function<void()> onAddressListChanged_;
  UniqueFd stopEvent_;  // an eventfd, written once to stop the thread
  std::atomic<bool> stopping_{false};  // set with the stop event, seen between datagrams
  AddressWatcher watcher_;
  std::thread thread_;
};

// How a datagram was addressed: to a group or a broadcast address, which
// everybody on the LAN gets (the program's own among them, when multicast
// loops back), or to the receiver's own address alone.
enum class Addressing { ToEverybody, ToReceiver };

// The path of one datagram that arrived on `receiver`, whose lastSource holds
// its source, at `now` (receiveClockSeconds): the trace (with traceReceived,
// before any check), the frame check, the count of what was heard (the
// program's own datagrams only when they came to everybody), the program's own
// datagrams dropped on every receiver but the primary one, the duplicate and
// flood filter (unless max_rate is 0), and the network's sink.
void onDatagram(Receiver& receiver, std::span<const std::uint8_t> datagram, std::int64_t now,
                Addressing addressing = Addressing::ToEverybody);

// Whole seconds of a clock that never jumps, for the ages of datagrams.
std::int64_t receiveClockSeconds();

}  // namespace corvatel
