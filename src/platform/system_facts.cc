/*
 * Gathers the host name, its DNS domain and the operating system's name. The functions that ask
 * the system hand their raw text to the pure helpers, which can be tested on their own, and pass
 * system text through validUtf8. os-release is read whole from the first file that opens and
 * scanned line by line for PRETTY_NAME.
 */
#include "platform/system_facts.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <sstream>

#include "base/utf8.h"

namespace corvatel {
namespace {

// Where os-release lives; the second is the vendor's copy, read when the
// first is missing.
constexpr const char* kOsReleaseFiles[] = {"/etc/os-release", "/usr/lib/os-release"};

// Removes the shell quoting an os-release value may carry: double quotes with
// backslash escapes, single quotes without, or backslash escapes alone.
std::string unquoteValue(std::string_view value) {
  // Trailing blanks and a CR go first, so `"Debian"` followed by CR still counts as quoted.
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) {
    value.remove_suffix(1);
  }
  const char quote = value.empty() ? '\0' : value.front();
  // A lone quote character (size 1) is not a quoted value and is kept.
  if ((quote == '"' || quote == '\'') && value.size() >= 2 && value.back() == quote) {
    value = value.substr(1, value.size() - 2);
    // Single-quoted text is returned as it stands; double-quoted and unquoted text continue to
    // escape removal, so "a\"b" in double quotes becomes a"b.
    if (quote == '\'') return std::string(value);
  }
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept.
    if (value[i] == '\\' && i + 1 < value.size()) ++i;
    out += value[i];
  }
  return out;
}

std::string readOsReleasePrettyName() {
  for (const char* file : kOsReleaseFiles) {
    std::ifstream in(file);
    // The first file that opens is used even without PRETTY_NAME, which then yields "Linux"; the
    // second is read only when the first cannot be opened.
    if (!in) continue;
    std::ostringstream content;
    content << in.rdbuf();
    return prettyNameFromOsRelease(content.str());
  }
  // Neither file readable: an empty name, so composeOperatingSystemName shows the kernel's name
  // instead.
  return {};
}

}  // namespace

std::string hostName() {
  // The zero-filled buffer and the size one short keep a terminating NUL even if gethostname
  // truncates without writing one.
  char buffer[HOST_NAME_MAX + 1] = {};
  if (::gethostname(buffer, sizeof buffer - 1) != 0) return {};
  return validUtf8(buffer);
}

std::string domainOfHostName(std::string_view name) {
  const std::size_t dot = name.find('.');
  // "host.example.org" gives "example.org"; a name without a dot gives an empty text.
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
}

std::string dnsDomainName() {
  const std::string host = hostName();
  if (host.empty()) return {};
  // A host name with a dot already holds its domain; the resolver is not asked.
  if (host.find('.') != std::string::npos) return domainOfHostName(host);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return {};
  // Only the first result carries the canonical name; when it has none the domain is empty.
  std::string domain = found->ai_canonname ? validUtf8(domainOfHostName(found->ai_canonname)) : std::string();
  ::freeaddrinfo(found);
  return domain;
}

std::string prettyNameFromOsRelease(std::string_view content) {
  static constexpr std::string_view kKey = "PRETTY_NAME=";
  std::size_t start = 0;
  // `<=` lets a last line without a newline be read; start moves past the end after it and the
  // loop stops.
  while (start <= content.size()) {
    std::size_t end = content.find('\n', start);
    if (end == std::string_view::npos) end = content.size();
    std::string_view line = content.substr(start, end - start);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    // The first line starting with the key wins; leading blanks before it are allowed.
    if (line.starts_with(kKey)) return validUtf8(unquoteValue(line.substr(kKey.size())));
    start = end + 1;
  }
  return "Linux";
}

std::string composeOperatingSystemName(std::string_view prettyName, std::string_view kernelName,
                                       std::string_view kernelRelease) {
  // ("Debian 12", "Linux", "6.1") gives "Debian 12, kernel 6.1"; ("", "Linux", "6.1") gives "Linux
  // 6.1"; an empty release leaves the pretty name alone.
  if (kernelRelease.empty()) return std::string(prettyName);
  if (prettyName.empty()) {
    return kernelName.empty() ? std::string(kernelRelease) : std::string(kernelName) + " " + std::string(kernelRelease);
  }
  return std::string(prettyName) + ", kernel " + std::string(kernelRelease);
}

std::string operatingSystemName() {
  utsname system{};
  // When uname fails, the kernel name and release are empty and only the pretty name remains.
  const bool known = ::uname(&system) == 0;
  return composeOperatingSystemName(readOsReleasePrettyName(), known ? validUtf8(system.sysname) : std::string(),
                                    known ? validUtf8(system.release) : std::string());
}

}  // namespace corvatel
