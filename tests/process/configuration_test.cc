// The configuration and profile documents as a user meets them: what is
// printed when one cannot be read, and whose name the program greets.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "process/run_program.h"

namespace corvatel::testing {
namespace {

// The xmlns that every document these tests write carries on its root element.
const std::string kNamespace = "http://corvatel.example/corvatel10";

// Reads the file as raw bytes, so a comparison with it sees any change to it at all; a missing
// file gives an empty string.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::vector<std::string> linesOf(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The nick goes into the document as given, without escaping, so "a:b" reaches the program
// unchanged; the uuid is the text "bad" and the other elements are empty.
std::string profile(const std::string& nick) {
  return "<corvatel xmlns=\"" + kNamespace + "\"><user_info><nick>" + nick +
         "</nick><uuid>bad</uuid><gender/><color/><icon/><personal_info/></user_info></corvatel>";
}

// Four lines are expected in this order: the greeting, the file that failed, the parser's line and
// reason, and then the network line, which shows the run went on to start its network.
TEST(ConfigurationDocument, MalformedDocumentIsNamedWithTheReasonAndTheRunGoesOn) {
  TemporaryDirectory dir;
  dir.write("broken.xml", "<corvatel xmlns=\"" + kNamespace + "\">\n<users_list>\n</corvatel>\n");
  const ProgramResult result = runProgram({.arguments = {"/c", "broken.xml"}, .workingDirectory = dir.path()});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(linesOf(result.output),
            (std::vector<std::string>{"Welcome to the Corvatel, root!", "Unable to load the XML file broken.xml",
                                      "Line 3: Opening and ending tag mismatch: users_list line 2 and corvatel",
                                      kNoInterfaceLine}))
      << result.output;
}

TEST(ConfigurationDocument, PathWithAReferenceIsReadExpandedFirstThenAsTyped) {
  TemporaryDirectory dir;
  dir.write("broken.xml", "<corvatel");
  const ProgramResult result =
      runProgram({.arguments = {"/c", "%CONFIG_DIR%/broken.xml"}, .environment = {"CONFIG_DIR=" + dir.path()}});
  const auto lines = linesOf(result.output);
  ASSERT_EQ(lines.size(), 6u) << result.output;
  EXPECT_EQ(lines[1], "Unable to load the XML file " + dir.path() + "/broken.xml");
  EXPECT_EQ(lines[3], "Unable to load the XML file %CONFIG_DIR%/broken.xml");
  EXPECT_EQ(lines[4], "No such file or directory");
  EXPECT_EQ(lines[5], kNoInterfaceLine);
}

// Only two lines appear: no network line is printed, and the /list sent as input prints nothing
// either.
TEST(ConfigurationDocument, ShortNetworkSectionSaysThatNoNetworkIsUsed) {
  // interfaces and binding without flood_protection: no network, and no
  // defaults either, which the line tells.
  TemporaryDirectory dir;
  dir.write("short.xml", "<corvatel xmlns=\"" + kNamespace +
                             "\"><network><interfaces/><binding/></network></corvatel>");
  const ProgramResult result =
      runProgram({.arguments = {"/c", "short.xml"}, .input = "/list\n", .workingDirectory = dir.path()});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(linesOf(result.output),
            (std::vector<std::string>{"Welcome to the Corvatel, root!",
                                      "The network section of short.xml has fewer than three elements; "
                                      "no network is used"}))
      << result.output;
}

// `runProgram` sets HOME to the working directory, so "%HOME%/me.xml" names the same file as
// "me.xml". Without /u the profile comes from XDG_CONFIG_HOME, which is set to "<dir>/config". The
// ':' in the nick is greeted as '_'. After all three runs both files must still match byte for
// byte what was written.
TEST(UserProfileDocument, GivesTheNickAndIsNeverWritten) {
  TemporaryDirectory dir;
  const std::string given = dir.write("me.xml", profile("a:b"));
  std::filesystem::create_directories(dir.path() + "/config/corvatel");
  const std::string kept = dir.write("config/corvatel/corvatel.user.xml", profile("Kept"));
  struct Case {
    std::vector<std::string> arguments;
    std::string greeting;
  } cases[] = {
      {{"/u", "me.xml"}, "Welcome to the Corvatel, a_b!"},
      {{"/u", "%HOME%/me.xml"}, "Welcome to the Corvatel, a_b!"},
      {{}, "Welcome to the Corvatel, Kept!"},  // the application-data folder
  };
  for (const auto& c : cases) {
    const ProgramResult result = runProgram({.arguments = c.arguments, .workingDirectory = dir.path()});
    EXPECT_EQ(result.output, c.greeting + "\n" + kNoInterfaceLine + "\n");
  }
  EXPECT_EQ(readFile(given), profile("a:b"));
  EXPECT_EQ(readFile(kept), profile("Kept"));
}

// `runProgram({})` gives the run a fresh empty directory as HOME, so no profile is found there.
TEST(UserProfileDocument, WithoutOneTheAccountNameIsTheNick) {
  // Every run is root in a user namespace of its own.
  EXPECT_EQ(runProgram({}).output, "Welcome to the Corvatel, root!\n" + std::string(kNoInterfaceLine) + "\n");
}

// Four lines: the failing file, then a reason line that is not checked, then the greeting, then
// the network line.
TEST(UserProfileDocument, MalformedProfileIsReportedBeforeTheGreeting) {
  TemporaryDirectory dir;
  dir.write("me.xml", "<corvatel><user_info></corvatel>");
  const ProgramResult result = runProgram({.arguments = {"/u", "me.xml"}, .workingDirectory = dir.path()});
  const auto lines = linesOf(result.output);
  ASSERT_EQ(lines.size(), 4u) << result.output;
  EXPECT_EQ(lines[0], "Unable to load the XML file me.xml");
  EXPECT_EQ(lines[2], "Welcome to the Corvatel, root!");
}

}  // namespace
}  // namespace corvatel::testing
