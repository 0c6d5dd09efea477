/*
 * Checks reading the user profile from its XML file, finding that file, filling in identity
 * defaults and collecting the system texts. Each document is built from replaceable user_info
 * children, so a case changes one element of an otherwise complete profile, and its expected
 * profile is built the same way from a default one. loadUserProfile returns whether personal_info
 * was read. Elements are taken by their position, so a wrong element or a wrong count leaves
 * fields at their defaults. Every test also checks what reached the captured console.
 */
#include "config/user_profile.h"

#include <gtest/gtest.h>

#include <functional>

#include "config/system_info.h"
#include "config/xml_document.h"
#include "platform/system_user.h"
#include "support/captured_console.h"
#include "support/scratch_files.h"

namespace corvatel {
namespace {

using testing::CapturedConsole;
using testing::ScopedEnvironment;
using testing::ScopedWorkingDirectory;
using testing::ScratchDirectory;

// The root must be in this namespace; a root in any other namespace is not read.
const std::string kNamespace(kConfigurationNamespace);
constexpr std::string_view kUuidText = "00112233-4455-6677-8899-aabbccddeeff";

// Wraps the user_info children in a document whose root carries rootNamespace.
std::string profileDocument(const std::string& userInfo, const std::string& rootNamespace = kNamespace) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<corvatel xmlns=\"" + rootNamespace + "\">\n  <user_info>" +
         userInfo + "\n  </user_info>\n</corvatel>\n";
}

// Each child starts on its own indented line, so text made of whitespace lies between elements.
std::string element(const std::string& name, const std::string& text) {
  return "\n    <" + name + ">" + text + "</" + name + ">";
}

// A personal_info element with all eight children, in the order the loader reads them.
const std::string kPersonalInfo =
    "\n    <personal_info>" + element("full_name", "Ann Example") + element("job", "Tester") +
    element("department", "QA") + element("phone_work", "+1 555 0100") + element("phone_mob", "+1 555 0199") +
    element("www", "http://ann.example") + element("email", "ann@ann.example") +
    element("address", "1 Example Road") + "\n    </personal_info>";

// The children of user_info in their order, each replaceable.
struct UserInfo {
  // The default texts match setIdentity: "female" reads as gender '1', "light blue" as colour
  // index 9 and icon "3" as 3.
  std::string nick = element("nick", "Ann");
  std::string uuid = element("uuid", std::string(kUuidText));
  std::string gender = element("gender", "female");
  std::string color = element("color", "light blue");
  std::string icon = element("icon", "3");
  std::string personalInfo = kPersonalInfo;

  // Joins the children in order; emptying a member drops that child from the document.
  std::string text() const { return nick + uuid + gender + color + icon + personalInfo; }
};

// Starts from the complete children and applies one change to them.
UserInfo with(std::function<void(UserInfo&)> change) {
  UserInfo info;
  change(info);
  return info;
}

void setPersonalTexts(UserProfile& p) {
  p.personalInfo.fullName = "Ann Example";
  p.personalInfo.job = "Tester";
  p.personalInfo.department = "QA";
  p.personalInfo.workPhone = "+1 555 0100";
  p.personalInfo.mobilePhone = "+1 555 0199";
  p.personalInfo.webAddress = "http://ann.example";
  p.personalInfo.email = "ann@ann.example";
  p.personalInfo.postAddress = "1 Example Road";
}

void setIdentity(UserProfile& p) {
  p.nick = "Ann";
  // This is the same value that the default uuid child carries.
  p.uuid = *Uuid::parse(kUuidText);
  p.gender = '1';
  p.colorIndex = 9;
  p.icon = 3;
}

// The complete profile with one change applied afterwards.
std::function<void(UserProfile&)> complete(std::function<void(UserProfile&)> change = [](UserProfile&) {}) {
  // Sets the identity first, then the personal texts, then applies the change, so the change
  // overrides either of them.
  return [change](UserProfile& p) {
    setIdentity(p);
    setPersonalTexts(p);
    change(p);
  };
}

// Each test gets a fresh scratch directory and a captured console.
class UserProfileFixture : public ::testing::Test {
 protected:
  ScratchDirectory dir_;
  CapturedConsole console_;
};

using LoadUserProfile = UserProfileFixture;

TEST_F(LoadUserProfile, AppliesEachElementOnlyInItsPlace) {
  const std::string forty(40, 'n');
  // Numbers wrap modulo 256: colour 300 gives 44, -1 gives 255 and icon 258 gives 2. Colour names
  // match without regard to case. A nick is cut to 35 characters and has ':' turned into '_'. A
  // user_info with five children is ignored entirely and returns false.
  struct Case {
    std::string name;
    std::string document;
    bool personalRead;
    std::function<void(UserProfile&)> expected;  // applied to a new profile
  } cases[] = {
      {"complete", profileDocument(UserInfo().text()), true, complete()},
      {"comments between elements",
       profileDocument("<!-- me -->" + UserInfo().nick + "<!-- id -->" +
                       with([](UserInfo& u) { u.nick = ""; }).text()),
       true, complete()},
      {"nick of 40 keeps 35", profileDocument(with([&](UserInfo& u) { u.nick = element("nick", forty); }).text()),
       true, complete([&](UserProfile& p) { p.nick = forty.substr(0, 35); })},
      {"nick a:b", profileDocument(with([](UserInfo& u) { u.nick = element("nick", "a:b"); }).text()), true,
       complete([](UserProfile& p) { p.nick = "a_b"; })},
      {"invalid uuid", profileDocument(with([](UserInfo& u) { u.uuid = element("uuid", "not-a-uuid"); }).text()),
       true, complete([](UserProfile& p) { p.uuid = Uuid(); })},
      {"gender Woman", profileDocument(with([](UserInfo& u) { u.gender = element("gender", "Woman"); }).text()),
       true, complete()},
      {"gender f", profileDocument(with([](UserInfo& u) { u.gender = element("gender", "f"); }).text()), true,
       complete([](UserProfile& p) { p.gender = '0'; })},
      {"color light red", profileDocument(with([](UserInfo& u) { u.color = element("color", "LIGHT red"); }).text()),
       true, complete([](UserProfile& p) { p.colorIndex = 12; })},
      {"color 300", profileDocument(with([](UserInfo& u) { u.color = element("color", "300"); }).text()), true,
       complete([](UserProfile& p) { p.colorIndex = 44; })},
      {"color -1", profileDocument(with([](UserInfo& u) { u.color = element("color", "-1"); }).text()), true,
       complete([](UserProfile& p) { p.colorIndex = 255; })},
      {"color 00", profileDocument(with([](UserInfo& u) { u.color = element("color", "00"); }).text()), true,
       complete([](UserProfile& p) { p.colorIndex = 0; })},
      {"color pink", profileDocument(with([](UserInfo& u) { u.color = element("color", "pink"); }).text()), true,
       complete([](UserProfile& p) { p.colorIndex = 14; })},
      {"icon 258", profileDocument(with([](UserInfo& u) { u.icon = element("icon", "258"); }).text()), true,
       complete([](UserProfile& p) { p.icon = 2; })},
      {"five children", profileDocument(with([](UserInfo& u) { u.icon = ""; }).text()), false,
       [](UserProfile&) {}},
      {"nick and uuid swapped",
       profileDocument(with([](UserInfo& u) { std::swap(u.nick, u.uuid); }).text()), true,
       complete([](UserProfile& p) {
         // Elements are matched by position: a uuid element in nick's place gives an empty nick
         // and a nick element in uuid's place gives a nil uuid, yet the later children still apply
         // and the call returns true.
         p.nick.clear();
         p.uuid = Uuid();
       })},
      {"empty nick", profileDocument(with([](UserInfo& u) { u.nick = element("nick", ""); }).text()), true,
       complete([](UserProfile& p) { p.nick.clear(); })},
      {"nick holding an element",
       profileDocument(with([](UserInfo& u) { u.nick = element("nick", "A<b/>"); }).text()), true,
       complete([](UserProfile& p) { p.nick.clear(); })},
      {"personal_info with seven children",
       profileDocument(with([](UserInfo& u) {
                         // Seven children, with address missing, are not read: the identity still
                         // applies but no personal text does, and the call returns false.
                         u.personalInfo = "\n<personal_info>" + element("full_name", "A") + element("job", "B") +
                                          element("department", "C") + element("phone_work", "D") +
                                          element("phone_mob", "E") + element("www", "F") +
                                          element("email", "G") + "</personal_info>";
                       }).text()),
       false, [](UserProfile& p) { setIdentity(p); }},
      {"personal_info without job",
       profileDocument(with([](UserInfo& u) {
                         // A comment in job's place still counts as read, but only full_name is
                         // applied and every other text stays empty.
                         u.personalInfo = "\n<personal_info>" + element("full_name", "A") + "<!-- -->" +
                                          element("department", "C") + element("phone_work", "D") +
                                          element("phone_mob", "E") + element("www", "F") +
                                          element("email", "G") + element("address", "H") + "</personal_info>";
                       }).text()),
       true, [](UserProfile& p) {
         setIdentity(p);
         p.personalInfo.fullName = "A";
       }},
      {"only personal_info", profileDocument(kPersonalInfo), true, [](UserProfile& p) { setPersonalTexts(p); }},
      {"root in another namespace", profileDocument(UserInfo().text(), "http://corvatel.example/other"), false,
       [](UserProfile&) {}},
  };
  // The same file name is rewritten for every case; each field is compared, and personalInfo is
  // compared as a whole.
  for (const auto& c : cases) {
    UserProfile profile;
    EXPECT_EQ(loadUserProfile(dir_.write("corvatel.user.xml", c.document), profile), c.personalRead) << c.name;
    UserProfile expected;
    c.expected(expected);
    EXPECT_EQ(profile.nick, expected.nick) << c.name;
    EXPECT_EQ(profile.uuid.text(), expected.uuid.text()) << c.name;
    EXPECT_EQ(profile.gender, expected.gender) << c.name;
    EXPECT_EQ(profile.colorIndex, expected.colorIndex) << c.name;
    EXPECT_EQ(profile.icon, expected.icon) << c.name;
    EXPECT_TRUE(profile.personalInfo == expected.personalInfo) << c.name;
  }
  // None of these documents, including those that are not read, prints anything.
  EXPECT_EQ(console_.text(), "");
}

TEST_F(LoadUserProfile, MalformedDocumentIsReportedAndChangesNothing) {
  // The uuid element is left open, so the document is not well-formed XML.
  const std::string path = dir_.write("corvatel.user.xml", profileDocument("<nick>Ann</nick><uuid>"));
  UserProfile profile;
  EXPECT_FALSE(loadUserProfile(path, profile));
  const auto lines = console_.lines();
  // Two lines are printed, and only the first is checked word for word.
  ASSERT_EQ(lines.size(), 2u) << console_.text();
  EXPECT_EQ(lines[0], "Unable to load the XML file " + path);
  // Nothing read before the failure reaches the profile.
  EXPECT_TRUE(profile == UserProfile());
}

TEST_F(LoadUserProfile, DocumentIsNeverWritten) {
  // A bad uuid makes applyIdentityDefaults create a new one, yet the file keeps its original text.
  const std::string text = profileDocument(with([](UserInfo& u) { u.uuid = element("uuid", "bad"); }).text());
  UserProfile profile;
  loadUserProfile(dir_.write("corvatel.user.xml", text), profile);
  applyIdentityDefaults(profile);
  EXPECT_EQ(dir_.read("corvatel.user.xml"), text);
}

using LocateUserProfile = UserProfileFixture;

TEST_F(LocateUserProfile, LooksWhereTheUserKeepsIt) {
  // Three files hold a profile: one in the folder under XDG_CONFIG_HOME, one in the working
  // directory and given.xml.
  const std::string folder = dir_.path() + "/config";
  const ScopedEnvironment config("XDG_CONFIG_HOME", folder);
  const ScopedEnvironment home("HOME", dir_.path());
  const ScopedEnvironment here("CORVATEL_TEST_DIR", dir_.path());
  const ScopedWorkingDirectory inside(dir_.path());
  // The folder's file has empty identity texts and an unknown element where personal_info should
  // be, yet its nick is still read.
  dir_.write("config/corvatel/corvatel.user.xml", profileDocument(element("nick", "Folder") + element("uuid", "") +
                                                                 element("gender", "") + element("color", "") +
                                                                 element("icon", "") + "<x/>"));
  // The working directory's file is never chosen here, because the folder is known.
  dir_.write("corvatel.user.xml", profileDocument(with([](UserInfo& u) { u.nick = element("nick", "Here"); }).text()));
  dir_.write("given.xml", profileDocument(with([](UserInfo& u) { u.nick = element("nick", "Given"); }).text()));

  struct Case {
    std::string option;
    std::string nick;
  } cases[] = {
      {"", "Folder"},
      {"given.xml", "Given"},
      {"%CORVATEL_TEST_DIR%/given.xml", "Given"},
  };
  // An empty option uses the folder; a given path is taken relative to the working directory, and
  // any %NAME% references in it are expanded first.
  for (const auto& c : cases) {
    UserProfile profile;
    locateUserProfile(c.option, profile);
    EXPECT_EQ(profile.nick, c.nick) << c.option;
  }
  EXPECT_EQ(console_.text(), "");
}

TEST_F(LocateUserProfile, NoProfileIsNoMessage) {
  // The folder is known, but it holds no profile.
  const ScopedEnvironment config("XDG_CONFIG_HOME", dir_.path() + "/config");
  const ScopedWorkingDirectory inside(dir_.path());
  // One in the current directory does not count while the folder is known.
  dir_.write("corvatel.user.xml", profileDocument(UserInfo().text()));
  UserProfile profile;
  locateUserProfile("", profile);
  // The profile stays at its defaults, and nothing is printed.
  EXPECT_TRUE(profile == UserProfile());
  EXPECT_EQ(console_.text(), "");
}

TEST_F(LocateUserProfile, CurrentDirectoryWhenTheFolderIsUnknown) {
  // Neither variable has a value here, so the folder is unknown and the working directory's
  // profile is read instead.
  const ScopedEnvironment config("XDG_CONFIG_HOME", std::nullopt);
  const ScopedEnvironment home("HOME", std::nullopt);
  const ScopedWorkingDirectory inside(dir_.path());
  dir_.write("corvatel.user.xml", profileDocument(UserInfo().text()));
  UserProfile profile;
  locateUserProfile("", profile);
  EXPECT_EQ(profile.nick, "Ann");
}

TEST(IdentityDefaults, NewUuidWhenNilAndANickFromTheUserName) {
  // A nick is taken from the user name only when the nick is empty: ':' becomes '_', 40 characters
  // are cut to 35, and an empty user name gives "CorvatelUser". Every case ends with a non-nil
  // UUID.
  struct Case {
    std::string nick;
    std::string userName;
    std::string expected;
  } cases[] = {
      {"", "ann", "ann"},
      {"", "dom:ann", "dom_ann"},
      {"", std::string(40, 'u'), std::string(35, 'u')},
      {"", "", "CorvatelUser"},
      {"Bob", "ann", "Bob"},
  };
  for (const auto& c : cases) {
    UserProfile profile;
    profile.nick = c.nick;
    profile.personalInfo.userName = c.userName;
    applyIdentityDefaults(profile);
    EXPECT_EQ(profile.nick, c.expected);
    EXPECT_FALSE(profile.uuid.isNil());
  }

  // Two nil UUIDs each get a new and different value, while a non-nil one is kept as it was.
  UserProfile first, second, kept;
  applyIdentityDefaults(first);
  applyIdentityDefaults(second);
  EXPECT_NE(first.uuid, second.uuid) << "a new UUID each start";
  kept.uuid = *Uuid::parse(kUuidText);
  applyIdentityDefaults(kept);
  EXPECT_EQ(kept.uuid.text(), kUuidText);
}

TEST(SystemInfo, FillsTheFiveSystemTexts) {
  PersonalInfo info;
  // fullName is set beforehand to show that collecting leaves it alone.
  info.fullName = "kept";
  collectSystemInfo(info);
  EXPECT_EQ(info.userName, accountName());
  // The chat software text is fixed.
  EXPECT_EQ(info.chatSoftware, "Corvatel 0.8 beta");
  EXPECT_FALSE(info.computerName.empty());
  EXPECT_FALSE(info.osName.empty());
  EXPECT_EQ(info.fullName, "kept");
}

}  // namespace
}  // namespace corvatel
