/*
 * Builds and prints the /doctor report. runDoctor gathers a NetworkReport through the context's
 * callback and then the user facts under the registry's lock. doctorReport turns both into fact
 * lines followed by advice lines, or "No problem found." when no advice applies. The loop state
 * comes from the ages of the last send to everybody and of the last own datagram seen returning,
 * and it drives much of the network advice. With "list" the report is printed as if a List were
 * already out, and then one is sent.
 */
#include "commands/doctor.h"

#include <algorithm>
#include <cstdint>
#include <mutex>

#include "base/utf8.h"
#include "commands/execute_command.h"
#include "console/output.h"
#include "roster/registry.h"

namespace corvatel {
namespace {

// An own datagram takes well under a second to come back; one sent less
// than this long ago may still be on its way.
constexpr std::int64_t kReturnGraceSeconds = 2;

// Peer addresses listed by name before the rest are only counted.
constexpr std::size_t kListedPeers = 8;

// Lists at most limit items and counts the rest: ten peers with limit 8 give the first eight and "
// and 2 more".
std::string joined(const std::vector<std::string>& items, std::size_t limit = SIZE_MAX) {
  std::string text;
  for (std::size_t i = 0; i < items.size() && i < limit; ++i) text += (i == 0 ? "" : ", ") + items[i];
  if (items.size() > limit) text += " and " + std::to_string(items.size() - limit) + " more";
  return text;
}

std::string seconds(std::int64_t value) { return std::to_string(value) + " s"; }

// Zero takes the plural too: "0 peers", "1 peer".
std::string plural(std::uint64_t count, const std::string& word) {
  return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

// Whether the program's own datagrams come back, as far as the network can tell.
enum class Loop { Yes, No, Unknown };

// Both ages are seconds before now. With the last send 5 s ago and a return 3 s ago the answer is
// Yes. With no return and a send 5 s ago it is No, and with a send only 1 s ago it is Unknown. A
// return older than the last send does not count.
Loop loopState(const NetworkReport& network) {
  const auto& sent = network.sentToAllAge;
  const auto& back = network.ownReturnAge;
  // Back after (or in the second of) the last send: multicast loops.
  if (back && (!sent || *back <= *sent)) return Loop::Yes;
  if (sent && *sent >= kReturnGraceSeconds) return Loop::No;
  return Loop::Unknown;
}

std::string loopLine(const NetworkReport& network, Loop loop) {
  const std::string heading = "Own datagrams come back: ";
  switch (loop) {
    // Yes implies a return age and No a send age, so each dereference here has its value.
    case Loop::Yes: return heading + "yes (last " + seconds(*network.ownReturnAge) + " ago)";
    case Loop::No:
      return heading + "no (the last one to everybody, sent " + seconds(*network.sentToAllAge) +
             " ago, has not come back)";
    case Loop::Unknown: break;
  }
  // Unknown is split by whether anything was sent to everybody since the network started.
  if (network.sentToAllAge) return heading + "not known yet (one was sent " + seconds(*network.sentToAllAge) + " ago)";
  return heading + "not known yet (nothing was sent to everybody since the network started)";
}

std::string receiverLine(const NetworkReport::Listening& receiver) {
  std::string line = "Receiving on " + receiver.address;
  if (!receiver.interfaceName.empty()) line += " (" + receiver.interfaceName + ")";
  if (!receiver.open) return line + ": not open";
  // A receiver that joined no group is reported as listening for broadcasts.
  if (receiver.groups.empty()) return line + ", broadcasts";
  return line + (receiver.groups.size() == 1 ? ", multicast group " : ", multicast groups ") + joined(receiver.groups);
}

std::string senderLine(const NetworkReport::Sending& sender) {
  std::string line = "Sending from " + sender.address;
  if (!sender.interfaceName.empty()) line += " (" + sender.interfaceName + ")";
  return sender.open ? line : line + ": not open";
}

std::string routeLine(const NetworkReport::Destination& destination) {
  const std::string heading = (destination.multicast ? "Multicast route to " : "Route to ") + destination.host + ": ";
  if (destination.routeInterface) return heading + "through " + *destination.routeInterface;
  // Every send names its interface, so the program's own datagrams leave
  // without a route; other programs on this machine may need one.
  return heading + "none (this program names the interface on every send)";
}

// The interface the program's datagrams leave through, for advice.
std::string sendingInterface(const NetworkReport& network) {
  for (const auto& sender : network.senders) {
    if (!sender.interfaceName.empty()) return sender.interfaceName;
  }
  return "IFACE";
}

// The multicast groups messages for everybody go to that no open receiver
// joined.
std::vector<std::string> unjoinedGroups(const NetworkReport& network) {
  std::vector<std::string> groups;
  for (const auto& destination : network.destinations) {
    if (!destination.multicast) continue;
    // Only open receivers count as having joined; each group is listed once even when several
    // destinations use it.
    const bool joined = std::any_of(network.receivers.begin(), network.receivers.end(), [&](const auto& receiver) {
      return receiver.open &&
             std::find(receiver.groups.begin(), receiver.groups.end(), destination.host) != receiver.groups.end();
    });
    if (!joined && std::find(groups.begin(), groups.end(), destination.host) == groups.end()) {
      groups.push_back(destination.host);
    }
  }
  return groups;
}

void addNetworkFacts(const NetworkReport& network, std::vector<std::string>& lines) {
  for (const auto& receiver : network.receivers) lines.push_back(receiverLine(receiver));
  for (const auto& sender : network.senders) lines.push_back(senderLine(sender));
  for (const auto& destination : network.destinations) {
    lines.push_back("Messages for everybody go to " + destination.address + " from " + destination.sender);
    lines.push_back(routeLine(destination));
  }
  lines.push_back(loopLine(network, loopState(network)));
  // When no datagram came from other programs in the last minute, the peer line is left out.
  if (network.datagrams == 0) {
    lines.push_back("Heard in the last minute: nothing from other programs");
    return;
  }
  // With morePeers set, the count is printed as a lower bound.
  const std::string peers = network.morePeers ? "at least " + plural(network.peers.size(), "peer")
                                              : plural(network.peers.size(), "peer");
  lines.push_back("Heard in the last minute: " + plural(network.datagrams, "datagram") + " from " + peers + ": " +
                  joined(network.peers, kListedPeers));
}

void addNetworkAdvice(const NetworkReport& network, bool listSent, std::vector<std::string>& advice) {
  // front() needs at least one receiver; doctorReport calls this only when the receivers are not
  // empty.
  const std::uint16_t port = network.receivers.front().port;
  for (const auto& receiver : network.receivers) {
    if (receiver.open) continue;
    advice.push_back("nothing can be heard on " + receiver.address + ": its port could not be opened (another "
                     "program may hold it: `ss -ulpn`).");
  }
  if (network.destinations.empty()) {
    advice.push_back("there is nowhere to send messages for everybody: check the broadcast_destinations of "
                     "corvatel.xml.");
  }
  const Loop loop = loopState(network);
  // The advice names the interface of the first sender that has one.
  const std::string interface = sendingInterface(network);
  const std::vector<std::string> unheard = unjoinedGroups(network);
  for (const std::string& group : unheard) {
    advice.push_back("messages for everybody go to " + group + ", a group no receiver joined: this program "
                     "cannot hear its own messages, and peers listening on the joined groups do not hear them "
                     "either; make the receivers' mcastgroups and the destinations agree in corvatel.xml.");
  }
  // An unjoined group already explains the silence, so the interface and firewall advice comes
  // only when every destination group is joined.
  if (loop == Loop::No && unheard.empty()) {
    advice.push_back("our own datagrams do not come back, so multicast does not work on " + interface + ": it must "
                     "be UP with MULTICAST (`ip link show " + interface + "`), and no firewall may drop UDP port " +
                     std::to_string(port) + " (`nft list ruleset`).");
    for (const auto& destination : network.destinations) {
      if (destination.multicast && !destination.routeInterface) {
        // One route advice is enough, however many multicast destinations lack a route.
        advice.push_back("there is no multicast route: `ip route add 224.0.0.0/4 dev " + interface + "`.");
        break;
      }
    }
  } else if (loop == Loop::Unknown && !listSent) {
    advice.push_back("\"/doctor list\" sends a List to everybody; a few seconds later /doctor shows whether it "
                     "came back and who answered.");
  }
  // When own datagrams do not come back, the advice above already covers the firewall, so this
  // advice is skipped.
  if (network.datagrams == 0 && loop != Loop::No) {
    advice.push_back("nothing was heard from other programs in the last minute: a firewall may drop UDP port " +
                     std::to_string(port) + " (check `nft list ruleset`), the others may use another group or "
                     "port, or nobody else is running a chat program.");
  }
}

void addUserFacts(const UserFacts& users, std::vector<std::string>& lines) {
  lines.push_back("Users known besides you: " + std::to_string(users.known));
  lines.push_back("Users without a known key: " + (users.withoutKey.empty() ? "none" : joined(users.withoutKey)));
  lines.push_back("Users blocked for flooding: " + (users.blocked.empty() ? "none" : joined(users.blocked)));
}

void addUserAdvice(const std::optional<NetworkReport>& network, const UserFacts& users, bool listSent,
                   std::vector<std::string>& advice) {
  // network may be absent here. The hint to type /list is left out when a List is being sent
  // anyway.
  if (network && network->datagrams > 0 && users.known == 0 && !listSent) {
    advice.push_back("other programs are heard but none of their users is known yet: type /list.");
  }
  if (!users.withoutKey.empty()) {
    advice.push_back("the signed lines of a user without a known key are dropped until the key arrives: they "
                     "will be asked when they speak, or type /ping NICK.");
  }
  if (!users.blocked.empty()) {
    advice.push_back("users blocked for flooding are heard again when their time is over; if this happens "
                     "often, raise max_rate in the flood_protection of corvatel.xml.");
  }
}

}  // namespace

// Reads the registry's users, so the caller holds the registry's lock, as runDoctor does.
UserFacts describeUsers(const Registry& registry, std::int64_t now) {
  UserFacts facts;
  for (const User* user : registry.users()) {
    // The program's own user is skipped, so known counts only the others.
    if (registry.isLocal(*user)) continue;
    ++facts.known;
    if (!hasUsableKey(*user)) facts.withoutKey.push_back(user->nick);
    // Ignored while the period counted from when it was last heard lasts.
    const double left = user->ignoreSeconds - static_cast<double>(now - user->lastHeard);
    // For ignoreSeconds 60 and a user last heard 45 s ago, left is 15 and the nick is shown with
    // "15 s left"; adding 0.5 rounds to the nearest second.
    if (user->ignoreSeconds > 0 && left > 0) {
      facts.blocked.push_back(user->nick + " (" + seconds(static_cast<std::int64_t>(left + 0.5)) + " left)");
    }
  }
  return facts;
}

std::vector<std::string> doctorReport(const std::optional<NetworkReport>& network, const UserFacts& users,
                                      bool listSent) {
  std::vector<std::string> lines{"Network self-test:"};
  std::vector<std::string> advice;
  // No report, or a report without receivers, is treated as no network at all, so the network
  // helpers below can rely on at least one receiver.
  if (!network || network->receivers.empty()) {
    lines.push_back("No network is running: no interface, receiver or sender is in use");
    advice.push_back("no usable network interface was found: check that this machine has an address on the LAN "
                     "(`ip -br addr`) and the network section of corvatel.xml, then start the program again.");
  } else {
    addNetworkFacts(*network, lines);
    addNetworkAdvice(*network, listSent, advice);
  }
  addUserFacts(users, lines);
  addUserAdvice(network, users, listSent, advice);
  if (advice.empty()) lines.push_back("No problem found.");
  // Facts come first, then each advice line prefixed with "Advice:".
  for (const std::string& text : advice) lines.push_back("Advice: " + text);
  return lines;
}

int runDoctor(CommandContext& context, std::string_view parameter) {
  // "list" is accepted in any case; any other non-empty parameter only prints usage.
  const bool sendList = equalNoCase(parameter, "list");
  if (!parameter.empty() && !sendList) {
    printLine("\"/doctor\" tests the network; \"/doctor list\" also sends a List to everybody");
    return 0;
  }
  // Taken before the registry's lock: the network's owner takes its own lock
  // first and the registry's inside it.
  const std::optional<NetworkReport> network =
      context.describeNetwork ? context.describeNetwork() : std::optional<NetworkReport>();
  // The lock stays held for the user facts, the printing and the List send.
  std::lock_guard roster(context.registry.lock());
  const UserFacts users = describeUsers(context.registry, Registry::systemClock());
  // The report is printed before the List is sent, with listSent already true, so its advice
  // assumes the List is on its way.
  for (const std::string& line : doctorReport(network, users, sendList)) printLine("%ls", line);
  if (!sendList) return 0;
  // With no destination there is nowhere to send the List, so nothing is sent and 0 is returned.
  if (!network || network->destinations.empty()) {
    printLine("No List was sent: there is nowhere to send it");
    return 0;
  }
  // The send's result is returned unchanged; the confirmation is printed only when it is 0.
  const int sent = context.operations.sendList();
  if (sent == 0) printLine("A List was sent to everybody: the answers appear as usual");
  return sent;
}

}  // namespace corvatel
