// The sample documents in examples/ are read as their comments promise.
#include <gtest/gtest.h>

#include <filesystem>

#include "config/configuration.h"
#include "config/user_profile.h"
#include "support/captured_console.h"

namespace corvatel {
namespace {

// Climbs from this file's path past unit/ and tests/ to the directory above them, then goes into
// examples/.
std::string example(const std::string& name) {
  return (std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "examples" / name).string();
}

// Counts the calls to readNetworkSection, so a test can tell whether the configuration held a
// network section; applyNetworkDefaults just reports success.
class CountingNetwork : public NetworkSection {
 public:
  void readNetworkSection(const XmlNode&, const std::string&) override { ++sections; }
  bool applyNetworkDefaults() override { return true; }
  int sections = 0;
};

TEST(Examples, ConfigurationGivesTheDefaultsAndLeavesTheNetworkToThem) {
  testing::CapturedConsole console;
  CountingNetwork network;
  // These starting values differ from what the sample gives, so the checks below show what loading
  // changed: dropAfter 0 must become 5, historyCapacity 7 must become 100, and echoEnabled true
  // must stay true.
  ConfigurationSettings settings{0, true, 7};
  EXPECT_TRUE(loadConfiguration(example("corvatel.xml"), network, settings));
  // An empty console means the sample loaded without a single warning.
  EXPECT_EQ(console.text(), "");
  EXPECT_EQ(network.sections, 0) << "the network section is only an example in a comment";
  EXPECT_EQ(settings.dropAfter, 5);
  EXPECT_TRUE(settings.echoEnabled) << "echo=\"off\" leaves echo as it is";
  EXPECT_EQ(settings.historyCapacity, 100u);
  EXPECT_EQ(settings.logging, ChatLogSettings{}) << "the sample spells out the default logging";
  EXPECT_EQ(settings.notifications, NotificationSettings{}) << "the sample spells out the default notifications";
}

TEST(Examples, ProfileFillsEveryValue) {
  testing::CapturedConsole console;
  UserProfile profile;
  EXPECT_TRUE(loadUserProfile(example("corvatel.user.xml"), profile));
  EXPECT_EQ(console.text(), "");
  EXPECT_EQ(profile.nick, "Ann");
  EXPECT_EQ(profile.uuid.text(), "0f8e2d5c-3b1a-4c6e-9d7f-2a4b6c8d0e1f");
  EXPECT_EQ(profile.gender, '1');
  EXPECT_EQ(profile.colorIndex, 9);
  EXPECT_EQ(profile.icon, 0);
  EXPECT_EQ(profile.personalInfo.fullName, "Ann Example");
  EXPECT_EQ(profile.personalInfo.postAddress, "1 Example Road, Exampleton");
}

}  // namespace
}  // namespace corvatel
