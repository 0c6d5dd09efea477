// The lab itself: hosts on one LAN, programs inside them, and nothing left
// behind on any way out.
#include "lab/lab.h"

#include <arpa/inet.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

namespace corvatel::lab {
namespace {

// A name counts as present when stat finds the file that `ip netns add` creates under
// /var/run/netns; any stat error reads as absent.
bool namespaceExists(const std::string& name) {
  struct stat info{};
  return ::stat(("/var/run/netns/" + name).c_str(), &info) == 0;
}

// Running, as opposed to ended (a zombie waiting for its reaper has ended).
bool processAlive(pid_t pid) {
  // The first three fields of /proc/<pid>/stat are the pid, the name and the state letter; a
  // reaped process has no file, so the read fails and the result is false.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pidText, name, state;
  return stat >> pidText >> name >> state && state != "Z" && state != "X";
}

// Polls every 20ms until the condition holds or the deadline passes; the condition is checked
// before the deadline, so one already true returns true even with a zero timeout.
bool eventually(const std::function<bool()>& condition, Clock::duration timeout = 5s) {
  const auto deadline = Clock::now() + timeout;
  while (!condition()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

TEST_F(LabTest, HostsExchangeUnicastBroadcastAndMulticast) {
  Lab lab(3);
  ASSERT_TRUE(lab.ok()) << lab.error();
  for (int i = 0; i < lab.hosts(); ++i) {
    // Each host's eth0 must show its own address with /24 and the lab's broadcast address, as `ip
    // -o -4` prints it on one line.
    const CommandResult shown = lab.run(i, {"ip", "-o", "-4", "address", "show", "dev", "eth0"});
    EXPECT_NE(shown.output.find(lab.address(i) + "/24 brd " + lab.broadcastAddress()), std::string::npos)
        << shown.output;
  }

  // The sender takes a system-chosen port; both receivers bind 8167 and join the group, so
  // broadcast and multicast can reach both of them.
  UdpEndpoint sender = lab.udp(0);
  UdpEndpoint first = lab.udp(1, 8167);
  UdpEndpoint second = lab.udp(2, 8167);
  ASSERT_TRUE(sender.valid() && first.valid() && second.valid());
  ASSERT_TRUE(first.joinGroup("227.0.0.2"));
  ASSERT_TRUE(second.joinGroup("227.0.0.2"));

  // Unicast to host 1 must reach only `first`; broadcast and multicast must reach both. Each
  // arrival must carry the payload, host 0's address and the sender's own port.
  struct Case {
    std::string destination;
    std::vector<UdpEndpoint*> receivers;
  } cases[] = {
      {lab.address(1), {&first}},
      {lab.broadcastAddress(), {&first, &second}},
      {"227.0.0.2", {&first, &second}},
  };
  for (const Case& c : cases) {
    const std::string payload = "to " + c.destination;
    ASSERT_TRUE(sender.send(c.destination, 8167, payload)) << c.destination;
    for (UdpEndpoint* receiver : c.receivers) {
      const auto datagram = receiver->receive(5s);
      ASSERT_TRUE(datagram) << c.destination;
      EXPECT_EQ(datagram->bytes, payload);
      ASSERT_TRUE(datagram->source.isIpv4());
      char text[INET_ADDRSTRLEN] = {};
      ::inet_ntop(AF_INET, &datagram->source.ipv4().sin_addr, text, sizeof text);
      EXPECT_EQ(text, lab.address(0));
      EXPECT_EQ(datagram->source.port(), sender.local().port());
    }
  }
  // By now `second` has taken its broadcast and multicast copies, so anything left in its queue
  // could only be the unicast one.
  EXPECT_FALSE(second.receive(200ms)) << "a unicast datagram for host 1 reached host 2";
}

TEST_F(LabTest, Ipv6LinkLocalAddressesSettleAndCarryDatagrams) {
  Lab lab(2);
  ASSERT_TRUE(lab.ok()) << lab.error();
  // Waits for the lab's IPv6 readiness before binding, since the receiver's source check expects a
  // link-local address.
  ASSERT_TRUE(lab.waitForIpv6());
  UdpEndpoint sender = lab.udp(0, 0, AF_INET6);
  UdpEndpoint receiver = lab.udp(1, 8167, AF_INET6);
  ASSERT_TRUE(sender.valid() && receiver.valid());
  ASSERT_TRUE(receiver.joinGroup("fffe::2"));
  ASSERT_TRUE(sender.send("fffe::2", 8167, "hello"));
  const auto datagram = receiver.receive(5s);
  ASSERT_TRUE(datagram);
  EXPECT_EQ(datagram->bytes, "hello");
  EXPECT_TRUE(IN6_IS_ADDR_LINKLOCAL(&datagram->source.ipv6().sin6_addr));
}

TEST_F(LabTest, ProgramsRunInsideTheirHost) {
  Lab lab(2);
  ASSERT_TRUE(lab.ok()) << lab.error();

  // `ip` run in host 1 lists host 1's address and not host 0's, which shows that the program runs
  // in that host's network namespace.
  Program& ip = lab.start(1, {.arguments = {"-o", "-4", "address", "show"}, .binary = "/usr/sbin/ip"});
  EXPECT_TRUE(ip.waitForLine(" inet " + lab.address(1) + "/24 ", 5s)) << ip.transcript();
  EXPECT_EQ(ip.waitForExit(5s), 0);
  EXPECT_EQ(ip.output().find(lab.address(0)), std::string::npos) << ip.transcript();

  // With no binary given, the lab's default program is started; the file is placed relative to the
  // program's working directory.
  Program& chat = lab.start(0, {.files = {{"notes/readme.txt", "x"}}});
  const auto greeting = chat.waitForLine("^Welcome to the Corvatel, .+!$", 10s);
  ASSERT_TRUE(greeting) << chat.transcript();
  EXPECT_GE(greeting->time, chat.started());
  EXPECT_TRUE(std::ifstream(chat.workingDirectory() + "/notes/readme.txt").good());
  EXPECT_TRUE(chat.send("# still reading\n"));
  // While its input is open the program must still be running after 300ms; closing the input then
  // ends it with code 0.
  EXPECT_EQ(chat.waitForExit(300ms), std::nullopt) << "the program ended while its input was open";
  chat.closeInput();
  EXPECT_EQ(chat.waitForExit(10s), 0) << chat.transcript();
  // Once the program has ended, its input pipe is closed; SIGPIPE is ignored in main, so the write
  // fails instead of ending this binary.
  EXPECT_FALSE(chat.send("late\n"));

  Program& stopped = lab.start(1);
  ASSERT_TRUE(stopped.waitForLine("^Welcome", 10s)) << stopped.transcript();
  EXPECT_TRUE(stopped.signal(SIGTERM));
  // SIGTERM gives exit code 1, and after the exit no new lines can arrive.
  EXPECT_EQ(stopped.waitForExit(10s), 1) << stopped.transcript();
  EXPECT_FALSE(stopped.waitForLine("never printed", 100ms));
}

TEST_F(LabTest, DestructorRemovesNamespacesAndEndsPrograms) {
  std::vector<std::string> names;
  pid_t sleeper = 0;
  {
    Lab lab(2);
    ASSERT_TRUE(lab.ok()) << lab.error();
    // The names are saved inside the scope because the Lab is gone when they are checked below.
    names = {lab.bridgeNamespace(), lab.host(0), lab.host(1)};
    for (const auto& name : names) EXPECT_TRUE(namespaceExists(name)) << name;
    sleeper = lab.start(1, {.arguments = {"600"}, .binary = "/bin/sleep"}).pid();
    ASSERT_TRUE(processAlive(sleeper));
  }
  for (const auto& name : names) EXPECT_FALSE(namespaceExists(name)) << name;
  EXPECT_FALSE(processAlive(sleeper));
}

TEST_F(LabTest, StaleNamespacesOfEndedRunsAreRemovedOnly) {
  // A namespace named after a process that ended, and one after a running one.
  const pid_t ended = ::fork();
  // This child exits at once and is reaped, so its pid names a process that has ended.
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  // This child waits in pause until it is killed at the end of the test.
  const pid_t running = ::fork();
  if (running == 0) {
    ::pause();
    ::_exit(0);
  }
  // The names follow the pattern "cvlab-<pid>-0-lan", which removeStaleNamespaces matches against
  // running processes.
  const std::string stale = "cvlab-" + std::to_string(ended) + "-0-lan";
  const std::string live = "cvlab-" + std::to_string(running) + "-0-lan";
  ASSERT_EQ(runCommand({"ip", "netns", "add", stale}).exitCode, 0);
  ASSERT_EQ(runCommand({"ip", "netns", "add", live}).exitCode, 0);
  // At least one, because stale namespaces from earlier killed runs may also be removed.
  EXPECT_GE(Lab::removeStaleNamespaces(), 1);
  EXPECT_FALSE(namespaceExists(stale));
  EXPECT_TRUE(namespaceExists(live));
  runCommand({"ip", "netns", "delete", live});
  ::kill(running, SIGKILL);
  ::waitpid(running, nullptr, 0);
}

// A lab test process killed by a signal: a catchable one removes its lab at
// once, SIGKILL leaves it to the next lab. Either way its programs end with it.
TEST_F(LabTest, KilledRunLeavesNothingBehind) {
  // Each round re-executes this binary with --hold-lab, writing to a pipe, reads its LAB line,
  // kills it with the signal and checks that nothing remains.
  for (const int signal : {SIGTERM, SIGKILL}) {
    int output[2];
    ASSERT_EQ(::pipe(output), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      ::dup2(output[1], 1);
      ::close(output[0]);
      ::execl("/proc/self/exe", "corvatel_lab_tests", "--hold-lab", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(output[1]);
    std::string text;
    char buffer[512];
    // Reads until a "LAB " line is complete, up to its newline, or until the pipe reaches end of
    // file.
    while (text.find("LAB ") == std::string::npos || text.find('\n', text.find("LAB ")) == std::string::npos) {
      const ssize_t n = ::read(output[0], buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(output[0]);
    std::istringstream in(text.substr(text.find("LAB ") + 4));
    std::string bridge, host0, host1;
    pid_t sleeper = 0;
    if (!(in >> bridge >> host0 >> host1 >> sleeper)) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
      FAIL() << "the lab holder said: " << text;
    }
    EXPECT_TRUE(namespaceExists(bridge));

    ::kill(child, signal);
    ::waitpid(child, nullptr, 0);
    // The sleeper ends some time after its holder dies, so the check polls instead of testing
    // once.
    EXPECT_TRUE(eventually([&] { return !processAlive(sleeper); })) << "signal " << signal;
    if (signal == SIGKILL) {
      // A SIGKILLed holder cannot clean up, so this call must remove at least its three
      // namespaces: the bridge and the two hosts.
      EXPECT_GE(Lab::removeStaleNamespaces(), 3);
    }
    for (const auto& name : {bridge, host0, host1}) EXPECT_FALSE(namespaceExists(name)) << name << " " << signal;
  }
}

}  // namespace
}  // namespace corvatel::lab
