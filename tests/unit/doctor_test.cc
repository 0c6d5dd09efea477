/*
 * Tests three things: doctorReport, which turns a NetworkReport and UserFacts into self-test lines
 * with advice; describeUsers, which collects those facts from a Registry at a given time; and the
 * /doctor command run through executeLine. Each report test starts from lanReport, changes some
 * fields, and matches whole lines or fragments found with has, while joined only formats the lines
 * for failure messages. The command test counts sendList calls to show that only "/doctor list"
 * sends anything.
 */
#include "commands/doctor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "commands/command_line.h"
#include "commands/execute_command.h"
#include "roster/registry.h"
#include "secure/crypto.h"
#include "support/captured_console.h"

namespace corvatel {
namespace {

using Lines = std::vector<std::string>;

// One receiver and one sender on eth0 with the default group, no route to it.
NetworkReport lanReport() {
  NetworkReport report;
  report.receivers.push_back({"10.0.0.1:8167", "eth0", 8167, {"227.0.0.2"}, true});
  report.senders.push_back({"10.0.0.1:45000", "eth0", true});
  report.destinations.push_back({"227.0.0.2:8167", "227.0.0.2", true, "10.0.0.1:45000", std::nullopt});
  return report;
}

// True when any line contains part as a substring, so expectations can name a fragment of a line.
bool has(const Lines& lines, const std::string& part) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

std::string joined(const Lines& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

TEST(DoctorReport, DescribesAHealthyNetwork) {
  NetworkReport report = lanReport();
  report.ownReturnAge = 3;
  report.sentToAllAge = 3;
  report.datagrams = 5;
  report.peers = {"10.0.0.2:40000"};
  // Both ages are 3 s, so the last datagram to everybody counts as come back, no advice is given
  // and the report ends with "No problem found."
  const Lines lines = doctorReport(report, {.known = 1}, false);
  EXPECT_EQ(lines, (Lines{"Network self-test:",
                          "Receiving on 10.0.0.1:8167 (eth0), multicast group 227.0.0.2",
                          "Sending from 10.0.0.1:45000 (eth0)",
                          "Messages for everybody go to 227.0.0.2:8167 from 10.0.0.1:45000",
                          "Multicast route to 227.0.0.2: none (this program names the interface on every send)",
                          "Own datagrams come back: yes (last 3 s ago)",
                          "Heard in the last minute: 5 datagrams from 1 peer: 10.0.0.2:40000",
                          "Users known besides you: 1",
                          "Users without a known key: none",
                          "Users blocked for flooding: none",
                          "No problem found."}));
}

TEST(DoctorReport, GivesAdviceForEachProblemFound) {
  // Each case applies change to a fresh lanReport and empty UserFacts, then checks the fragments
  // that must and must not appear; listSent is passed as the third argument of doctorReport.
  struct Case {
    std::string name;
    std::function<void(NetworkReport&, UserFacts&)> change;
    bool listSent;
    Lines expected;    // parts of lines that must be there
    Lines unexpected;  // parts of lines that must not
  } cases[] = {
      {"own datagrams lost without route",
       [](NetworkReport& r, UserFacts&) { r.sentToAllAge = 10; },
       false,
       {"Own datagrams come back: no (the last one to everybody, sent 10 s ago, has not come back)",
        "Advice: our own datagrams do not come back, so multicast does not work on eth0",
        "Advice: there is no multicast route: `ip route add 224.0.0.0/4 dev eth0`."},
       {"No problem found.", "nothing was heard"}},
      {"own datagrams lost with a route",
       [](NetworkReport& r, UserFacts&) {
         // A return 30 s ago is older than the send 10 s ago, so it does not count; with a route
         // through eth0, the advice turns from adding a route to checking the firewall rules.
         r.sentToAllAge = 10;
         r.ownReturnAge = 30;
         r.destinations[0].routeInterface = "eth0";
       },
       false,
       {"Multicast route to 227.0.0.2: through eth0", "Own datagrams come back: no",
        "`nft list ruleset`"},
       {"ip route add"}},
      {"destination group not joined",
       [](NetworkReport& r, UserFacts&) {
         // The destination group is no longer joined by any receiver, and the advice names that
         // instead of a multicast failure on eth0.
         r.receivers[0].groups = {"227.0.0.3"};
         r.sentToAllAge = 10;
       },
       false,
       {"Receiving on 10.0.0.1:8167 (eth0), multicast group 227.0.0.3",
        "Advice: messages for everybody go to 227.0.0.2, a group no receiver joined"},
       {"multicast does not work on eth0"}},
      {"nothing sent yet",
       [](NetworkReport&, UserFacts&) {},
       false,
       {"Own datagrams come back: not known yet (nothing was sent to everybody since the network started)",
        "Advice: \"/doctor list\" sends a List to everybody",
        "Heard in the last minute: nothing from other programs",
        "Advice: nothing was heard from other programs in the last minute: a firewall may drop UDP port 8167 "
        "(check `nft list ruleset`)"},
       {}},
      {"a List about to be sent",
       [](NetworkReport& r, UserFacts&) { r.sentToAllAge = 0; },
       true,
       {"Own datagrams come back: not known yet (one was sent 0 s ago)"},
       {"/doctor list"}},
      {"broadcasts, a closed receiver, nowhere to send",
       [](NetworkReport& r, UserFacts&) {
         // A receiver with no groups is shown as receiving broadcasts; the added receiver is not
         // open, and with no destinations there is no target for messages to everybody.
         r.receivers[0].groups.clear();
         r.receivers.push_back({"10.0.1.1:8168", "eth1", 8168, {}, false});
         r.destinations.clear();
       },
       false,
       {"Receiving on 10.0.0.1:8167 (eth0), broadcasts", "Receiving on 10.0.1.1:8168 (eth1): not open",
        "Advice: nothing can be heard on 10.0.1.1:8168", "Advice: there is nowhere to send messages for everybody"},
       {}},
      {"many peers, nobody known",
       [](NetworkReport& r, UserFacts&) {
         r.ownReturnAge = 1;
         r.datagrams = 40;
         // Ten peers with morePeers set give "at least 10"; the expected " and 2 more" shows that
         // two of them are counted rather than written out.
         for (int i = 1; i <= 10; ++i) r.peers.push_back("10.0.0." + std::to_string(i + 1) + ":40000");
         r.morePeers = true;
       },
       false,
       {"Heard in the last minute: 40 datagrams from at least 10 peers: 10.0.0.2:40000, ", " and 2 more",
        "Advice: other programs are heard but none of their users is known yet: type /list."},
       {"nothing was heard"}},
      {"users without key and blocked",
       [](NetworkReport& r, UserFacts& u) {
         r.ownReturnAge = 1;
         r.datagrams = 3;
         r.peers = {"10.0.0.2:40000"};
         // Three known users, two without a key and one blocked; the blocked entry is taken as
         // given and printed as it stands.
         u = {.known = 3, .withoutKey = {"bob", "carl"}, .blocked = {"dave (12 s left)"}};
       },
       false,
       {"Users without a known key: bob, carl", "Users blocked for flooding: dave (12 s left)",
        "Advice: the signed lines of a user without a known key are dropped until the key arrives: they will be "
        "asked when they speak, or type /ping NICK.",
        "Advice: users blocked for flooding are heard again when their time is over"},
       {"No problem found."}},
  };
  for (Case& c : cases) {
    // Each case starts from its own copy of lanReport, so changes made by one case never reach the
    // next.
    NetworkReport report = lanReport();
    UserFacts users;
    c.change(report, users);
    const Lines lines = doctorReport(report, users, c.listSent);
    for (const std::string& part : c.expected) EXPECT_TRUE(has(lines, part)) << c.name << ": " << part << "\n" << joined(lines);
    for (const std::string& part : c.unexpected) EXPECT_FALSE(has(lines, part)) << c.name << ": " << part << "\n" << joined(lines);
  }
}

TEST(DoctorReport, WithoutNetworkSaysSo) {
  // Without a report, the self-test says no network runs and leaves out the line about own
  // datagrams.
  const Lines lines = doctorReport(std::nullopt, {}, false);
  EXPECT_TRUE(has(lines, "No network is running")) << joined(lines);
  EXPECT_TRUE(has(lines, "Advice: no usable network interface was found: check that this machine has an address "
                         "on the LAN (`ip -br addr`)")) << joined(lines);
  EXPECT_FALSE(has(lines, "Own datagrams")) << joined(lines);
}

TEST(DescribeUsers, FindsMissingKeysAndFloodBlocks) {
  CryptoContext crypto;
  std::string missing;
  // A real key pair is needed so that publicKeyBlob gives a blob importPublicKey accepts for bob
  // and dave.
  ASSERT_TRUE(crypto.acquire(missing)) << missing;
  ASSERT_EQ(crypto.createKeyPair(), 0);
  // The registry clock always returns 1000, the same time later passed to describeUsers.
  Registry registry([] { return std::int64_t{1000}; });
  setNick(registry.localUser(), "Ann");
  registry.addLocalUser();
  struct Remote {
    const char* nick;
    bool key;
    double ignoreSeconds;
    std::int64_t lastHeard;
  } remotes[] = {{"bob", true, 0, 990}, {"carl", false, 0, 990}, {"dave", true, 30, 988}, {"eve", false, 5, 900}};
  for (const Remote& remote : remotes) {
    auto user = std::make_unique<User>();
    setNick(*user, remote.nick);
    // A blob that does not import is no more a key than none.
    user->publicKey = crypto.importPublicKey(remote.key ? crypto.publicKeyBlob() : std::vector<std::uint8_t>{1, 2, 3});
    user->ignoreSeconds = remote.ignoreSeconds;
    User* added = registry.addUser(std::move(user));
    ASSERT_NE(added, nullptr);
    added->lastHeard = remote.lastHeard;  // adding counts as hearing from the user
  }
  const UserFacts facts = describeUsers(registry, 1000);
  // Ann is the local user and is not counted, so the four remotes give 4.
  EXPECT_EQ(facts.known, 4u);
  // carl and eve carry the {1, 2, 3} blob, which does not import, so both count as without a key.
  EXPECT_EQ(facts.withoutKey, (Lines{"carl", "eve"}));
  // dave was heard at 988 and ignored for 30 s: 988 + 30 - 1000 = 18 s remain, while eve's 5 s
  // ended at 905.
  EXPECT_EQ(facts.blocked, Lines{"dave (18 s left)"});  // eve's period is over
}

TEST(DoctorCommand, SendsNothingButOneListWhenAsked) {
  Registry registry;
  setNick(registry.localUser(), "Ann");
  registry.addLocalUser();
  bool echo = false;
  int lists = 0;
  CommandOperations operations;
  // Counts the Lists the command asks for instead of sending one.
  operations.sendList = [&] {
    ++lists;
    return 0;
  };
  CommandContext context{registry, operations, echo};
  // Gives the command a network to describe; without it, as further down, no List can be sent.
  context.describeNetwork = [] { return std::optional<NetworkReport>(lanReport()); };
  testing::CapturedConsole console;
  // Plain /doctor prints the report without sending a List, so whether own datagrams come back is
  // not known yet.
  EXPECT_EQ(executeLine(context, "/doctor"), 0);
  EXPECT_EQ(lists, 0);
  EXPECT_TRUE(has(console.lines(), "Own datagrams come back: not known yet")) << joined(console.lines());
  console.clear();
  EXPECT_EQ(executeLine(context, "/doctor list"), 0);
  EXPECT_EQ(lists, 1);
  EXPECT_EQ(console.lines().back(), "A List was sent to everybody: the answers appear as usual");
  console.clear();
  // With no network description, the command still returns 0 but sends no List.
  context.describeNetwork = nullptr;
  EXPECT_EQ(executeLine(context, "/doctor list"), 0);
  EXPECT_EQ(lists, 1);
  EXPECT_EQ(console.lines().back(), "No List was sent: there is nowhere to send it");
  console.clear();
  // An unknown argument only prints the usage line.
  EXPECT_EQ(executeLine(context, "/doctor now"), 0);
  EXPECT_EQ(console.lines(), Lines{"\"/doctor\" tests the network; \"/doctor list\" also sends a List to everybody"});
}

}  // namespace
}  // namespace corvatel
