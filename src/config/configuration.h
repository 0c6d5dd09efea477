// The configuration document, corvatel.xml: where it is looked for, and the
// settings it holds outside the network (users_list drop_after, command_line
// remember and echo, the chat logs and the notifications). The network section and the built-in network defaults
// belong to the network layer, which plugs in through NetworkSection.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "config/xml_document.h"
#include "console/chat_log.h"
#include "console/notifications.h"

namespace corvatel {

inline constexpr std::string_view kConfigurationFileName = "corvatel.xml";

// The network layer's part of the configuration. loadConfiguration calls
// exactly one of the two operations: readNetworkSection for the first document
// that has a network element, else applyNetworkDefaults.
class NetworkSection {
 public:
  virtual ~NetworkSection() = default;
  // Builds the network from the `network` element, which exists, of the
  // document at `documentPath` (named as the load messages name it); whatever
  // it holds, the document counts as having configured the network.
  virtual void readNetworkSection(const XmlNode& network, const std::string& documentPath) = 0;
  // Builds the network from the built-in defaults; false when no suitable
  // interface exists.
  virtual bool applyNetworkDefaults() = 0;
};

// Reads nothing and builds nothing: stands in until the network layer exists.
class NoNetworkSection : public NetworkSection {
 public:
  void readNetworkSection(const XmlNode&, const std::string&) override {}
  bool applyNetworkDefaults() override { return true; }
};

// The settings the document changes. A value the document does not give keeps
// what it had.
struct ConfigurationSettings {
  int dropAfter = 5;                  // users_list drop_after; 0: silent users are never dropped
  bool echoEnabled = false;           // command_line echo="on" turns it on, nothing turns it off
  std::size_t historyCapacity = 100;  // command_line remember; 0 keeps no lines
  ChatLogSettings logging;            // logging enabled, directory, secure
  NotificationSettings notifications; // notifications bell, title, highlight

  friend bool operator==(const ConfigurationSettings&, const ConfigurationSettings&) = default;
};

// Reads one configuration document: the network section, then users_list,
// command_line, logging and notifications, which apply whatever the network section gave. Returns true
// when the document has a network section; false when it has none or cannot
// be loaded (after printing why).
bool readConfiguration(const std::string& path, NetworkSection& network, ConfigurationSettings& settings);

// Reads the configuration for a network start. With `configPath` (the /c value
// as typed): its %NAME% expansion, then the path as typed; without it:
// corvatel.xml in the current directory when there is one. When no candidate
// gives a network section the network defaults apply; when they find no
// interface, prints "Unable to find an appropriate network interface for
// communication over the TCP/IP network" and returns false. Never writes to
// the document.
bool loadConfiguration(const std::string& configPath, NetworkSection& network, ConfigurationSettings& settings);

}  // namespace corvatel
