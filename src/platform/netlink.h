// A route netlink socket (NETLINK_ROUTE) of the network namespace it was
// opened in: dumps of the kernel's link and address tables, and the change
// notifications of the groups it subscribed to. Used only inside platform/.
#pragma once

#include <linux/netlink.h>

#include <cstdint>
#include <functional>

namespace corvatel {

class NetlinkSocket {
 public:
  NetlinkSocket() = default;
  ~NetlinkSocket();
  NetlinkSocket(const NetlinkSocket&) = delete;
  NetlinkSocket& operator=(const NetlinkSocket&) = delete;
  NetlinkSocket(NetlinkSocket&& other) noexcept;
  NetlinkSocket& operator=(NetlinkSocket&& other) noexcept;

  // Opens a non-blocking socket subscribed to the RTMGRP_* bits of `groups`
  // (0: none). Returns false when the system refuses.
  bool open(std::uint32_t groups);
  bool isOpen() const { return fd_ >= 0; }
  int descriptor() const { return fd_; }
  void close();

  // Asks for a dump of `type` (RTM_GETLINK, RTM_GETADDR) of every family and
  // passes each message of the answer to `visit`. Returns false when the dump
  // fails; a dump the kernel marked as inconsistent is asked again.
  // Not for a socket that also receives notifications.
  bool dump(std::uint16_t type, const std::function<void(const nlmsghdr&)>& visit);

  // Reads and discards every notification waiting, without blocking. Callers
  // learn the new state from a dump instead, which stays right even when the
  // kernel dropped notifications because the socket's buffer overflowed.
  void drain();

 private:
  int fd_ = -1;
  std::uint32_t sequence_ = 0;
};

}  // namespace corvatel
