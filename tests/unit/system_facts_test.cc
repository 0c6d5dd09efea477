/*
 * Checks the helpers that build the reported system facts. They read PRETTY_NAME out of os-release
 * text with quotes and escapes, falling back to "Linux", and join the distribution name with the
 * kernel name and release, leaving out empty parts. They also take the domain from a host name.
 */
#include "platform/system_facts.h"

#include <gtest/gtest.h>

namespace corvatel {
namespace {

TEST(SystemFacts, PrettyNameOfOsRelease) {
  struct Case {
    std::string content;
    std::string pretty;
  } cases[] = {
      {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"PRETTY_NAME='Single quoted \\n'\n", "Single quoted \\n"},
      {"PRETTY_NAME=\"Say \\\"hi\\\" \\$HOME\"", "Say \"hi\" $HOME"},
      {"PRETTY_NAME=Plain\r\n", "Plain"},
      {"# PRETTY_NAME=\"commented\"\nNAME=x\n", "Linux"},
      {"", "Linux"},
  };
  // Single quotes keep backslashes as they are, double quotes unescape \" and \$, and a trailing
  // CR is dropped. A commented-out line is never read.
  for (const auto& c : cases) EXPECT_EQ(prettyNameFromOsRelease(c.content), c.pretty) << c.content;
}

TEST(SystemFacts, OperatingSystemNameLeavesOutWhatIsMissing) {
  // With a distribution name, the kernel name is dropped and ", kernel" is put before the release;
  // without one, the kernel name and release are joined by a space.
  EXPECT_EQ(composeOperatingSystemName("Debian GNU/Linux 12 (bookworm)", "Linux", "6.1.0-18-amd64"),
            "Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64");
  EXPECT_EQ(composeOperatingSystemName("", "Linux", "6.1.0"), "Linux 6.1.0");
  EXPECT_EQ(composeOperatingSystemName("Debian", "Linux", ""), "Debian");
  EXPECT_EQ(composeOperatingSystemName("", "", ""), "");
}

TEST(SystemFacts, DomainIsWhatFollowsTheFirstDot) {
  EXPECT_EQ(domainOfHostName("host.lan.example"), "lan.example");
  EXPECT_EQ(domainOfHostName("host"), "");
  EXPECT_EQ(domainOfHostName("host."), "");
}

}  // namespace
}  // namespace corvatel
