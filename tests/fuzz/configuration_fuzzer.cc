// The readers of the two XML documents: the configuration (with the network
// section built against a machine that opens no socket) and the user profile.
// The readers take a path, so each input is written to a scratch file first.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "config/configuration.h"
#include "config/user_profile.h"
#include "fuzz/fuzz_support.h"
#include "net/network.h"
#include "net/network_config.h"

namespace {

using namespace corvatel;

// Opens nothing; every socket it is asked for succeeds on a made-up port.
class NoSockets : public SocketOpener {
 public:
  int openSender(Sender& sender, const NetInterface& interface, std::uint16_t port, std::optional<int>) override {
    sender.interface = &interface;
    sender.port = port != 0 ? port : 50000;
    return 0;
  }
  int openReceiver(Receiver& receiver, const NetInterface& interface, std::uint16_t port,
                   std::optional<std::string_view>) override {
    receiver.interface = &interface;
    receiver.port = port;
    return 0;
  }
};

// A machine with one IPv4 and one IPv6 address on eth0.
bool machineInterfaces(std::vector<SystemInterface>& out) {
  SocketAddress v4 = numericAddress("10.0.0.5", AF_INET).value_or(SocketAddress());
  SocketAddress v6 = numericAddress("fe80::1", AF_INET6).value_or(SocketAddress());
  v6.setScopeId(2);
  out = {{"eth0", "", 2, {v4, v6}}};
  return true;
}

// A scratch file of this process, removed at exit; in memory where the
// system has a memory file system, which doubles the pace.
const std::string& scratchPath() {
  static const std::string path = [] {
    std::string made = "/dev/shm/corvatel-fuzz-XXXXXX";
    int fd = ::mkstemp(made.data());
    if (fd < 0) {
      made = "/tmp/corvatel-fuzz-XXXXXX";
      fd = ::mkstemp(made.data());
    }
    if (fd < 0) std::abort();
    ::close(fd);
    static const std::string removed = made;
    std::atexit([] { std::remove(removed.c_str()); });
    return made;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::useCheckingConsole();
  const std::string& path = scratchPath();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  FloodProtection flood;
  Network network(flood);
  NoSockets sockets;
  NetworkConfigReader section(network, sockets, machineInterfaces);
  ConfigurationSettings settings;
  readConfiguration(path, section, settings);

  UserProfile profile;
  loadUserProfile(path, profile);
  return 0;
}
