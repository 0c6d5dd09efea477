/*
 * Reads the network section of a configuration document into a Network. Interfaces come first,
 * then the senders, receivers and destinations that refer to them by id, then the flood-protection
 * limits. Interfaces and senders are kept in id maps so that later entries can find them.
 * readNetworkSection clears those maps after reading, so ids link entries only within one section.
 * applyNetworkDefaults builds the same kind of network from the automatically chosen interface,
 * default port and group. Entries missing required attributes are skipped silently, while
 * unresolved references and failed binds are printed.
 */
#include "net/network_config.h"

#include <climits>

#include <algorithm>

#include "base/lenient_number.h"
#include "console/output.h"

namespace corvatel {
namespace {

// Numbers in the network section are read as 32-bit values, as the documents'
// writers expect, whatever their length.
std::int32_t readNumber(std::string_view text) {
  // Out-of-range values saturate rather than wrap. 5000000000 becomes 2147483647, and -5000000000
  // becomes -2147483648.
  return static_cast<std::int32_t>(std::clamp<long long>(readLenientNumber(text), INT32_MIN, INT32_MAX));
}

// An attribute whose value is used only when it is not empty.
std::optional<std::string> nonEmpty(std::optional<std::string> value) {
  return value && !value->empty() ? value : std::nullopt;
}

// How an attribute appears in a message: its value, "(null)" when absent.
std::string shown(const std::optional<std::string>& value) { return value.value_or("(null)"); }

std::string textOf(const SocketAddress& address) { return addressText(address).value_or("(null)"); }
std::string textOf(const SocketAddress& address, std::uint16_t port) {
  return addressText(address, port).value_or("(null)");
}

template <typename Visit>
void forEachEntry(const XmlNode& list, std::string_view name, Visit visit) {
  // Each call to nextChildElement advances `position` past the entry it returns. The loop ends
  // when no further element of that name is found.
  const XmlChildList entries(list);
  std::size_t position = 0;
  while (const XmlNode entry = nextChildElement(entries, position, name)) visit(entry);
}

}  // namespace

// The 32-bit value is truncated modulo 65536: 70000 becomes 4464, and -1 becomes 65535.
std::uint16_t readPort(std::string_view text) { return static_cast<std::uint16_t>(readNumber(text)); }

NetworkConfigReader::NetworkConfigReader(Network& network, SocketOpener& sockets, InterfaceQuery query)
    : network_(network), sockets_(sockets), query_(std::move(query)) {}

void NetworkConfigReader::readNetworkSection(const XmlNode& element, const std::string& documentPath) {
  const XmlChildList sections(element);
  // Fewer than three parts cannot be a network description. The defaults do
  // not step in either, so without this line the program would sit there
  // without a network and no word why.
  if (sections.size() < 3) {
    printLine("The network section of %ls has fewer than three elements; no network is used", documentPath);
    return;
  }
  std::size_t position = 0;
  // All the searches share one position, so the elements are looked for in this order.
  readInterfaces(nextChildElement(sections, position, "interfaces"));
  const XmlChildList binding(nextChildElement(sections, position, "binding"));
  // A binding with fewer than three children adds no senders, receivers or destinations. Flood
  // protection is still read.
  if (binding.size() >= 3) {
    std::size_t bindingPosition = 0;
    readSenders(nextChildElement(binding, bindingPosition, "senders"));
    readReceivers(nextChildElement(binding, bindingPosition, "receivers"));
    readDestinations(nextChildElement(binding, bindingPosition, "broadcast_destinations"));
  }
  readFloodProtection(nextChildElement(sections, position, "flood_protection"));
  interfacesById_.clear();
  sendersById_.clear();
  sendersByInterface_.clear();
}

void NetworkConfigReader::readInterfaces(const XmlNode& list) {
  forEachEntry(list, "interface", [&](const XmlNode& entry) {
    const auto id = readAttribute(entry, "id");
    const auto address = readAttribute(entry, "address");
    const auto name = readAttribute(entry, "name");
    const auto ipver = readAttribute(entry, "ipver");
    // An entry needs an id and at least one of address and name.
    if (!id || (!address && !name)) return;
    // Any ipver other than "6", including an absent one, means IPv4.
    const int family = ipver == "6" ? AF_INET6 : AF_INET;
    std::optional<NetInterface> interface;
    // A name takes precedence; the address then only selects among that interface's addresses.
    if (name && !name->empty()) {
      interface = interfaceFromAdapterName(*name, address, family, query_);
    } else if (address && !address->empty()) {
      interface = interfaceFromAddress(*address, family, query_);
    }
    // A repeated id replaces the mapping, while the earlier interface stays in the network's list.
    if (interface) interfacesById_[*id] = &network_.addInterface(*interface);
  });
}

void NetworkConfigReader::readSenders(const XmlNode& list) {
  forEachEntry(list, "sender", [&](const XmlNode& entry) {
    const auto interfaceId = readAttribute(entry, "interface");
    const auto id = readAttribute(entry, "id");
    // An empty bindport or ttl counts as absent. Without bindport the sender binds to port 0.
    const auto bindport = nonEmpty(readAttribute(entry, "bindport"));
    const auto ttl = nonEmpty(readAttribute(entry, "ttl"));
    if (!interfaceId || !id) return;
    const auto found = interfacesById_.find(*interfaceId);
    if (found == interfacesById_.end()) return;
    const NetInterface& interface = *found->second;
    auto sender = std::make_unique<Sender>();
    const std::optional<int> timeToLive = ttl ? std::optional<int>(readNumber(*ttl)) : std::nullopt;
    if (sockets_.openSender(*sender, interface, bindport ? readPort(*bindport) : 0, timeToLive) != 0) {
      printLine("Unable to bind sender to %ls.", textOf(interface.address));
    }
    // Listed all the same: sending through it reports the failure.
    Sender& listed = network_.addSender(std::move(sender));
    sendersById_[*id] = &listed;
    // For each interface id, the last sender read is the one kept. Receivers without a sender
    // attribute link to it.
    sendersByInterface_[*interfaceId] = &listed;
  });
}

void NetworkConfigReader::readReceivers(const XmlNode& list) {
  forEachEntry(list, "receiver", [&](const XmlNode& entry) {
    const auto interfaceId = readAttribute(entry, "interface");
    const auto bindport = readAttribute(entry, "bindport");
    const auto groups = readAttribute(entry, "mcastgroups");
    const auto senderId = readAttribute(entry, "sender");
    if (!interfaceId || !bindport) return;
    // With a sender attribute the sender is looked up by sender id; without one, by the receiver's
    // interface id.
    const auto& senders = senderId ? sendersById_ : sendersByInterface_;
    const auto linked = senders.find(senderId ? *senderId : *interfaceId);
    if (linked == senders.end()) {
      printLine("Receiver configuration <receiver interface='%ls' bindport='%ls' mcastgroups='%ls' sender='%ls' /> "
                "is not valid",
                shown(interfaceId), shown(bindport), shown(groups), shown(senderId));
      return;
    }
    const auto found = interfacesById_.find(*interfaceId);
    if (found == interfacesById_.end()) return;
    const NetInterface& interface = *found->second;
    const std::uint16_t port = readPort(*bindport);
    auto receiver = std::make_unique<Receiver>();
    receiver->linkedSender = linked->second;
    // A receiver that fails to bind is not added, unlike a sender.
    if (sockets_.openReceiver(*receiver, interface, port, groups) != 0) {
      printLine("Unable to bind receiver to %ls.", textOf(interface.address, port));
      return;
    }
    network_.addReceiver(std::move(receiver));
  });
}

void NetworkConfigReader::readDestinations(const XmlNode& list) {
  forEachEntry(list, "destination", [&](const XmlNode& entry) {
    const auto address = readAttribute(entry, "address");
    const auto port = readAttribute(entry, "port");
    const auto senderId = readAttribute(entry, "sender");
    if (!address || !port || !senderId) return;
    const auto sender = sendersById_.find(*senderId);
    if (sender == sendersById_.end()) {
      printLine("Destination configuration <destination address='%ls' port='%ls' sender='%ls' /> is not valid",
                *address, *port, *senderId);
      return;
    }
    // The address part is filled in by resolveDestination, after the port has been truncated by
    // readPort.
    Destination destination{sender->second, {}};
    if (resolveDestination(destination, *address, readPort(*port)) != 0) {
      printLine("Unable to bind destination address %ls to a sender.", *address);
      return;
    }
    network_.addDestination(destination);
  });
}

void NetworkConfigReader::readFloodProtection(const XmlNode& element) {
  if (!element) return;
  // Each limit changes only when its attribute is present; absent attributes leave the current
  // value.
  if (const auto maxRate = readAttribute(element, "max_rate")) network_.floodProtection().maxRate = readNumber(*maxRate);
  if (const auto ignoreTime = readAttribute(element, "ignore_time")) {
    network_.floodProtection().ignoreTime = readNumber(*ignoreTime);
  }
}

bool NetworkConfigReader::applyNetworkDefaults() {
  const std::optional<NetInterface> chosen = chooseDefaultInterface(query_);
  // Without a usable local address nothing is added and the caller learns it from false.
  if (!chosen) return false;
  const NetInterface& interface = network_.addInterface(*chosen);

  auto sender = std::make_unique<Sender>();
  if (sockets_.openSender(*sender, interface, 0, std::nullopt) != 0) {
    printLine("Unable to bind sender to %ls.", textOf(interface.address));
  }
  // The multicast group follows the chosen address's family.
  const std::string_view group = interface.address.isIpv6() ? kDefaultIpv6Group : kDefaultIpv4Group;

  auto receiver = std::make_unique<Receiver>();
  // The raw pointer stays valid after the move below, because addSender takes ownership of the
  // same object.
  receiver->linkedSender = sender.get();
  if (sockets_.openReceiver(*receiver, interface, kDefaultPort, group) != 0) {
    printLine("Unable to bind receiver to %ls.", textOf(interface.address, kDefaultPort));
  }

  Destination destination{sender.get(), {}};
  if (resolveDestination(destination, group, kDefaultPort) != 0) {
    printLine("Unable to bind destination address %ls to a sender.", group);
  }
  printLine("Default network interface %ls is used, multicast address is %ls", textOf(interface.address, kDefaultPort),
            group);
  // The sender is added before the receiver, whose linkedSender already points at it.
  network_.addSender(std::move(sender));
  network_.addReceiver(std::move(receiver));
  network_.addDestination(destination);
  return true;
}

}  // namespace corvatel
