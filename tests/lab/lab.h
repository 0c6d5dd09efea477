// The network lab: a private virtual LAN made of network namespaces, on which
// tests run the real corvatel as several hosts.
//
//   namespace <prefix>-lan   bridge "lan0" with ports "port0" .. "portN-1"
//   namespace <prefix>-h0    "eth0" (veth to port0), 10.X.Y.1/24, lo up
//   namespace <prefix>-h1    "eth0" (veth to port1), 10.X.Y.2/24, lo up
//   ...
//
// A lab may have more LANs, each a bridge namespace of its own
// (<prefix>-lan1, ...) with a subnet of its own. A host on several LANs has
// one interface on each: eth0 on the first LAN it is on, eth1 on the next.
//
// Names are "cvlab-PID-COUNTER-...", unique per run; the subnet 10.X.Y.0/24
// is drawn from the same two numbers. Nothing of the lab touches the network
// namespace the test runs in: links are made directly inside the lab's own
// namespaces. Everything is deleted by the destructor; a SIGINT, SIGTERM,
// SIGHUP or SIGQUIT still removes the namespaces, and programs started in the
// lab die with the test process (PR_SET_PDEATHSIG). What a SIGKILL leaves is
// removed by the next lab (namespaces whose PID no longer runs) and by the
// lab.cleanup test that runs after all lab tests.
//
// Creating namespaces needs real root (not root in a user namespace): lab
// tests derive from LabTest, which skips with a message otherwise (fails
// under CI=true).
//
// Usage:
//   TEST_F(LabTest, Example) {
//     Lab lab(2);
//     ASSERT_TRUE(lab.ok()) << lab.error();
//     Program& a = lab.start(0, {.arguments = {"/d12"}, .files = {{"corvatel.xml", xml}}});
//     ASSERT_TRUE(a.waitForLine("Welcome to the Corvatel", 10s)) << a.transcript();
//     UdpEndpoint probe = lab.udp(1, 8167);
//     probe.send(lab.address(0), 8167, bytes);
//     a.send("/exit\n");
//     EXPECT_EQ(a.waitForExit(10s), 0) << a.transcript();
//   }
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/socket_address.h"
#include "base/unique_fd.h"

namespace corvatel::lab {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A file descriptor that closes itself (one owner, closed once).
using corvatel::UniqueFd;

// What a finished command printed (standard output and error together).
struct CommandResult {
  int exitCode = -1;  // the command's exit status; -1 when it could not run or was killed
  std::string output;
};

// Runs `argv` (no shell) in the test's own namespace and waits for it.
CommandResult runCommand(const std::vector<std::string>& argv);

// One line of a program's output, with the time it was read.
struct Line {
  Clock::time_point time;
  std::string text;
};

struct ProgramOptions {
  std::vector<std::string> arguments;
  std::string workingDirectory;  // empty: a fresh temporary directory, removed with the program
  // Files written into the working directory before the start: name, content.
  std::vector<std::pair<std::string, std::string>> files;
  // NAME=value entries added to a minimal environment (PATH, HOME and
  // XDG_CONFIG_HOME in the working directory, LANG=C.UTF-8, USER=labuser,
  // and the sanitizer options of the test's own environment).
  std::vector<std::string> environment;
  std::string binary = CORVATEL_BINARY;  // the program to run; the built corvatel by default
};

// A program running in a lab host. Its standard input is a pipe that stays
// open until closeInput; standard output and error are read, line by line
// with their arrival time, on a thread of its own. Made by Lab::start.
class Program {
 public:
  Program(const std::string& ipCommand, const std::string& host, ProgramOptions options);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  const std::string& workingDirectory() const { return directory_; }
  Clock::time_point started() const { return started_; }

  // Writes `text` to the program's standard input (add "\n" to end a line).
  // False when the program no longer reads it.
  bool send(std::string_view text);
  // Closes standard input: the program sees the end of its input.
  void closeInput();

  // Waits for the first line after the previous match that matches `pattern`
  // (searched anywhere in the line) or `test`; the next wait starts after it.
  // Nothing when no such line came within `timeout` or the output ended.
  std::optional<Line> waitForLine(const std::string& pattern, Clock::duration timeout);
  std::optional<Line> waitForLine(const std::function<bool(const std::string&)>& test, Clock::duration timeout);
  // True when no line after the previous match matches `pattern` during
  // `duration` (the position of the next wait stays where it was).
  bool noLineFor(const std::string& pattern, Clock::duration duration);

  std::vector<Line> lines() const;
  std::string output() const;  // every line read so far, each ended by "\n"
  // The lines with their times in milliseconds since the start, for failure messages.
  std::string transcript() const;

  // Sends `signal` to the program; false when it has ended.
  bool signal(int signal);
  // The exit code (0-255) once the program ended within `timeout`, or 128 +
  // the signal's number when a signal ended it; nothing while it still runs.
  std::optional<int> waitForExit(Clock::duration timeout);

 private:
  void readOutput(int fd);
  bool reap(bool block);

  std::string directory_;
  bool ownDirectory_ = false;
  pid_t pid_ = -1;
  int exitCode_ = -1;
  UniqueFd input_;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Line> lines_;
  bool ended_ = false;      // the output reached its end
  std::size_t cursor_ = 0;  // index of the first line the next wait looks at
  Clock::time_point started_;
};

// A datagram a UdpEndpoint received.
struct Datagram {
  SocketAddress source;
  std::string bytes;
};

// A UDP socket inside a lab host, for crafted datagrams to and from the
// programs under test. Made by Lab::udp.
class UdpEndpoint {
 public:
  UdpEndpoint(UniqueFd socket, int family, unsigned interfaceIndex);
  bool valid() const { return bool(socket_); }
  int descriptor() const { return socket_.get(); }
  // The address and port the socket is bound to.
  SocketAddress local() const;

  // Sends one datagram; true when all of it left. Broadcast and multicast
  // destinations leave through the host's eth0.
  bool send(const std::string& address, std::uint16_t port, std::string_view bytes);
  // Waits for one datagram (at most 65535 bytes) for up to `timeout`.
  std::optional<Datagram> receive(Clock::duration timeout);
  // Joins a multicast group on the host's eth0.
  bool joinGroup(const std::string& group);

 private:
  UniqueFd socket_;
  int family_;
  unsigned interfaceIndex_;
};

class Lab {
 public:
  static constexpr const char* kInterface = "eth0";

  // Makes `hosts` hosts (1 to 250) on one LAN and waits until every link has
  // carrier. Check ok() before use; error() says what failed.
  explicit Lab(int hosts = 2);
  // The same with several LANs: `lans[k]` lists the hosts on LAN k, each host
  // on at least one. A host's address on LAN k is that LAN's subnet with the
  // host number + 1.
  Lab(int hosts, const std::vector<std::vector<int>>& lans);
  ~Lab();
  Lab(const Lab&) = delete;
  Lab& operator=(const Lab&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  int hosts() const { return static_cast<int>(hosts_.size()); }
  // The network namespace of host `host`, for `ip netns exec`.
  const std::string& host(int host) const { return hosts_.at(host); }
  // The namespace holding the bridge of LAN `lan`.
  const std::string& bridgeNamespace(int lan = 0) const { return bridges_.at(lan); }
  int lans() const { return static_cast<int>(bridges_.size()); }
  // "10.X.Y": the first three bytes of the subnet of LAN `lan`; host i is
  // 10.X.Y.(i+1)/24 there.
  const std::string& subnet(int lan = 0) const { return subnets_.at(lan); }
  // The host's address on the first LAN it is on (LAN 0 in a lab of one), or on `lan`.
  std::string address(int host) const;
  std::string address(int host, int lan) const;
  std::string broadcastAddress(int lan = 0) const { return subnets_.at(lan) + ".255"; }
  // The host's interface on `lan` ("eth0", "eth1", ...); empty when it is not on it.
  std::string interfaceName(int host, int lan) const;
  // The host's eth0 link-local IPv6 address without scope ("fe80::..."),
  // empty when it has none; and eth0's interface index inside the host.
  std::string linkLocalAddress(int host);
  unsigned interfaceIndex(int host);

  // Runs `argv` inside host `host` (ip netns exec) and waits for it.
  CommandResult run(int host, const std::vector<std::string>& argv);
  // Adds (or removes) an address such as "10.X.Y.77/24" or "2001:db8::7/64" on the host's eth0.
  bool addAddress(int host, const std::string& addressWithPrefix);
  bool removeAddress(int host, const std::string& addressWithPrefix);
  // Waits until no IPv6 address of any host is still tentative (duplicate
  // address detection takes a second or two after a link comes up).
  bool waitForIpv6(Clock::duration timeout = 10s);

  // Runs `work` on a thread whose network namespace is the host's, and waits
  // for it. Sockets made there (also netlink sockets) stay in that namespace
  // and keep it alive: declare them after the lab, so they close before it.
  // False when the thread could not enter the namespace.
  bool inHost(int host, const std::function<void()>& work);
  // A UDP socket of `family` inside the host, bound to `bindAddress` (empty:
  // the wildcard address) with `port` (0: any port), broadcast allowed,
  // multicast sent through eth0. Check valid() on the result.
  UdpEndpoint udp(int host, std::uint16_t port = 0, int family = AF_INET, const std::string& bindAddress = "");

  // Starts a program in host `host`. The lab owns it and ends it (SIGKILL)
  // before removing the namespaces; start programs from the test's own
  // thread, whose end the programs do not survive.
  Program& start(int host, ProgramOptions options = {});

  // Deletes the namespaces of earlier labs whose process no longer runs,
  // ending what still runs inside them, and their programs' temporary working
  // directories. Returns how many namespaces were deleted.
  static int removeStaleNamespaces();
  // Why lab tests cannot run here, or nothing when they can.
  static std::optional<std::string> unavailableReason();

 private:
  bool build(int hosts, const std::vector<std::vector<int>>& lans);
  bool waitForCarrier(Clock::duration timeout);
  bool ip(const std::vector<std::string>& arguments);
  void destroy();

  std::string error_;
  std::string prefix_;
  std::vector<std::string> bridges_;  // one per LAN
  std::vector<std::string> hosts_;
  std::vector<std::vector<int>> hostLans_;  // per host: the LANs it is on, in the order of its interfaces
  std::vector<std::string> created_;
  std::vector<std::string> subnets_;  // one per LAN
  std::vector<std::unique_ptr<Program>> programs_;
};

// Base of lab tests. Where namespaces cannot be made the test is skipped,
// saying why; under CI=true it fails instead, for a CI run must not pass
// without its lab tests.
class LabTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto reason = Lab::unavailableReason();
    if (!reason) return;
    if (const char* ci = std::getenv("CI"); ci && std::string_view(ci) == "true") {
      FAIL() << *reason << ": lab tests cannot run, and CI=true requires them";
    }
    GTEST_SKIP() << *reason << ": lab tests are skipped";
  }
};

}  // namespace corvatel::lab
