/*
 * Runs loadConfiguration over XML documents written to a scratch folder. RecordingNetwork stands
 * in for the network layer and shows whether a network section was read or the defaults applied.
 * The cases check which attributes change ConfigurationSettings and how odd values are read. They
 * also check how failures show on the captured console, the order in which expanded and typed
 * paths are tried, and that the document file is left as written.
 */
#include "config/configuration.h"

#include <gtest/gtest.h>

#include <limits>

#include "support/captured_console.h"
#include "support/scratch_files.h"

namespace corvatel {
namespace {

using testing::CapturedConsole;
using testing::ScopedEnvironment;
using testing::ScopedWorkingDirectory;
using testing::ScratchDirectory;

const std::string kNamespace(kConfigurationNamespace);

// The root namespace is a parameter so a case can put the whole document outside the expected one.
std::string document(const std::string& content, const std::string& rootNamespace = kNamespace) {
  return "<?xml version=\"1.0\"?>\n<corvatel xmlns=\"" + rootNamespace + "\">\n" + content + "\n</corvatel>\n";
}

// Records what the configuration asks of the network layer.
class RecordingNetwork : public NetworkSection {
 public:
  // Keeps the element's local name and the document path, so a test sees which file supplied the
  // section.
  void readNetworkSection(const XmlNode& network, const std::string& path) override {
    sections.push_back(network.localName());
    paths.push_back(path);
  }
  // Counts calls and returns defaultsFound, so a test can make the defaults fail.
  bool applyNetworkDefaults() override {
    ++defaultsApplied;
    return defaultsFound;
  }

  std::vector<std::string> sections;
  std::vector<std::string> paths;  // the document each section came from
  int defaultsApplied = 0;
  bool defaultsFound = true;
};

class Configuration : public ::testing::Test {
 protected:
  ScratchDirectory dir_;
  CapturedConsole console_;
  RecordingNetwork network_;
};

TEST_F(Configuration, DocumentSettingsApplyAndAbsentOnesKeepTheirValues) {
  constexpr auto kUnlimited = std::numeric_limits<std::size_t>::max();
  // In order: dropAfter, echoEnabled, historyCapacity.
  const ConfigurationSettings defaults{5, false, 100};
  struct Case {
    std::string name;
    std::string document;
    ConfigurationSettings before;
    ConfigurationSettings after;
    bool network;
  } cases[] = {
      {"echo ON", document("<command_line echo=\"ON\"/>"), defaults, {5, true, 100}, false},
      {"echo off leaves echo on", document("<command_line echo=\"off\"/>"), {5, true, 100}, {5, true, 100}, false},
      {"echo yes changes nothing", document("<command_line echo=\"yes\"/>"), defaults, defaults, false},
      {"remember 2", document("<command_line remember=\"2\"/>"), defaults, {5, false, 2}, false},
      {"remember 0", document("<command_line remember=\"0\"/>"), defaults, {5, false, 0}, false},
      {"remember -1", document("<command_line remember=\"-1\"/>"), defaults, {5, false, kUnlimited}, false},
      {"remember 12x", document("<command_line remember=\" 12x\"/>"), defaults, {5, false, 12}, false},
      {"drop_after x", document("<users_list drop_after=\"x\"/>"), defaults, {0, false, 100}, false},
      {"drop_after 7", document("<users_list drop_after=\"+7\"/>"), defaults, {7, false, 100}, false},
      {"drop_after huge", document("<users_list drop_after=\"99999999999\"/>"), defaults,
       {std::numeric_limits<int>::max(), false, 100}, false},
      {"empty attribute reads 0", document("<users_list drop_after=\"\"/>"), defaults, {0, false, 100}, false},
      {"absent drop_after keeps 0", document("<users_list/><command_line/>"), {0, false, 100}, {0, false, 100},
       false},
      {"all three, network first", document("<network/><users_list drop_after=\"9\"/>"
                                             "<command_line remember=\"50\" echo=\"on\"/>"),
       defaults, {9, true, 50}, true},
      {"sections in any order", document("<command_line echo=\"On\"/><users_list drop_after=\"1\"/>"), defaults,
       {1, true, 100}, false},
      {"root in another namespace", document("<network/><users_list drop_after=\"9\"/><command_line echo=\"on\"/>",
                                             "http://corvatel.example/other"),
       defaults, defaults, false},
      {"sections in another namespace", document("<users_list xmlns=\"urn:x\" drop_after=\"9\"/>"), defaults,
       defaults, false},
  };
  // Echo turns on only for "on" in any case and never turns off. remember reads leading digits
  // after spaces, and -1 means unlimited. An unreadable or empty drop_after reads 0, and one too
  // large is clamped to the int maximum. An absent attribute keeps its value, and elements in
  // another namespace are ignored.
  for (const auto& c : cases) {
    // A fresh recorder per case, so its sections and count cover only this load.
    RecordingNetwork network;
    ConfigurationSettings settings = c.before;
    const std::string path = dir_.write("corvatel.xml", c.document);
    EXPECT_TRUE(loadConfiguration(path, network, settings)) << c.name;
    EXPECT_EQ(settings, c.after) << c.name;
    EXPECT_EQ(network.sections, c.network ? std::vector<std::string>{"network"} : std::vector<std::string>{})
        << c.name;
    // The defaults are applied exactly when no network section was read.
    EXPECT_EQ(network.defaultsApplied, c.network ? 0 : 1) << c.name;
  }
  EXPECT_EQ(console_.text(), "");
}

TEST_F(Configuration, LoggingAndNotificationSettings) {
  // %NAME% in the directory attribute is replaced from the environment.
  const ScopedEnvironment folder("CORVATEL_TEST_DIR", "/srv/chat");
  struct Case {
    std::string document;
    ChatLogSettings logging;
    NotificationSettings notifications;
  } cases[] = {
      {document(""), {}, {}},
      {document("<logging enabled=\"0\"/>"), {.enabled = false}, {}},
      {document("<logging directory=\"%CORVATEL_TEST_DIR%/logs\" secure=\"1\"/>"),
       {.directory = "/srv/chat/logs", .secure = true}, {}},
      {document("<logging enabled=\"x\" secure=\" 2\"/>"), {.enabled = false, .secure = true}, {}},
      {document("<notifications bell=\"0\" title=\"1\" highlight=\"0\"/>"), {},
       {.bell = false, .title = true, .highlight = false}},
      {document("<notifications title=\"1\"/>"), {}, {.bell = true, .title = true, .highlight = true}},
  };
  // Flags read leading digits after spaces, so "x" is 0 (off) and " 2" is nonzero (on). Absent
  // attributes keep their defaults.
  for (const auto& c : cases) {
    ConfigurationSettings settings;
    loadConfiguration(dir_.write("corvatel.xml", c.document), network_, settings);
    EXPECT_EQ(settings.logging, c.logging) << c.document;
    EXPECT_EQ(settings.notifications, c.notifications) << c.document;
  }
  EXPECT_EQ(console_.text(), "");
}

TEST_F(Configuration, MalformedDocumentIsReportedThenTheDefaultsApply) {
  const std::string path = dir_.write("broken.xml", document("<command_line echo=\"on\">"));
  ConfigurationSettings settings;
  // A malformed document still returns true: the path and the parser's message are printed, the
  // defaults are applied, and none of its settings is kept.
  EXPECT_TRUE(loadConfiguration(path, network_, settings));
  const auto lines = console_.lines();
  ASSERT_EQ(lines.size(), 2u) << console_.text();
  EXPECT_EQ(lines[0], "Unable to load the XML file " + path);
  EXPECT_NE(lines[1].find("Opening and ending tag mismatch"), std::string::npos) << lines[1];
  EXPECT_EQ(network_.defaultsApplied, 1);
  EXPECT_FALSE(settings.echoEnabled);
}

TEST_F(Configuration, ExpandedPathComesFirstThenThePathAsTyped) {
  const ScopedEnvironment folder("CORVATEL_TEST_DIR", dir_.path());
  const std::string typed = "%CORVATEL_TEST_DIR%/corvatel.xml";
  const std::string expanded = dir_.path() + "/corvatel.xml";

  dir_.write("corvatel.xml", document("<command_line remember=\"1\">"));
  ConfigurationSettings settings;
  EXPECT_TRUE(loadConfiguration(typed, network_, settings));
  const auto lines = console_.lines();
  // The expanded path fails to parse (two lines). The path as typed is then tried and does not
  // exist (two more), and the defaults are applied once.
  ASSERT_EQ(lines.size(), 4u) << console_.text();
  EXPECT_EQ(lines[0], "Unable to load the XML file " + expanded);
  EXPECT_EQ(lines[2], "Unable to load the XML file " + typed);
  EXPECT_EQ(lines[3], "No such file or directory");
  EXPECT_EQ(network_.defaultsApplied, 1);
}

TEST_F(Configuration, ExpandedDocumentWithANetworkSectionIsTheOnlyOneRead) {
  const ScopedEnvironment folder("CORVATEL_TEST_DIR", dir_.path());
  dir_.write("corvatel.xml", document("<network/><command_line remember=\"3\"/>"));
  ConfigurationSettings settings;
  EXPECT_TRUE(loadConfiguration("%CORVATEL_TEST_DIR%/corvatel.xml", network_, settings));
  EXPECT_EQ(console_.text(), "");
  // The reported path is the expanded one, and the empty console shows the typed path was not
  // tried after it.
  EXPECT_EQ(network_.paths, std::vector<std::string>{dir_.path() + "/corvatel.xml"}) << "named as it was loaded";
  EXPECT_EQ(network_.defaultsApplied, 0);
  EXPECT_EQ(settings.historyCapacity, 3u);
}

TEST_F(Configuration, WithoutAPathTheCurrentDirectoryIsTried) {
  const ScopedWorkingDirectory inside(dir_.path());
  ConfigurationSettings settings;
  // An empty path tries corvatel.xml in the working directory, and its absence prints nothing.
  EXPECT_TRUE(loadConfiguration("", network_, settings));
  EXPECT_EQ(console_.text(), "") << "no document is no message";
  EXPECT_EQ(network_.defaultsApplied, 1);

  dir_.write("corvatel.xml", document("<network/><users_list drop_after=\"2\"/>"));
  EXPECT_TRUE(loadConfiguration("", network_, settings));
  EXPECT_EQ(settings.dropAfter, 2);
  EXPECT_EQ(network_.paths, std::vector<std::string>{"corvatel.xml"});
  // network_ serves both loads, so the count stays at 1 because the second load read a network
  // section.
  EXPECT_EQ(network_.defaultsApplied, 1);
}

TEST_F(Configuration, NoInterfaceForTheDefaultsIsReported) {
  network_.defaultsFound = false;
  ConfigurationSettings settings;
  const std::string path = dir_.write("corvatel.xml", document("<users_list drop_after=\"0\"/>"));
  // The result is false with the message, but the document's settings are already in force.
  EXPECT_FALSE(loadConfiguration(path, network_, settings));
  EXPECT_EQ(console_.lines(), std::vector<std::string>{"Unable to find an appropriate network interface for "
                                                       "communication over the TCP/IP network"});
  EXPECT_EQ(settings.dropAfter, 0) << "the document's settings stay in force";
}

TEST_F(Configuration, DocumentIsNeverWritten) {
  const std::string text = document("<network/><users_list drop_after=\"x\"/><command_line remember=\"-5\"/>");
  const std::string path = dir_.write("corvatel.xml", text);
  ConfigurationSettings settings;
  loadConfiguration(path, network_, settings);
  // Even unreadable values are not written back.
  EXPECT_EQ(dir_.read("corvatel.xml"), text);
}

}  // namespace
}  // namespace corvatel
