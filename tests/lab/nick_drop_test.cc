// Nick changes, channel lists, the dropping of silent users and the warning
// about a shared nick, between real programs on one LAN.
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "lab/chat_program.h"
#include "lab/lab.h"

namespace corvatel::lab {
namespace {

// Joins #Main on every program and waits until `viewer` lists every nick.
::testing::AssertionResult joinAll(const std::vector<Program*>& programs, Program& viewer,
                                   const std::vector<std::string>& nicks) {
  for (Program* program : programs) program->send("/join\n");
  for (int attempt = 0; attempt < 25; ++attempt) {
    std::this_thread::sleep_for(200ms);
    viewer.send("/allusers\n");
    bool all = true;
    for (const std::string& nick : nicks) all = all && viewer.waitForLine(exactly(nick), 500ms).has_value();
    if (all) return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << viewer.transcript();
}

// Bob renames himself: everybody prints the change, and Ann finds him under
// his new nick where he was in her list. Asked for his channels, he answers.
TEST_F(LabTest, NickChangeAndChannelListReachThePeers) {
  Lab lab(3);
  ASSERT_TRUE(lab.ok()) << lab.error();
  Program& a = lab.start(0, chat("Ann"));
  Program& b = lab.start(1, chat("Bob"));
  Program& c = lab.start(2, chat("Carl"));
  for (Program* program : {&a, &b, &c}) ASSERT_TRUE(networkStarted(*program)) << program->transcript();
  b.send("/join #dev\n");
  ASSERT_TRUE(joinAll({&a, &b, &c}, a, {"Ann", "Bob", "Carl"}));

  a.send("/channels Bob\n");
  ASSERT_TRUE(a.waitForLine(event("Bob's channels:"), 5s)) << a.transcript();
  ASSERT_TRUE(a.waitForLine(exactly("#dev"), 1s)) << a.transcript();
  ASSERT_TRUE(a.waitForLine(exactly("#Main"), 1s)) << a.transcript();

  b.send("/nick Zed\n");
  for (Program* program : {&a, &b, &c}) {
    ASSERT_TRUE(program->waitForLine(exactly("Bob has changed his nickname to Zed"), 5s)) << program->transcript();
  }
  a.send("/allusers\n");
  for (const char* nick : {"Ann", "Zed", "Carl"}) ASSERT_TRUE(a.waitForLine(exactly(nick), 5s)) << a.transcript();
  // Under the new nick Bob is still a member and still answers.
  a.send("/users\n/channels Zed\n");
  ASSERT_TRUE(a.waitForLine(exactly("Zed"), 5s)) << a.transcript();
  ASSERT_TRUE(a.waitForLine(event("Zed's channels:"), 5s)) << a.transcript();
  b.send("/whoim\n");
  ASSERT_TRUE(b.waitForLine(exactly("Zed"), 5s)) << b.transcript();
  EXPECT_TRUE(a.noLineFor("nickname", 500ms)) << "one change, one line";
}

// With drop_after="1" (a pass every 15 s), a peer killed without a word is
// pinged on three passes and dropped on the fourth; a peer that answers the
// pings stays. So it is after the network was rebuilt for an address change.
TEST_F(LabTest, SilentPeerIsDroppedAfterThreePings) {
  Lab lab(3);
  ASSERT_TRUE(lab.ok()) << lab.error();
  const std::string configuration =
      "<?xml version=\"1.0\"?>\n<corvatel xmlns=\"http://corvatel.example/corvatel10\">"
      "<users_list drop_after=\"1\"/></corvatel>\n";
  // Ann runs in a terminal of its own (script gives it one), where the main
  // loop notices address changes; her lines follow the prompt's redraw
  // sequences, so they are matched anywhere. She shows her handlers'
  // diagnostics: the answers to her pings among them.
  Program& a = lab.start(0, {.arguments = {"-qfec", std::string(CORVATEL_BINARY) + " /u profile.xml /d1", "/dev/null"},
                             .files = {{"corvatel.xml", configuration}, {"profile.xml", profile("Ann")}},
                             .environment = {"NO_COLOR=1", "TERM=dumb"},
                             .binary = "/usr/bin/script"});
  Program& b = lab.start(1, chat("Bob"));
  Program& c = lab.start(2, chat("Carl"));
  ASSERT_TRUE(a.waitForLine("Default network interface ", 10s)) << a.transcript();
  for (Program* program : {&b, &c}) ASSERT_TRUE(networkStarted(*program)) << program->transcript();

  ASSERT_TRUE(lab.addAddress(0, lab.subnet() + ".77/24"));
  ASSERT_TRUE(a.waitForLine("Network configuration has been reinitialized successfully", 15s)) << a.transcript();
  a.send("/join\r");
  ASSERT_TRUE(a.waitForLine("Ann has joined to #Main channel", 5s)) << a.transcript();
  // One after the other, so that Bob sees Carl's join as well.
  b.send("/join\n");
  ASSERT_TRUE(b.waitForLine(event("Bob has joined to #Main channel"), 5s)) << b.transcript();
  c.send("/join\n");
  ASSERT_TRUE(b.waitForLine(event("Carl has joined to #Main channel"), 5s)) << b.transcript();
  std::this_thread::sleep_for(1s);  // the answers to their Here
  for (const char* nick : {"Bob", "Carl"}) {
    EXPECT_NE(a.output().find(std::string(nick) + " has joined to #Main channel"), std::string::npos) << a.transcript();
  }

  const auto killed = Clock::now();
  ASSERT_TRUE(b.signal(SIGKILL));
  const auto dropped = a.waitForLine(
      "\\[[0-9]{2}:[0-9]{2}:[0-9]{2}\\] Bob \\(" + escaped(lab.address(1)) + ":8167\\) has been dropped from the network",
      90s);
  ASSERT_TRUE(dropped) << a.transcript();
  // Last heard about a second before the kill; pinged on three passes 15 s
  // apart, the first 15 to 30 s after that.
  EXPECT_GE(dropped->time - killed, 55s);
  EXPECT_LE(dropped->time - killed, 80s);
  const std::string output = a.output();
  EXPECT_NE(output.find("Carl was pinged successfully at"), std::string::npos) << "Carl answered: " << output;
  EXPECT_EQ(output.find("Carl ("), std::string::npos) << "and stays: " << output;
  EXPECT_EQ(output.find("Ann was pinged"), std::string::npos) << "Ann never pings herself: " << output;
}

// Two programs under one nick: each says so once, whatever the other sends.
TEST_F(LabTest, SharedNickIsWarnedAboutOnceOnEachHost) {
  Lab lab(2);
  ASSERT_TRUE(lab.ok()) << lab.error();
  Program& a = lab.start(0, chat("Sam"));
  Program& b = lab.start(1, chat("Sam"));
  for (Program* program : {&a, &b}) ASSERT_TRUE(networkStarted(*program)) << program->transcript();
  a.send("/join\n");
  b.send("/join\n");
  const auto warning = [](const std::string& address) {
    return "^Another participant at " + escaped(address) +
           ":[0-9]+ uses your nick Sam; choose another with /nick NAME$";
  };
  ASSERT_TRUE(a.waitForLine(warning(lab.address(1)), 5s)) << a.transcript();
  ASSERT_TRUE(b.waitForLine(warning(lab.address(0)), 5s)) << b.transcript();
  a.send("/list\n/join #dev\n");
  b.send("/list\n/nick Sam\n");
  EXPECT_TRUE(a.noLineFor("^Another participant", 2s)) << a.transcript();
  EXPECT_TRUE(b.noLineFor("^Another participant", 100ms)) << b.transcript();
  // Renamed, each sees the other.
  b.send("/nick Max\n");
  ASSERT_TRUE(b.waitForLine(exactly("Sam has changed his nickname to Max"), 5s)) << b.transcript();
  b.send("/join\n");
  ASSERT_TRUE(a.waitForLine(event("Max has joined to #Main channel"), 5s)) << a.transcript();
}

}  // namespace
}  // namespace corvatel::lab
