/*
 * Builds virtual LANs out of Linux network namespaces driven by the ip command: each LAN is a
 * namespace holding a bridge, and each host is a namespace joined to its LANs by veth pairs.
 * runCommand runs a helper under a timeout and collects its output; Program runs a binary inside a
 * host through `ip netns exec`, writes to its stdin and collects its lines on a reader thread for
 * waitForLine. UdpEndpoint wraps a socket that Lab::udp opens inside a host. Namespace and
 * directory names carry the test process id, so removeStaleNamespaces can delete what dead runs
 * left, and a signal handler unmounts the registered namespaces on SIGINT, SIGTERM, SIGHUP and
 * SIGQUIT.
 */
#include "lab/lab.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace corvatel::lab {
namespace {

// Where `ip netns` keeps the names of network namespaces.
constexpr const char* kNetnsDirectory = "/var/run/netns";
// Names are this prefix, the process id, "-" and the lab number, so ownerOf can read the owning
// pid back out of them.
constexpr std::string_view kNamePrefix = "cvlab-";
// A command of the lab (ip, a helper) that runs longer is stuck.
constexpr auto kCommandTimeout = 30s;
// A fresh veth drops frames until it reports carrier; it takes milliseconds.
constexpr auto kCarrierTimeout = 10s;
// The pause between checks in waitForCarrier and waitForIpv6.
constexpr auto kPollInterval = 20ms;

// Looked up once per process. When no candidate is executable it returns bare "ip", which
// unavailableReason reports as ip missing.
const std::string& ipCommand() {
  static const std::string path = [] {
    for (const char* candidate : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
      if (::access(candidate, X_OK) == 0) return std::string(candidate);
    }
    return std::string("ip");
  }();
  return path;
}

std::string netnsPath(const std::string& name) { return std::string(kNetnsDirectory) + "/" + name; }

// The namespaces of the labs of this process, kept where a signal handler
// can read them without allocating: a fatal signal unmounts them before the
// process ends, which deletes them once the programs in them died with it.
constexpr std::size_t kMaxRegistered = 1024;
constexpr std::size_t kMaxPath = 128;
std::array<std::array<char, kMaxPath>, kMaxRegistered> registeredPaths;
// Only grows. Unregistered slots are blanked with a leading zero and reused by registerNamespace.
std::atomic<std::size_t> registeredCount{0};
// Taken by writers only; the signal handler reads the slots without it.
std::mutex registryMutex;

void removeRegisteredNamespaces() {
  // The min keeps the loop inside the array even if the count were above its size.
  const std::size_t count = std::min(registeredCount.load(), kMaxRegistered);
  for (std::size_t i = 0; i < count; ++i) {
    const char* path = registeredPaths[i].data();
    // A blank slot belongs to a namespace that was already unregistered.
    if (path[0] == '\0') continue;
    ::umount2(path, MNT_DETACH);
    ::unlink(path);
  }
}

// After cleanup it restores the default action and raises the signal again, so the process still
// ends as that signal would end it, with the same status.
void onFatalSignal(int signal) {
  removeRegisteredNamespaces();
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void installSignalCleanup() {
  // call_once, so several labs in one process install the handlers a single time.
  static std::once_flag once;
  std::call_once(once, [] {
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      struct sigaction action{};
      action.sa_handler = onFatalSignal;
      // sa_flags stays zero, so without SA_RESTART an interrupted read, poll or waitpid returns
      // EINTR; the loops below retry in that case.
      sigemptyset(&action.sa_mask);
      ::sigaction(signal, &action, nullptr);
    }
  });
}

// Reuses the first blank slot before growing the table. The path is copied with its terminating
// zero, so the handler always reads a complete string.
void registerNamespace(const std::string& name) {
  const std::string path = netnsPath(name);
  std::lock_guard guard(registryMutex);
  const std::size_t count = registeredCount.load();
  // A path of kMaxPath bytes or more is not registered at all.
  if (path.size() >= kMaxPath) return;
  for (std::size_t i = 0; i < count; ++i) {
    if (registeredPaths[i][0] == '\0') {
      std::memcpy(registeredPaths[i].data(), path.c_str(), path.size() + 1);
      return;
    }
  }
  // When the table is full the name is not registered.
  if (count == kMaxRegistered) return;
  std::memcpy(registeredPaths[count].data(), path.c_str(), path.size() + 1);
  // The count is raised only after the bytes are in place, so the handler never reads a slot below
  // the count that is still being written.
  registeredCount.store(count + 1);
}

// Blanks every slot holding the path; the count never shrinks.
void unregisterNamespace(const std::string& name) {
  const std::string path = netnsPath(name);
  std::lock_guard guard(registryMutex);
  for (std::size_t i = 0; i < registeredCount.load(); ++i) {
    if (path == registeredPaths[i].data()) registeredPaths[i][0] = '\0';
  }
}

// Pointers into `strings` followed by the null pointer exec needs at the end; they stay valid only
// while `strings` lives unchanged.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (auto& s : strings) result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

// Ends every process inside the namespace (by the ids `ip netns pids` lists).
void killProcessesIn(const std::string& name) {
  // `ip netns pids` prints the ids separated by whitespace; an empty or failed listing kills
  // nothing.
  const CommandResult pids = runCommand({ipCommand(), "netns", "pids", name});
  std::istringstream in(pids.output);
  for (long pid; in >> pid;) {
    // Never sends SIGKILL to pid 1 or to this process itself.
    if (pid > 1 && pid != ::getpid()) ::kill(static_cast<pid_t>(pid), SIGKILL);
  }
}

// The processes are killed first, so nothing keeps running in a namespace whose name is then
// deleted.
bool deleteNamespace(const std::string& name) {
  killProcessesIn(name);
  return runCommand({ipCommand(), "netns", "delete", name}).exitCode == 0;
}

// "PREFIX PID-..." gives PID, else 0.
pid_t ownerOf(const std::string& name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return 0;
  const char* digits = name.c_str() + prefix.size();
  char* end = nullptr;
  const long pid = std::strtol(digits, &end, 10);
  // "cvlab-123-4" gives 123; "cvlab-x", or "cvlab-123" with no dash after the digits, gives 0.
  return end != digits && *end == '-' && pid > 0 ? static_cast<pid_t>(pid) : 0;
}

// EPERM means the process exists but may not be signalled, so it counts as running.
bool processRuns(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// Working directories of programs are named after the test process too, so
// that what a killed run left can be told from what a running one uses.
constexpr std::string_view kDirectoryPrefix = "corvatel-lab-";

std::string makeTemporaryDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() /
                         (std::string(kDirectoryPrefix) + std::to_string(::getpid()) + "-XXXXXX"))
                            .string();
  // mkdtemp replaces the XXXXXX in place; on failure the result is the empty string.
  if (!::mkdtemp(pattern.data())) return {};
  return pattern;
}

// Parses "a.b.c.d", "fe80::1" or "fe80::1%N" (numeric scope); a link-local
// IPv6 address without scope gets `defaultScope`.
std::optional<SocketAddress> parseAddress(const std::string& text, std::uint16_t port, unsigned defaultScope) {
  in_addr v4{};
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) return SocketAddress::fromIpv4(v4, port);
  std::string address = text;
  unsigned scope = 0;
  if (const auto percent = text.find('%'); percent != std::string::npos) {
    address = text.substr(0, percent);
    // Only a numeric scope is read: "fe80::1%2" gives scope 2, while a name such as "fe80::1%eth0"
    // reads as 0 and then takes the default below.
    scope = static_cast<unsigned>(std::strtoul(text.c_str() + percent + 1, nullptr, 10));
  }
  in6_addr v6{};
  if (::inet_pton(AF_INET6, address.c_str(), &v6) != 1) return std::nullopt;
  // Link-local unicast and link-local multicast need an interface: "fe80::1" with defaultScope 3
  // becomes scope 3. A global address keeps scope 0.
  if (scope == 0 && (IN6_IS_ADDR_LINKLOCAL(&v6) || IN6_IS_ADDR_MC_LINKLOCAL(&v6))) scope = defaultScope;
  return SocketAddress::fromIpv6(v6, port, scope);
}

// In a freshly forked child, before exec: die with the parent, take back the
// signals the test process blocks, and connect the standard streams. Only
// async-signal-safe calls.
void prepareChild(pid_t parent, int input, int output) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // Checked after PR_SET_PDEATHSIG because the parent may have died before the call took effect;
  // the child then has a different parent and exits with 125 instead of outliving it.
  if (::getppid() != parent) ::_exit(125);
  // A forked child inherits the parent's blocked set, so the mask is cleared for the program that
  // exec runs.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::signal(SIGPIPE, SIG_DFL);
  ::dup2(input, 0);
  ::dup2(output, 1);
  ::dup2(output, 2);
}

}  // namespace

// stdin is /dev/null, and stdout and stderr share one pipe, so output interleaves both. The child
// is killed once 30 s pass or no output arrives in the time left. exitCode is the exit status, 127
// when exec failed, and -1 when the child did not exit normally. Empty argv, or a failed pipe or
// fork, returns the default result.
CommandResult runCommand(const std::vector<std::string>& argv) {
  CommandResult result;
  int output[2];
  // O_CLOEXEC keeps both pipe ends out of the exec'd program; it reaches the write end only
  // through the dup2 onto stdout and stderr.
  if (argv.empty() || ::pipe2(output, O_CLOEXEC) != 0) return result;
  std::vector<std::string> arguments = argv;
  // The pointers refer to the local copy `arguments`, which lives until exec.
  std::vector<char*> args = pointers(arguments);
  // Taken before fork, so prepareChild can tell whether its parent has already died.
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child == 0) {
    prepareChild(parent, ::open("/dev/null", O_RDONLY), output[1]);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(output[1]);
  if (child < 0) {
    ::close(output[0]);
    return result;
  }
  const auto deadline = Clock::now() + kCommandTimeout;
  char buffer[4096];
  for (;;) {
    pollfd ready{output[0], POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // A past deadline or a poll that times out kills the child; waitpid below then collects it.
    if (left <= 0 || ::poll(&ready, 1, static_cast<int>(left)) == 0) {
      ::kill(child, SIGKILL);
      break;
    }
    const ssize_t n = ::read(output[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // EOF or a read error ends collection.
    if (n <= 0) break;
    result.output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(output[0]);
  int status = 0;
  // Retries only on EINTR, so the child is always reaped before its status is read.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// ---------------------------------------------------------------- Program

Program::Program(const std::string& ip, const std::string& host, ProgramOptions options)
    : directory_(options.workingDirectory), started_(Clock::now()) {
  // With no working directory given, a temporary one is made and owned, and the destructor removes
  // it.
  if (directory_.empty()) {
    directory_ = makeTemporaryDirectory();
    ownDirectory_ = true;
  }
  for (const auto& [name, content] : options.files) {
    const std::filesystem::path file = std::filesystem::path(directory_) / name;
    std::error_code ignored;
    std::filesystem::create_directories(file.parent_path(), ignored);
    // Parent directories are created, so a name such as "config/a.xml" works; write errors are
    // ignored.
    std::ofstream(file, std::ios::binary) << content;
  }

  std::vector<std::string> argv = {ip, "netns", "exec", host, options.binary};
  argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
  // HOME and XDG_CONFIG_HOME point into the working directory, so whatever the program stores
  // stays there and goes away with it.
  std::vector<std::string> env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "HOME=" + directory_,
                                  "XDG_CONFIG_HOME=" + directory_ + "/config", "LANG=C.UTF-8", "USER=labuser"};
  // Sanitizer options are passed through from the test process, since the environment is otherwise
  // built from scratch.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  // The caller's entries come after the fixed ones.
  env.insert(env.end(), options.environment.begin(), options.environment.end());
  std::vector<char*> args = pointers(argv);
  std::vector<char*> envp = pointers(env);

  int input[2];
  int output[2];
  // When a pipe cannot be made the Program has no process and no input, so send returns false.
  if (::pipe2(input, O_CLOEXEC) != 0) return;
  if (::pipe2(output, O_CLOEXEC) != 0) {
    ::close(input[0]);
    ::close(input[1]);
    return;
  }
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child == 0) {
    prepareChild(parent, input[0], output[1]);
    // Exits with 126 when the working directory cannot be entered, and 127 when exec fails.
    if (::chdir(directory_.c_str()) != 0) ::_exit(126);
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  ::close(input[0]);
  ::close(output[1]);
  if (child < 0) {
    ::close(input[1]);
    ::close(output[0]);
    return;
  }
  pid_ = child;
  input_.reset(input[1]);
  // The reader thread takes the read end and closes it when it ends.
  reader_ = std::thread([this, fd = output[0]] { readOutput(fd); });
}

// The order matters: the child is killed and reaped, and stdin closed, before the reader is
// joined, because the reader returns only when the output pipe reaches EOF.
Program::~Program() {
  if (running()) ::kill(pid_, SIGKILL);
  reap(true);
  input_.reset();
  if (reader_.joinable()) reader_.join();
  if (ownDirectory_ && !directory_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
}

// Splits the output on '\n'. Every line taken from one read gets the same time stamp, and a rest
// without a newline waits for the next read.
void Program::readOutput(int fd) {
  std::string partial;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const auto now = Clock::now();
    partial.append(buffer, static_cast<std::size_t>(n));
    std::lock_guard guard(mutex_);
    for (std::size_t end; (end = partial.find('\n')) != std::string::npos;) {
      lines_.push_back({now, partial.substr(0, end)});
      partial.erase(0, end + 1);
    }
    // Woken after each read, even one that held no full line.
    arrived_.notify_all();
  }
  ::close(fd);
  std::lock_guard guard(mutex_);
  // An unterminated last line is kept as a line of its own.
  if (!partial.empty()) lines_.push_back({Clock::now(), partial});
  ended_ = true;
  arrived_.notify_all();
}

bool Program::send(std::string_view text) {
  if (!input_) return false;
  while (!text.empty()) {
    const ssize_t n = ::write(input_.get(), text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // EPIPE: SIGPIPE is ignored in the lab's test binary
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Closing stdin lets a program that reads to EOF finish.
void Program::closeInput() { input_.reset(); }

// A search, not a full match, so patterns anchor themselves with ^ and $, as the helpers in
// chat_program.h do.
std::optional<Line> Program::waitForLine(const std::string& pattern, Clock::duration timeout) {
  const std::regex expression(pattern);
  return waitForLine([&expression](const std::string& text) { return std::regex_search(text, expression); },
                     timeout);
}

// Scans from cursor_, the line after the last match, so successive waits find lines in order and
// never match the same line twice. A wait that fails leaves cursor_ as it was, so its lines are
// scanned again by the next wait.
std::optional<Line> Program::waitForLine(const std::function<bool(const std::string&)>& test,
                                         Clock::duration timeout) {
  const auto deadline = Clock::now() + timeout;
  std::unique_lock lock(mutex_);
  std::size_t next = cursor_;
  for (;;) {
    for (; next < lines_.size(); ++next) {
      if (test(lines_[next].text)) {
        cursor_ = next + 1;
        return lines_[next];
      }
    }
    // Checked only after the scan, so lines that arrived before the end are still found.
    if (ended_) return std::nullopt;
    // Gives up on timeout only when no new line came in; lines that arrived right at the deadline
    // are scanned once more first.
    if (arrived_.wait_until(lock, deadline) == std::cv_status::timeout && next == lines_.size()) return std::nullopt;
  }
}

// Restores the cursor whatever the search found, so it consumes nothing. It waits the whole
// duration when nothing matches and returns true in that case.
bool Program::noLineFor(const std::string& pattern, Clock::duration duration) {
  const std::size_t cursor = [this] {
    std::lock_guard guard(mutex_);
    return cursor_;
  }();
  const bool found = waitForLine(pattern, duration).has_value();
  std::lock_guard guard(mutex_);
  cursor_ = cursor;
  return !found;
}

std::vector<Line> Program::lines() const {
  std::lock_guard guard(mutex_);
  return lines_;
}

std::string Program::output() const {
  std::string text;
  for (const Line& line : lines()) text += line.text + "\n";
  return text;
}

std::string Program::transcript() const {
  std::string text = "output of the program (ms since its start):\n";
  for (const Line& line : lines()) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(line.time - started_).count();
    // Each line is shown as, for example, "  +120 text" for a line printed 120 ms after the start.
    text += "  +" + std::to_string(ms) + " " + line.text + "\n";
  }
  return text;
}

// False once the program has been reaped or never started.
bool Program::signal(int signal) { return running() && ::kill(pid_, signal) == 0; }

bool Program::reap(bool block) {
  if (pid_ <= 0) return true;
  // exitCode_ at zero or above means the process was already reaped, so waitpid is not repeated on
  // an id the system may have reused.
  if (exitCode_ >= 0) return true;
  int status = 0;
  pid_t done;
  while ((done = ::waitpid(pid_, &status, block ? 0 : WNOHANG)) < 0 && errno == EINTR) {
  }
  if (done != pid_) return false;
  // A signal gives 128 plus its number, so SIGKILL (9) gives 137; any other state gives 255.
  exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 255;
  return true;
}

std::optional<int> Program::waitForExit(Clock::duration timeout) {
  if (pid_ <= 0) return std::nullopt;
  const auto deadline = Clock::now() + timeout;
  // Polls every 10 ms without blocking, until the deadline.
  while (!reap(false)) {
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(10ms);
  }
  // Let the reader take in the last of the output, so that lines() is complete.
  std::unique_lock lock(mutex_);
  // Waits for the reader at least 2 s more, even when the deadline has already passed.
  arrived_.wait_until(lock, std::max(deadline, Clock::now() + 2s), [this] { return ended_; });
  return exitCode_;
}

// ---------------------------------------------------------------- UdpEndpoint

UdpEndpoint::UdpEndpoint(UniqueFd socket, int family, unsigned interfaceIndex)
    : socket_(std::move(socket)), family_(family), interfaceIndex_(interfaceIndex) {}

SocketAddress UdpEndpoint::local() const {
  SocketAddress address;
  socklen_t length = SocketAddress::capacity();
  // An empty address when getsockname fails.
  if (::getsockname(socket_.get(), address.get(), &length) != 0) return {};
  return SocketAddress::fromSockaddr(address.get(), length);
}

bool UdpEndpoint::send(const std::string& address, std::uint16_t port, std::string_view bytes) {
  // The endpoint's interface is the default scope, so "fe80::2" goes out through the lab
  // interface.
  const auto destination = parseAddress(address, port, interfaceIndex_);
  if (!socket_ || !destination || destination->family() != family_) return false;
  const ssize_t sent = ::sendto(socket_.get(), bytes.data(), bytes.size(), 0, destination->get(), destination->length());
  // A partial send counts as failure.
  return sent == static_cast<ssize_t>(bytes.size());
}

std::optional<Datagram> UdpEndpoint::receive(Clock::duration timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd ready{socket_.get(), POLLIN, 0};
    // A negative time left is clamped to 0, so a past deadline still gets one poll that does not
    // wait.
    const int polled = ::poll(&ready, 1, static_cast<int>(std::max<long long>(left, 0)));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return std::nullopt;
    // 65536 bytes hold any UDP payload, so nothing is cut off.
    std::string buffer(65536, '\0');
    SocketAddress source;
    socklen_t length = SocketAddress::capacity();
    const ssize_t n = ::recvfrom(socket_.get(), buffer.data(), buffer.size(), 0, source.get(), &length);
    if (n < 0) return std::nullopt;
    buffer.resize(static_cast<std::size_t>(n));
    return Datagram{SocketAddress::fromSockaddr(source.get(), length), std::move(buffer)};
  }
}

bool UdpEndpoint::joinGroup(const std::string& group) {
  const auto address = parseAddress(group, 0, interfaceIndex_);
  if (!address || address->family() != family_) return false;
  // For IPv4 the group is joined on the interface named by index through ip_mreqn.
  if (family_ == AF_INET) {
    ip_mreqn request{};
    request.imr_multiaddr = address->ipv4().sin_addr;
    request.imr_ifindex = static_cast<int>(interfaceIndex_);
    return ::setsockopt(socket_.get(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) == 0;
  }
  ipv6_mreq request{};
  request.ipv6mr_multiaddr = address->ipv6().sin6_addr;
  request.ipv6mr_interface = interfaceIndex_;
  return ::setsockopt(socket_.get(), IPPROTO_IPV6, IPV6_ADD_MEMBERSHIP, &request, sizeof request) == 0;
}

// ---------------------------------------------------------------- Lab

Lab::Lab(int hosts) : Lab(hosts, {[hosts] {
                                    std::vector<int> all;
                                    for (int i = 0; i < hosts; ++i) all.push_back(i);
                                    return all;
                                  }()}) {}

// Everything is checked before any namespace is made. Each error is left in error_, and a failed
// build tears down what it made.
Lab::Lab(int hosts, const std::vector<std::vector<int>>& lans) {
  // Stale names and directories are removed only when the lab can run at all.
  if (const auto reason = unavailableReason()) {
    error_ = *reason;
    return;
  }
  installSignalCleanup();
  removeStaleNamespaces();
  if (hosts < 1 || hosts > 250) {
    error_ = "a lab has 1 to 250 hosts";
    return;
  }
  if (lans.empty() || lans.size() > 100) {
    error_ = "a lab has 1 to 100 LANs";
    return;
  }
  std::vector<std::vector<int>> hostLans(static_cast<std::size_t>(hosts));
  for (std::size_t lan = 0; lan < lans.size(); ++lan) {
    for (const int host : lans[lan]) {
      if (host < 0 || host >= hosts) {
        error_ = "LAN " + std::to_string(lan) + " lists host " + std::to_string(host) + ", which the lab has not";
        return;
      }
      auto& own = hostLans[static_cast<std::size_t>(host)];
      // A host's LANs are appended in increasing LAN order, so a host listed twice in one LAN
      // finds that LAN already at the back.
      if (!own.empty() && own.back() == static_cast<int>(lan)) {
        error_ = "LAN " + std::to_string(lan) + " lists host " + std::to_string(host) + " twice";
        return;
      }
      own.push_back(static_cast<int>(lan));
    }
  }
  for (int host = 0; host < hosts; ++host) {
    if (hostLans[static_cast<std::size_t>(host)].empty()) {
      error_ = "host " + std::to_string(host) + " is on no LAN";
      return;
    }
  }
  hostLans_ = std::move(hostLans);
  if (!build(hosts, lans)) destroy();
}

Lab::~Lab() { destroy(); }

// On failure error_ holds the command and its combined output.
bool Lab::ip(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {ipCommand()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const CommandResult result = runCommand(argv);
  if (result.exitCode == 0) return true;
  std::string command;
  for (const auto& a : argv) command += a + " ";
  error_ = "lab setup failed: " + command + "-> " + result.output;
  return false;
}

bool Lab::build(int count, const std::vector<std::vector<int>>& lans) {
  static std::atomic<int> counter{0};
  // Each lab of this process gets its own number, which goes into the names and the subnets' third
  // byte.
  const int number = counter++;
  const pid_t pid = ::getpid();
  prefix_ = std::string(kNamePrefix) + std::to_string(pid) + "-" + std::to_string(number);
  for (std::size_t lan = 0; lan < lans.size(); ++lan) {
    // LANs of one lab differ in the second byte of their subnet.
    subnets_.push_back("10." + std::to_string(64 + (pid + lan) % 128) + "." + std::to_string(number % 256));
    bridges_.push_back(prefix_ + "-lan" + (lan == 0 ? "" : std::to_string(lan)));
  }
  for (int i = 0; i < count; ++i) hosts_.push_back(prefix_ + "-h" + std::to_string(i));

  std::vector<std::string> all = bridges_;
  all.insert(all.end(), hosts_.begin(), hosts_.end());
  for (const std::string& name : all) {
    // Registered first: a signal during `ip netns add` must not leave it behind.
    registerNamespace(name);
    // Put in created_ before `ip netns add`, so destroy also deletes a namespace whose creation
    // failed halfway.
    created_.push_back(name);
    if (!ip({"netns", "add", name})) return false;
  }
  for (const std::string& host : hosts_) {
    if (!ip({"-n", host, "link", "set", "lo", "up"})) return false;
  }
  for (std::size_t lan = 0; lan < lans.size(); ++lan) {
    const std::string& bridge = bridges_[lan];
    // A plain switch: no multicast snooping, so groups reach every port as on
    // a simple LAN, with or without an IGMP querier.
    if (!ip({"-n", bridge, "link", "add", "lan0", "type", "bridge", "mcast_snooping", "0"}) ||
        !ip({"-n", bridge, "link", "set", "lan0", "up"})) {
      return false;
    }
    const int lanNumber = static_cast<int>(lan);
    // Ports are numbered by position within the LAN, and the host's end is named ethN by the
    // host's own order of LANs.
    for (std::size_t position = 0; position < lans[lan].size(); ++position) {
      const int i = lans[lan][position];
      const std::string port = "port" + std::to_string(position);
      const std::string interface = interfaceName(i, lanNumber);
      if (!ip({"-n", bridge, "link", "add", port, "type", "veth", "peer", "name", interface, "netns", hosts_[i]}) ||
          !ip({"-n", bridge, "link", "set", port, "master", "lan0"}) ||
          !ip({"-n", bridge, "link", "set", port, "up"}) ||
          !ip({"-n", hosts_[i], "address", "add", address(i, lanNumber) + "/24", "broadcast",
               broadcastAddress(lanNumber), "dev", interface}) ||
          !ip({"-n", hosts_[i], "link", "set", interface, "up"})) {
        return false;
      }
    }
  }
  if (!waitForCarrier(kCarrierTimeout)) {
    error_ = "lab links did not report carrier in time";
    return false;
  }
  return true;
}

bool Lab::waitForCarrier(Clock::duration timeout) {
  const auto deadline = Clock::now() + timeout;
  // Counts the up links that report LOWER_UP, leaving out loopback, and succeeds when at least
  // `expected` of them do.
  const auto linksUp = [](const std::string& name, std::size_t expected) {
    const CommandResult links = runCommand({ipCommand(), "-n", name, "-o", "link", "show", "up"});
    std::size_t up = 0;
    std::istringstream in(links.output);
    for (std::string line; std::getline(in, line);) {
      if (line.find("LOWER_UP") != std::string::npos && line.find(" lo:") == std::string::npos) ++up;
    }
    return links.exitCode == 0 && up >= expected;
  };
  for (;;) {
    bool all = true;
    for (std::size_t lan = 0; all && lan < bridges_.size(); ++lan) {
      const auto onLan = [lan](const std::vector<int>& lans) {
        return std::find(lans.begin(), lans.end(), static_cast<int>(lan)) != lans.end();
      };
      const auto ports = static_cast<std::size_t>(std::count_if(hostLans_.begin(), hostLans_.end(), onLan));
      all = linksUp(bridges_[lan], ports + 1);  // the bridge and its ports
    }
    // Each host has one interface for each LAN it is on.
    for (std::size_t i = 0; all && i < hosts_.size(); ++i) all = linksUp(hosts_[i], hostLans_[i].size());
    if (all) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

void Lab::destroy() {
  programs_.clear();  // ends and reaps them first
  for (const std::string& name : created_) {
    deleteNamespace(name);
    unregisterNamespace(name);
  }
  created_.clear();
}

// A host's address on its first LAN.
std::string Lab::address(int host) const { return address(host, hostLans_.at(host).front()); }

// Host 0 is .1, host 1 is .2.
std::string Lab::address(int host, int lan) const { return subnets_.at(lan) + "." + std::to_string(host + 1); }

std::string Lab::interfaceName(int host, int lan) const {
  const std::vector<int>& lans = hostLans_.at(host);
  const auto found = std::find(lans.begin(), lans.end(), lan);
  // A host's first LAN is eth0 and its second eth1; the empty string when the host is not on that
  // LAN.
  return found == lans.end() ? "" : "eth" + std::to_string(found - lans.begin());
}

std::string Lab::linkLocalAddress(int host) {
  const CommandResult shown =
      runCommand({ipCommand(), "-n", hosts_.at(host), "-o", "-6", "address", "show", "dev", kInterface, "scope", "link"});
  std::istringstream in(shown.output);
  for (std::string word; in >> word;) {
    // The word after "inet6" with the prefix length cut off: "fe80::1/64" gives "fe80::1"; empty
    // when none is shown.
    if (word == "inet6" && in >> word) return word.substr(0, word.find('/'));
  }
  return {};
}

unsigned Lab::interfaceIndex(int host) {
  unsigned index = 0;
  // 0 when the name is unknown or the host could not be entered.
  inHost(host, [&index] { index = ::if_nametoindex(kInterface); });
  return index;
}

CommandResult Lab::run(int host, const std::vector<std::string>& argv) {
  std::vector<std::string> command = {ipCommand(), "netns", "exec", hosts_.at(host)};
  command.insert(command.end(), argv.begin(), argv.end());
  return runCommand(command);
}

bool Lab::addAddress(int host, const std::string& addressWithPrefix) {
  return runCommand({ipCommand(), "-n", hosts_.at(host), "address", "add", addressWithPrefix, "dev", kInterface})
             .exitCode == 0;
}

bool Lab::removeAddress(int host, const std::string& addressWithPrefix) {
  return runCommand({ipCommand(), "-n", hosts_.at(host), "address", "delete", addressWithPrefix, "dev", kInterface})
             .exitCode == 0;
}

bool Lab::waitForIpv6(Clock::duration timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    bool settled = true;
    for (const std::string& host : hosts_) {
      const CommandResult tentative = runCommand({ipCommand(), "-n", host, "-6", "address", "show", "tentative"});
      // Any tentative address, or a failed listing, in any host means not settled yet.
      settled = settled && tentative.exitCode == 0 && tentative.output.empty();
    }
    if (settled) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

// The work runs on a fresh thread that is joined at once, so the calling thread stays in its own
// namespace and the captures by reference stay valid. False when the namespace could not be
// entered and the work did not run.
bool Lab::inHost(int host, const std::function<void()>& work) {
  const std::string path = netnsPath(hosts_.at(host));
  bool entered = false;
  std::thread worker([&] {
    const UniqueFd ns(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    // setns with CLONE_NEWNET moves only this thread into the namespace.
    if (!ns || ::setns(ns.get(), CLONE_NEWNET) != 0) return;
    entered = true;
    work();
  });
  worker.join();
  return entered;
}

// The socket is made inside the host, so it belongs to that host's network namespace after the
// thread ends. Multicast goes out through the lab interface, and by default the socket binds to
// the wildcard address on `port`.
UdpEndpoint Lab::udp(int host, std::uint16_t port, int family, const std::string& bindAddress) {
  UniqueFd socket;
  unsigned index = 0;
  inHost(host, [&] {
    index = ::if_nametoindex(kInterface);
    UniqueFd fd(::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP));
    if (!fd) return;
    const int on = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    SocketAddress local;
    if (family == AF_INET) {
      ::setsockopt(fd.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
      ip_mreqn multicast{};
      multicast.imr_ifindex = static_cast<int>(index);
      ::setsockopt(fd.get(), IPPROTO_IP, IP_MULTICAST_IF, &multicast, sizeof multicast);
      local = SocketAddress::fromIpv4(in_addr{htonl(INADDR_ANY)}, port);
    } else {
      ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
      ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_MULTICAST_IF, &index, sizeof index);
      local = SocketAddress::fromIpv6(in6addr_any, port);
    }
    if (!bindAddress.empty()) {
      const auto chosen = parseAddress(bindAddress, port, index);
      // A bind address that does not parse or is of the other family leaves the socket empty, so
      // the endpoint's send returns false.
      if (!chosen || chosen->family() != family) return;
      local = *chosen;
    }
    if (::bind(fd.get(), local.get(), local.length()) != 0) return;
    socket = std::move(fd);
  });
  return UdpEndpoint(std::move(socket), family, index);
}

Program& Lab::start(int host, ProgramOptions options) {
  // The lab owns the Program. The reference stays valid until destroy, since unique_ptr keeps the
  // object in place as the vector grows.
  programs_.push_back(std::make_unique<Program>(ipCommand(), hosts_.at(host), std::move(options)));
  return *programs_.back();
}

// Removes namespaces and temporary directories whose owner pid no longer runs, skipping this
// process's own, and returns how many namespaces it deleted.
int Lab::removeStaleNamespaces() {
  std::vector<std::string> stale;
  if (DIR* directory = ::opendir(kNetnsDirectory)) {
    while (const dirent* entry = ::readdir(directory)) {
      const std::string name = entry->d_name;
      const pid_t owner = ownerOf(name, kNamePrefix);
      if (owner != 0 && owner != ::getpid() && !processRuns(owner)) stale.push_back(name);
    }
    ::closedir(directory);
  }
  int removed = 0;
  for (const std::string& name : stale) removed += deleteNamespace(name) ? 1 : 0;

  std::error_code error;
  // The error_code form makes a missing or unreadable temporary directory end the loop instead of
  // throwing.
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path(), error)) {
    const pid_t owner = ownerOf(entry.path().filename().string(), kDirectoryPrefix);
    if (owner != 0 && owner != ::getpid() && !processRuns(owner)) {
      std::error_code ignored;
      std::filesystem::remove_all(entry.path(), ignored);
    }
  }
  return removed;
}

std::optional<std::string> Lab::unavailableReason() {
  if (::geteuid() != 0) return "the network lab needs root to make network namespaces";
  // Root of a user namespace (unshare --map-root-user) cannot name namespaces
  // in /var/run/netns.
  std::ifstream map("/proc/self/uid_map");
  long inside = -1;
  long outside = -1;
  long count = -1;
  map >> inside >> outside >> count;
  // Only the full identity map "0 0 4294967295" of the initial user namespace passes; any other
  // map, or a file that cannot be read, is refused.
  if (inside != 0 || outside != 0 || count != 4294967295L) {
    return "the network lab needs real root, not root of a user namespace";
  }
  if (ipCommand() == "ip") return "the network lab needs iproute2's ip command";
  return std::nullopt;
}

}  // namespace corvatel::lab
