/*
 * Checks the address helpers and the choice of interface. addressText and numericAddress convert
 * between addresses and text, and isNeverChosen marks the addresses that are left out.
 * chooseDefaultInterface, interfaceFromAddress, interfaceFromAdapterName and ipv6InterfaceIndex
 * all read the system's interfaces through an InterfaceQuery, a callable that fills a list of
 * SystemInterface and returns whether it could. The tests pass fakeSystem for a fixed listing or
 * kFailingSystem for a listing that fails, and compare results as "address index N" text or
 * "nothing".
 */
#include "net/interfaces.h"

#include <gtest/gtest.h>

#include "base/verbose.h"
#include "support/captured_console.h"

namespace corvatel {
namespace {

SocketAddress address(std::string_view text, std::uint32_t scopeId = 0) {
  // The family follows from the text alone: any colon means IPv6. A failed conversion fails the
  // test and gives a default SocketAddress, and scope 0 leaves the scope unset.
  const int family = text.find(':') == std::string_view::npos ? AF_INET : AF_INET6;
  auto converted = numericAddress(text, family);
  EXPECT_TRUE(converted) << text;
  if (converted && scopeId != 0) converted->setScopeId(scopeId);
  return converted.value_or(SocketAddress());
}

SystemInterface interface(std::string name, unsigned index, std::vector<SocketAddress> addresses,
                          std::string description = "") {
  return {std::move(name), std::move(description), index, std::move(addresses)};
}

InterfaceQuery fakeSystem(std::vector<SystemInterface> interfaces) {
  // The lambda keeps its own copy of the list, replaces out with it on every call, and always
  // reports success.
  return [interfaces](std::vector<SystemInterface>& out) {
    out = interfaces;
    return true;
  };
}

// Leaves out untouched and reports failure, like a system whose interfaces cannot be listed.
const InterfaceQuery kFailingSystem = [](std::vector<SystemInterface>&) { return false; };

std::string text(const std::optional<NetInterface>& interface) {
  // An address that has no text form is shown as "(null)".
  return interface ? addressText(interface->address).value_or("(null)") + " index " + std::to_string(interface->index)
                   : "nothing";
}

// A host much like a lab host: loopback, eth0 with IPv4 and a link-local
// IPv6 address, wlan0 with an alias and a global IPv6 address.
const InterfaceQuery kHost = fakeSystem({
    interface("lo", 1, {address("127.0.0.1"), address("::1")}),
    interface("eth0", 2, {address("10.1.2.3"), address("10.1.2.4"), address("fe80::1", 2)}),
    interface("wlan0", 3, {address("2001:db8::5"), address("fe80::1", 3)}, "Office WLAN"),
});

TEST(AddressText, GivesTheSystemTextForms) {
  EXPECT_EQ(addressText(address("192.168.1.20")), "192.168.1.20");
  EXPECT_EQ(addressText(address("192.168.1.20"), 8167), "192.168.1.20:8167");
  EXPECT_EQ(addressText(address("fe80::1"), 8167), "[fe80::1]:8167");
  EXPECT_EQ(addressText(address("fe80::1", 2)), "fe80::1%2");
  EXPECT_EQ(addressText(address("fe80::1", 2), 8167), "[fe80::1%2]:8167");
  EXPECT_EQ(addressText(address("fffe::2"), 65535), "[fffe::2]:65535");
  EXPECT_EQ(addressText(address("::ffff:10.0.0.1")), "::ffff:10.0.0.1");
  // A default SocketAddress has no text form at all.
  EXPECT_EQ(addressText(SocketAddress()), std::nullopt);
}

TEST(NumericAddress, AcceptsOnlyTheGivenFamily) {
  EXPECT_TRUE(numericAddress("10.0.0.1", AF_INET));
  EXPECT_FALSE(numericAddress("10.0.0.1", AF_INET6));
  EXPECT_FALSE(numericAddress("fe80::1", AF_INET));
  EXPECT_FALSE(numericAddress("host.example", AF_INET));  // numeric only: never a name lookup
  EXPECT_FALSE(numericAddress("10.0.0.1", AF_UNSPEC));
  // The view is ten bytes long with a NUL at byte eight. It must be rejected even though the bytes
  // before the NUL form a valid address.
  EXPECT_FALSE(numericAddress(std::string_view("10.0.0.1\0x", 10), AF_INET));
  // A "%9" suffix parses as scope 9 and comes back unchanged in the text.
  EXPECT_EQ(addressText(*numericAddress("fe80::7%9", AF_INET6)), "fe80::7%9");
}

TEST(NeverChosen, ExcludesTheSpecialAddresses) {
  struct Case {
    const char* address;
    bool excluded;
  } cases[] = {
      {"0.0.0.0", true},          {"127.0.0.1", true},           {"255.255.255.255", true},
      {"224.0.0.1", true},        {"239.255.255.255", true},     {"227.0.0.2", true},
      {"127.0.0.2", false},       {"192.168.1.230", false},      {"223.255.255.255", false},
      {"240.0.0.1", false},       {"::", true},                  {"::1", true},
      {"ff02::1", true},          {"fffe::2", true},            {"2001:db8::", true},
      {"2001:db8::fdff:ffff:ffff:ff80", true},                   {"2001:db8::fdff:ffff:ffff:ffff", true},
      {"2001:db8::fdff:ffff:ffff:ff7f", false},                  {"::ffff:10.0.0.1", true},
      {"::ffff:0:10.0.0.1", true},                               {"::10.0.0.1", true},
      {"::2", true},              {"100::", false},              {"2001:db8::1", false},
      {"fe80::1", false},         {"fec0::1", false},            {"fe80::", true},
  };
  for (const Case& c : cases) EXPECT_EQ(isNeverChosen(address(c.address)), c.excluded) << c.address;
  EXPECT_TRUE(isNeverChosen(SocketAddress()));
}

TEST(ChooseDefaultInterface, PrefersTheFirstUsableIpv4Address) {
  // The addresses of lo are never chosen, so eth0's first IPv4 address wins, and an IPv4 choice
  // reports index 0.
  EXPECT_EQ(text(chooseDefaultInterface(kHost)), "10.1.2.3 index 0");
  // IPv6 first in the list, then an IPv4 address whose last byte looks like multicast.
  EXPECT_EQ(text(chooseDefaultInterface(fakeSystem({interface("eth0", 2, {address("2001:db8::9"),
                                                                          address("192.168.1.230")})}))),
            "192.168.1.230 index 0");
}

TEST(ChooseDefaultInterface, FallsBackToIpv6WithItsInterfaceIndexAsScope) {
  // A link-local address as the listing gives it, and one without scope.
  for (std::uint32_t listedScope : {7u, 0u}) {
    const auto system = fakeSystem({interface("lo", 1, {address("127.0.0.1"), address("::1")}),
                                    interface("eth0", 7, {address("fe80::1", listedScope)})});
    // Both listings give scope 7 and index 7, because a missing scope is filled from the interface
    // index.
    EXPECT_EQ(text(chooseDefaultInterface(system)), "fe80::1%7 index 7");
  }
  // A global address gets no scope in its text but still gets its interface's index.
  EXPECT_EQ(text(chooseDefaultInterface(fakeSystem({interface("eth0", 4, {address("2001:db8::1")})}))),
            "2001:db8::1 index 4");
}

TEST(ChooseDefaultInterface, GivesNothingWithoutUsableAddress) {
  EXPECT_EQ(text(chooseDefaultInterface(fakeSystem({interface("lo", 1, {address("127.0.0.1"), address("::1")})}))),
            "nothing");
  EXPECT_EQ(text(chooseDefaultInterface(fakeSystem({}))), "nothing");
  // A listing that fails gives the same result as an empty one.
  EXPECT_EQ(text(chooseDefaultInterface(kFailingSystem)), "nothing");
}

TEST(ChooseDefaultInterface, ListsTheAddressesOnlyWhenTracingReceivedDatagrams) {
  testing::CapturedConsole console;
  chooseDefaultInterface(kHost);
  EXPECT_EQ(console.text(), "");
  verbose().traceReceived = true;
  chooseDefaultInterface(kHost);
  // The flags are reset right after the call, so tracing stays off for the tests that follow.
  verbose() = {};
  // Every address of every interface is listed in listing order, loopback included, with the scope
  // written as %N.
  EXPECT_EQ(console.lines(), (std::vector<std::string>{"Available network interfaces:", "127.0.0.1", "::1",
                                                        "10.1.2.3", "10.1.2.4", "fe80::1%2", "2001:db8::5",
                                                        "fe80::1%3"}));
}

TEST(InterfaceFromAddress, ConvertsAndFindsTheIpv6Index) {
  // An IPv4 address need not belong to any interface and gets index 0, and so does an IPv6 address
  // that no interface holds.
  EXPECT_EQ(text(interfaceFromAddress("10.9.9.9", AF_INET, kHost)), "10.9.9.9 index 0");
  EXPECT_EQ(text(interfaceFromAddress("2001:db8::5", AF_INET6, kHost)), "2001:db8::5 index 3");
  EXPECT_EQ(text(interfaceFromAddress("2001:db8::6", AF_INET6, kHost)), "2001:db8::6 index 0");
  // Without scope the first interface holding it gives index and scope;
  // with scope, the scope is the index.
  EXPECT_EQ(text(interfaceFromAddress("fe80::1", AF_INET6, kHost)), "fe80::1%2 index 2");
  EXPECT_EQ(text(interfaceFromAddress("fe80::1%3", AF_INET6, kHost)), "fe80::1%3 index 3");
  // A wrong family or an empty text gives nothing.
  EXPECT_EQ(text(interfaceFromAddress("fe80::1", AF_INET, kHost)), "nothing");
  EXPECT_EQ(text(interfaceFromAddress("10.9.9.9", AF_INET6, kHost)), "nothing");
  EXPECT_EQ(text(interfaceFromAddress("", AF_INET, kHost)), "nothing");
}

TEST(InterfaceFromAdapterName, MatchesNameOrDescriptionExactly) {
  struct Case {
    const char* name;
    std::optional<std::string_view> address;
    int family;
    const char* expected;
  } cases[] = {
      {"eth0", std::nullopt, AF_INET, "10.1.2.3 index 0"},
      {"eth0", "", AF_INET, "10.1.2.3 index 0"},
      {"eth0", "10.1.2.4", AF_INET, "10.1.2.4 index 2"},
      {"eth0", std::nullopt, AF_INET6, "fe80::1%2 index 2"},
      {"eth0", "fe80::1", AF_INET6, "fe80::1%2 index 2"},
      {"Office WLAN", std::nullopt, AF_INET6, "2001:db8::5 index 3"},
      {"wlan0", "fe80::1%3", AF_INET6, "fe80::1%3 index 3"},
      {"ETH0", std::nullopt, AF_INET, "nothing"},           // case matters
      {"office wlan", std::nullopt, AF_INET6, "nothing"},
      {"wlan0", std::nullopt, AF_INET, "nothing"},          // not enabled for IPv4
      {"eth0", "2001:db8::5", AF_INET6, "nothing"},         // the address of another interface
      {"wlan0", "fe80::1%2", AF_INET6, "nothing"},          // scope of another interface
      {"eth0", "10.1.2.5", AF_INET, "nothing"},
      {"eth0", "not an address", AF_INET, "nothing"},
      {"eth0", std::nullopt, AF_UNSPEC, "nothing"},
      {"", std::nullopt, AF_INET, "nothing"},               // an unset description matches no name
      {"eth1", std::nullopt, AF_INET, "nothing"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text(interfaceFromAdapterName(c.name, c.address, c.family, kHost)), c.expected)
        << c.name << " " << c.address.value_or("-");
  }
  EXPECT_EQ(text(interfaceFromAdapterName("eth0", std::nullopt, AF_INET, kFailingSystem)), "nothing");
}

TEST(InterfaceFromAdapterName, TakesTheFirstInterfaceThatYieldsOne) {
  // Two interfaces answer to the name; the first has no address of the family.
  const auto system = fakeSystem({interface("a", 1, {address("2001:db8::1")}, "shared"),
                                  interface("b", 2, {address("10.0.0.2")}, "shared")});
  // Interface a answers first but has no IPv4 address, so the search goes on to b; for IPv6, a
  // yields an address and wins.
  EXPECT_EQ(text(interfaceFromAdapterName("shared", std::nullopt, AF_INET, system)), "10.0.0.2 index 0");
  EXPECT_EQ(text(interfaceFromAdapterName("shared", std::nullopt, AF_INET6, system)), "2001:db8::1 index 1");
}

TEST(Ipv6InterfaceIndex, UsesScopeOrTheInterfaceHoldingTheAddress) {
  // A scope is taken as the index just as it is, here 5, even though no kHost interface has that
  // index.
  EXPECT_EQ(ipv6InterfaceIndex(address("fe80::9", 5), kHost), 5u);
  EXPECT_EQ(ipv6InterfaceIndex(address("fe80::1"), kHost), 2u);
  EXPECT_EQ(ipv6InterfaceIndex(address("2001:db8::5"), kHost), 3u);
  EXPECT_EQ(ipv6InterfaceIndex(address("2001:db8::6"), kHost), 0u);
  // Without a listing, or for an IPv4 address, the index is 0.
  EXPECT_EQ(ipv6InterfaceIndex(address("2001:db8::5"), kFailingSystem), 0u);
  EXPECT_EQ(ipv6InterfaceIndex(address("10.1.2.3"), kHost), 0u);
}

}  // namespace
}  // namespace corvatel
