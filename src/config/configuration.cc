/*
 * Finds and reads the configuration document. loadConfiguration goes through the candidates, which
 * are the /c path's expansion and then the path as typed, or corvatel.xml in the current
 * directory, and stops at the first document that has a network section. readConfiguration applies
 * the settings outside the network from every document it loads, even one without a network
 * section, so a later candidate can override an earlier one's values. When no candidate configures
 * the network, the NetworkSection defaults are applied once.
 */
#include "config/configuration.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <limits>

#include "base/lenient_number.h"
#include "base/utf8.h"
#include "console/output.h"
#include "platform/environment.h"

namespace corvatel {
namespace {

// Room the expansion of %NAME% references in a document path gets, as for the
// file check of the options.
constexpr std::size_t kMaxExpandedPath = 260;

int readInt(std::string_view text) {
  // Out-of-range values are clamped rather than wrapped: "9999999999" becomes INT_MAX.
  return static_cast<int>(std::clamp<long long>(readLenientNumber(text), INT_MIN, INT_MAX));
}

// A negative capacity means no practical limit.
std::size_t readCapacity(std::string_view text) {
  const long long value = readLenientNumber(text);
  // "-1" gives the largest size_t; a zero or positive value is kept as it is.
  return value < 0 ? std::numeric_limits<std::size_t>::max() : static_cast<std::size_t>(value);
}

void applyUsersList(const XmlDocument& document, ConfigurationSettings& settings) {
  const XmlNode usersList = document.selectNode("/n:corvatel/n:users_list");
  // A missing element or attribute keeps the earlier value, 5 by default.
  if (const auto dropAfter = readAttribute(usersList, "drop_after")) settings.dropAfter = readInt(*dropAfter);
}

void applyCommandLine(const XmlDocument& document, ConfigurationSettings& settings) {
  const XmlNode commandLine = document.selectNode("/n:corvatel/n:command_line");
  if (const auto remember = readAttribute(commandLine, "remember")) settings.historyCapacity = readCapacity(*remember);
  // Any echo value other than "on" leaves the setting unchanged, so a document can never turn echo
  // off.
  if (const auto echo = readAttribute(commandLine, "echo"); echo && equalNoCase(*echo, "on")) {
    settings.echoEnabled = true;
  }
}

// Switches are numbers: 0 is off, any other number on.
bool readSwitch(std::string_view text) { return readLenientNumber(text) != 0; }

void applyLogging(const XmlDocument& document, ChatLogSettings& logging) {
  const XmlNode element = document.selectNode("/n:corvatel/n:logging");
  if (const auto enabled = readAttribute(element, "enabled")) logging.enabled = readSwitch(*enabled);
  if (const auto secure = readAttribute(element, "secure")) logging.secure = readSwitch(*secure);
  if (const auto directory = readAttribute(element, "directory")) {
    std::string expanded;
    // When the expansion fails, the directory is kept as written.
    logging.directory = expandEnvironmentReferences(*directory, expanded) ? expanded : *directory;
  }
}

void applyNotifications(const XmlDocument& document, NotificationSettings& notifications) {
  const XmlNode element = document.selectNode("/n:corvatel/n:notifications");
  if (const auto bell = readAttribute(element, "bell")) notifications.bell = readSwitch(*bell);
  if (const auto title = readAttribute(element, "title")) notifications.title = readSwitch(*title);
  if (const auto highlight = readAttribute(element, "highlight")) notifications.highlight = readSwitch(*highlight);
}

// Checks read permission for the real user ID; the file is not opened here.
bool isReadable(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

bool readFromOption(const std::string& configPath, NetworkSection& network, ConfigurationSettings& settings) {
  std::string expanded;
  // A failed expansion ends the option's search without trying the path as typed, and the defaults
  // then apply.
  if (!expandEnvironmentReferences(configPath, expanded, kMaxExpandedPath)) return false;
  if (readConfiguration(expanded, network, settings)) return true;
  // The path as typed is a second candidate only when it names something else;
  // reading the same file again would just repeat its messages.
  return expanded != configPath && readConfiguration(configPath, network, settings);
}

bool readFromCurrentDirectory(NetworkSection& network, ConfigurationSettings& settings) {
  const std::string name(kConfigurationFileName);
  // The plain name relative to the current directory is tried before its expansion, and each is
  // read only when it is readable.
  if (isReadable(name)) return readConfiguration(name, network, settings);
  std::string expanded;
  if (expandEnvironmentReferences(name, expanded, kMaxExpandedPath) && isReadable(expanded)) {
    return readConfiguration(expanded, network, settings);
  }
  return false;
}

}  // namespace

bool readConfiguration(const std::string& path, NetworkSection& network, ConfigurationSettings& settings) {
  const std::optional<XmlDocument> document = loadXmlDocument(path);
  // A document that cannot be loaded changes no settings.
  if (!document) return false;
  const XmlNode networkElement = document->selectNode("/n:corvatel/n:network");
  if (networkElement) network.readNetworkSection(networkElement, path);
  // These apply whatever the network section gave, so they are in force even
  // when the next candidate or the defaults build the network.
  applyUsersList(*document, settings);
  applyCommandLine(*document, settings);
  applyLogging(*document, settings.logging);
  applyNotifications(*document, settings.notifications);
  // The network element's presence alone decides the result, however little it held.
  return static_cast<bool>(networkElement);
}

bool loadConfiguration(const std::string& configPath, NetworkSection& network, ConfigurationSettings& settings) {
  const bool configured = configPath.empty() ? readFromCurrentDirectory(network, settings)
                                             : readFromOption(configPath, network, settings);
  if (configured) return true;
  // Reached only when no candidate gave a network section.
  if (!network.applyNetworkDefaults()) {
    printLine("Unable to find an appropriate network interface for communication over the TCP/IP network");
    return false;
  }
  return true;
}

}  // namespace corvatel
