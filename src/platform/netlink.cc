#include "platform/netlink.h"

#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace corvatel {
namespace {

// NLMSG_OK with the signed length converted before it is compared with the
// message's unsigned length, as every compiler accepts without a warning.
bool messageFits(const nlmsghdr* message, int length) {
  return length >= static_cast<int>(sizeof(nlmsghdr)) && message->nlmsg_len >= sizeof(nlmsghdr) &&
         message->nlmsg_len <= static_cast<unsigned>(length);
}

// Large enough for any single message the kernel sends on a dump (it sizes
// dump chunks to the reader's page, at most 32 KiB).
constexpr std::size_t kReceiveBufferSize = 32 * 1024;
// A dump that a concurrent change made inconsistent is asked again, a few times.
constexpr int kDumpAttempts = 5;
// The kernel answers a dump at once; a silence this long means it never will.
constexpr int kDumpWaitMilliseconds = 1000;

}  // namespace

NetlinkSocket::~NetlinkSocket() { close(); }

NetlinkSocket::NetlinkSocket(NetlinkSocket&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), sequence_(other.sequence_) {}

NetlinkSocket& NetlinkSocket::operator=(NetlinkSocket&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    sequence_ = other.sequence_;
  }
  return *this;
}

bool NetlinkSocket::open(std::uint32_t groups) {
  close();
  fd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (fd_ < 0) return false;
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  local.nl_groups = groups;
  if (::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    close();
    return false;
  }
  return true;
}

void NetlinkSocket::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool NetlinkSocket::dump(std::uint16_t type, const std::function<void(const nlmsghdr&)>& visit) {
  if (fd_ < 0) return false;
  std::array<char, kReceiveBufferSize> buffer;
  for (int attempt = 0; attempt < kDumpAttempts; ++attempt) {
    struct {
      nlmsghdr header;
      rtgenmsg body;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = ++sequence_;
    request.body.rtgen_family = AF_UNSPEC;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd_, &request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0) {
      return false;
    }

    // Messages are kept until the dump is complete, so a caller never sees
    // half of an inconsistent dump.
    std::vector<std::vector<char>> messages;
    bool done = false;
    bool interrupted = false;
    while (!done) {
      sockaddr_nl from{};
      socklen_t fromLength = sizeof from;
      const ssize_t received = ::recvfrom(fd_, buffer.data(), buffer.size(), 0,
                                          reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (received < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN) {
          // The socket is non-blocking; the kernel answers dumps promptly, so
          // wait for the next chunk instead of spinning.
          pollfd wait{fd_, POLLIN, 0};
          if (::poll(&wait, 1, kDumpWaitMilliseconds) <= 0) return false;
          continue;
        }
        return false;
      }
      if (from.nl_pid != 0) continue;  // only the kernel answers dumps
      auto length = static_cast<int>(received);
      for (auto* message = reinterpret_cast<const nlmsghdr*>(buffer.data()); messageFits(message, length);
           message = NLMSG_NEXT(message, length)) {
        if (message->nlmsg_seq != sequence_) continue;
        if (message->nlmsg_flags & NLM_F_DUMP_INTR) interrupted = true;
        if (message->nlmsg_type == NLMSG_DONE) {
          done = true;
          break;
        }
        if (message->nlmsg_type == NLMSG_ERROR) return false;
        const auto* bytes = reinterpret_cast<const char*>(message);
        messages.emplace_back(bytes, bytes + message->nlmsg_len);
      }
    }
    if (interrupted) continue;
    for (const auto& message : messages) visit(*reinterpret_cast<const nlmsghdr*>(message.data()));
    return true;
  }
  return false;
}

void NetlinkSocket::drain() {
  if (fd_ < 0) return;
  std::array<char, kReceiveBufferSize> buffer;
  for (;;) {
    const ssize_t received = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (received >= 0) continue;
    // ENOBUFS tells that notifications were lost: nothing to do, the caller
    // reads the state afresh. Anything else ends the reading.
    if (errno == EINTR || errno == ENOBUFS) continue;
    return;
  }
}

}  // namespace corvatel
