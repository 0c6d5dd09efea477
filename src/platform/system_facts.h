// Facts about the machine that the program reports about itself. Each is an
// empty text when it cannot be obtained.
#pragma once

#include <string>
#include <string_view>

namespace corvatel {

// The host name.
std::string hostName();

// The host's DNS domain: what follows the first dot of its fully qualified
// name (the host name itself when it holds a dot, else its canonical name as
// the resolver gives it); empty when it has none.
std::string dnsDomainName();

// The operating system: the PRETTY_NAME of os-release and the kernel release,
// for example "Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64".
std::string operatingSystemName();

// The parts of the above that do not touch the system.

// The domain part of a fully qualified host name: what follows its first dot.
std::string domainOfHostName(std::string_view name);

// The PRETTY_NAME value of an os-release file's content, quotes and escapes
// removed; "Linux" when the content has none, as os-release prescribes.
std::string prettyNameFromOsRelease(std::string_view content);

// Joins the distribution's name, the kernel's name and its release as
// operatingSystemName shows them, leaving out what is empty.
std::string composeOperatingSystemName(std::string_view prettyName, std::string_view kernelName,
                                       std::string_view kernelRelease);

}  // namespace corvatel
