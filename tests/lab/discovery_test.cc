// Interface discovery and the address watcher on real interfaces of lab hosts.
#include <net/if.h>
#include <poll.h>

#include "base/verbose.h"
#include "lab/lab.h"
#include "net/interfaces.h"
#include "platform/address_watcher.h"
#include "support/captured_console.h"

namespace corvatel::lab {
namespace {

// Renders an interface as "address index N" and no interface as "nothing", so the results compare
// as plain strings; an address with no text form prints as "(null)".
std::string text(const std::optional<NetInterface>& interface) {
  return interface ? addressText(interface->address).value_or("(null)") + " index " + std::to_string(interface->index)
                   : "nothing";
}

// Host 0's eth0 gets an alias and a second IPv4 address. Every lookup runs inside host 0 through
// inHost, so it sees only that host's interfaces.
TEST_F(LabTest, DiscoveryFindsTheHostsOwnInterfaces) {
  Lab lab(2);
  ASSERT_TRUE(lab.ok()) << lab.error();
  ASSERT_TRUE(lab.waitForIpv6());
  ASSERT_EQ(lab.run(0, {"ip", "link", "set", "eth0", "alias", "Lab LAN"}).exitCode, 0);
  ASSERT_TRUE(lab.addAddress(0, lab.subnet() + ".101/24"));
  // ip shows the link-local address without a scope, but the lookups return it with "%" and the
  // interface index, so the expected text is built the same way.
  const std::string withoutScope = lab.linkLocalAddress(0);
  const std::string index = std::to_string(lab.interfaceIndex(0));
  ASSERT_TRUE(withoutScope.starts_with("fe80::")) << withoutScope;
  const std::string linkLocal = withoutScope + "%" + index;

  std::vector<std::string> listing;
  std::vector<std::pair<std::string, std::string>> results;
  lab.inHost(0, [&] {
    // traceReceived is on only around the default choice, which then prints the interface listing
    // checked below. It is reset before the other lookups so they add nothing to it.
    testing::CapturedConsole console;
    verbose().traceReceived = true;
    results.push_back({"default", text(chooseDefaultInterface())});
    verbose() = {};
    listing = console.lines();
    results.push_back({"by name", text(interfaceFromAdapterName("eth0", std::nullopt, AF_INET))});
    results.push_back({"by name and address",
                       text(interfaceFromAdapterName("eth0", lab.subnet() + ".101", AF_INET))});
    results.push_back({"by alias, IPv6", text(interfaceFromAdapterName("Lab LAN", std::nullopt, AF_INET6))});
    results.push_back({"another host's address",
                       text(interfaceFromAdapterName("eth0", lab.address(1), AF_INET))});
    results.push_back({"wrong case", text(interfaceFromAdapterName("Eth0", std::nullopt, AF_INET))});
    results.push_back({"link-local address", text(interfaceFromAddress(withoutScope, AF_INET6))});
  });
  // The default choice and the lookup by name alone report index 0. Lookups tied to an address or
  // to IPv6 report the real index. Another host's address and a name in other case find nothing.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"default", lab.address(0) + " index 0"},
      {"by name", lab.address(0) + " index 0"},
      {"by name and address", lab.subnet() + ".101 index " + index},
      {"by alias, IPv6", linkLocal + " index " + index},
      {"another host's address", "nothing"},
      {"wrong case", "nothing"},
      {"link-local address", linkLocal + " index " + index},
  };
  EXPECT_EQ(results, expected);
  // The listing includes loopback, both IPv4 addresses of eth0 and the scoped link-local address,
  // in this order.
  EXPECT_EQ(listing, (std::vector<std::string>{"Available network interfaces:", "127.0.0.1", "::1", lab.address(0),
                                                lab.subnet() + ".101", linkLocal}));

  // Only interfaces that are up count: loopback alone offers nothing.
  ASSERT_EQ(lab.run(0, {"ip", "link", "set", "eth0", "down"}).exitCode, 0);
  std::string withEthDown;
  lab.inHost(0, [&] { withEthDown = text(chooseDefaultInterface()); });
  EXPECT_EQ(withEthDown, "nothing");
}

// A zero timeout polls without waiting. The result is true only when the watcher's descriptor has
// something to read.
bool readable(const AddressWatcher& watcher, Clock::duration timeout) {
  pollfd ready{watcher.descriptor(), POLLIN, 0};
  return ::poll(&ready, 1, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count())) ==
         1;
}

// Each step checks two things apart: whether the kernel sent any event, and whether the watcher
// judged that the set of addresses changed.
TEST_F(LabTest, AddressWatcherReportsOnlyRealChanges) {
  Lab lab(2);
  ASSERT_TRUE(lab.ok()) << lab.error();
  ASSERT_TRUE(lab.addAddress(0, "2001:db8::1/64"));
  ASSERT_TRUE(lab.waitForIpv6());
  // Still tentative when the watcher starts: its detection finishing later
  // changes the address's state, not the set.
  ASSERT_TRUE(lab.addAddress(0, "2001:db8::2/64"));

  AddressWatcher watcher;
  ASSERT_TRUE(lab.inHost(0, [&] { ASSERT_TRUE(watcher.open()); }));
  // Right after open, nothing may be pending and nothing may count as a change.
  EXPECT_FALSE(readable(watcher, 0ms));
  EXPECT_FALSE(watcher.changed());

  // The second address leaves its tentative state here; that must wake the watcher without
  // counting as a change.
  ASSERT_TRUE(lab.waitForIpv6());
  EXPECT_TRUE(readable(watcher, 2s)) << "no event for the end of duplicate address detection";
  EXPECT_FALSE(watcher.changed());

  // event says whether the descriptor must turn readable within the wait, and changed says what
  // changed() must report after that.
  struct Step {
    std::string what;
    std::vector<std::string> command;  // run in host 0, or in host 1 when it begins with "@1"
    bool event;
    bool changed;
  } steps[] = {
      {"IPv6 lifetime refresh",
       {"ip", "-6", "address", "change", "2001:db8::1/64", "dev", "eth0", "valid_lft", "600", "preferred_lft", "300"},
       true, false},
      {"IPv4 address replaced by itself",
       {"ip", "address", "replace", lab.address(0) + "/24", "broadcast", lab.broadcastAddress(), "dev", "eth0"},
       true, false},
      {"address added in another host", {"@1", "ip", "address", "add", lab.subnet() + ".60/24", "dev", "eth0"},
       false, false},
      {"IPv4 address added", {"ip", "address", "add", lab.subnet() + ".50/24", "dev", "eth0"}, true, true},
      {"and removed again: the set is the starting one", {"ip", "address", "delete", lab.subnet() + ".50/24", "dev",
       "eth0"}, true, false},
      {"IPv6 address removed", {"ip", "address", "delete", "2001:db8::2/64", "dev", "eth0"}, true, true},
  };
  // The "@1" marker is removed before running, so the command handed to lab.run starts with ip.
  for (Step& step : steps) {
    int host = 0;
    if (step.command.front() == "@1") {
      host = 1;
      step.command.erase(step.command.begin());
    }
    ASSERT_EQ(lab.run(host, step.command).exitCode, 0) << step.what;
    // When no event is expected the wait is 300 ms, the window in which a stray event fails the
    // step.
    EXPECT_EQ(readable(watcher, step.event ? 2s : 300ms), step.event) << step.what;
    EXPECT_EQ(watcher.changed(), step.changed) << step.what;
    // changed() must have consumed everything the step produced, so the next step starts from an
    // empty queue.
    EXPECT_FALSE(readable(watcher, 0ms)) << step.what << ": events left unread";
  }
}

}  // namespace
}  // namespace corvatel::lab
