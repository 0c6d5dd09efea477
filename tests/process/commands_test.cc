// Command lines fed through redirected standard input, as a user's script or
// pipe would. The program runs with loopback alone, so no network starts.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "process/run_program.h"

namespace corvatel::testing {
namespace {

using Lines = std::vector<std::string>;

// One run's output split up: the nick taken from the greeting, every later line past the network
// line, and the exit code.
struct Transcript {
  std::string nick;  // from the greeting
  Lines lines;       // everything after it and the network's start
  int exitCode;
};

// Runs the program and checks its first two lines, the greeting and `kNoInterfaceLine`; those
// checks are expectations, so a failing one still returns the rest. The nick is the text between
// the greeting's prefix and its final "!": "Welcome to the Corvatel, root!" gives "root".
Transcript runLines(const std::string& input, std::vector<std::string> arguments = {}) {
  const ProgramResult result = runProgram({.arguments = std::move(arguments), .input = input});
  Transcript transcript{{}, {}, result.exitCode};
  std::istringstream out(result.output);
  std::string greeting;
  std::getline(out, greeting);
  constexpr std::string_view kGreeting = "Welcome to the Corvatel, ";
  EXPECT_TRUE(greeting.starts_with(kGreeting) && greeting.ends_with("!")) << result.output;
  // Without this guard, a greeting shorter than the prefix (empty output, for one) would make
  // `substr` start past the end and throw; as it is, the nick just stays empty.
  if (greeting.size() > kGreeting.size()) {
    transcript.nick = greeting.substr(kGreeting.size(), greeting.size() - kGreeting.size() - 1);
  }
  std::string network;
  std::getline(out, network);
  EXPECT_EQ(network, kNoInterfaceLine) << result.output;
  // `getline` drops only the '\n', so these lines show exactly what the program printed after its
  // start.
  for (std::string line; std::getline(out, line);) transcript.lines.push_back(line);
  return transcript;
}

// Each case's expected list holds only what is printed: commands that print nothing add no line,
// so /join, /list or /cls simply leave no trace in the transcript.
TEST(Commands, RedirectedLinesPrintWhatTheCommandsSay) {
  struct Case {
    std::string input;
    Lines expected;
  } cases[] = {
      {"/JOIN\n/jo\n/ join\n/joinx\n", {"Unknown command", "Unknown command", "Unknown command", "Unknown command"}},
      {"/users\n/\n/   \n", {"You are NOT joined to any channels"}},
      {"/color light blue\n/color 16\n/color pink\n/color 7x\n/color\n",
       {"Incorrect color was specified", "Incorrect color was specified", "Color is not specified"}},
      {"/echo maybe\n/echo on\n/echo maybe\n", {"Echo off", "Echo on", "/echo maybe", "Echo on"}},
      {"hello\n", {"You are NOT joined to any channels"}},
      {"/echo on\n  hi there  \n", {"Echo on", "hi there  ", "You are NOT joined to any channels"}},
      {"/echo on\r\nhey\r\n", {"Echo on", "hey", "You are NOT joined to any channels"}},
      {"/allchs\n/allchannels\n/my\n",
       {"There are no channels in the network", "There are no channels in the network"}},
      {"/here #x\n/cc dev\n/sjoin x\n", {"You are NOT joined to channel #x", "You are NOT joined to channel dev",
                                         "Password is not specified"}},
      {"/join\n/list\n/msg 'bob' hi\n/nick x\n/female\n/male\n/cls\n", {"Recipient is not in the list of users"}},
      // Joined at once (its own SecureJoin has no network to come back on), left again.
      {"/sjoin 'pw' room\n/my\n/leave\n/my\n/leave @room\n", {"@room", "You are NOT joined to channel @room"}},
      {"/nick\n/nick 123456789012345678901234567890123456\n/channels\n/channels bob\n",
       {"New nick name is not specified", "Nick name length is limited to 35 characters",
        "Recipient is not specified", "Recipient is not in the list of users"}},
      {"/exit now\n/echo\n", {}},
      {"/quit\n/echo\n", {}},
      // Loopback alone: the self-test finds no network and sends nothing.
      {"/doctor list\n",
       {"Network self-test:", "No network is running: no interface, receiver or sender is in use",
        "Users known besides you: 0", "Users without a known key: none", "Users blocked for flooding: none",
        "Advice: no usable network interface was found: check that this machine has an address on the LAN "
        "(`ip -br addr`) and the network section of corvatel.xml, then start the program again.",
        "No List was sent: there is nowhere to send it"}},
  };
  // Every case is a fresh run with fresh state: echo, joins and nick do not carry over from one
  // case to the next, and each run must end with code 0, including the /exit and /quit ones.
  for (const Case& c : cases) {
    const Transcript run = runLines(c.input);
    EXPECT_EQ(run.lines, c.expected) << c.input;
    EXPECT_EQ(run.exitCode, 0) << c.input;
  }
}

// The count covers the help text alone, since `runLines` has already removed the greeting and the
// network line.
TEST(Commands, HelpPrintsFiftySevenLines) {
  const Transcript run = runLines("/help\n");
  ASSERT_EQ(run.lines.size(), 57u);
  EXPECT_EQ(run.lines.front(), "Corvatel Help");
  EXPECT_EQ(run.lines.back(), "for example \"/msg 'name' text\" or \"/join /pass'\"word/ CHANNEL");
}

// The local user is the only user known, so /allusers prints just the nick, and each /whoim prints
// 16 lines.
TEST(Commands, ListingsShowTheLocalUser) {
  const Transcript run = runLines("/allusers\n/whoim\n/female\n/whoim\n");
  ASSERT_FALSE(run.nick.empty());
  // The listing's one line, then twice whoim: nick, gender, UUID, thirteen personal texts.
  ASSERT_EQ(run.lines.size(), 1u + 16u + 16u);
  // Index 0 is the /allusers line; indexes 1 to 16 are the first /whoim and 17 to 32 the second.
  EXPECT_EQ(run.lines[0], run.nick);
  EXPECT_EQ(run.lines[1], run.nick);
  EXPECT_EQ(run.lines[2], "Gender: Male");
  // 42 characters is the 6 of "UUID: " plus the 36 of a UUID written in its hyphenated form.
  EXPECT_TRUE(run.lines[3].starts_with("UUID: ") && run.lines[3].size() == 42u) << run.lines[3];
  EXPECT_NE(run.lines[3], "UUID: 00000000-0000-0000-0000-000000000000") << "a new UUID without a profile";
  EXPECT_EQ(run.lines[4], "Full name: ");
  EXPECT_EQ(run.lines[5], "User name: " + run.nick);
  EXPECT_EQ(run.lines[9], "Chat software: Corvatel 0.8 beta");
  // Index 16 is the last line of the first /whoim block.
  EXPECT_EQ(run.lines[16], "Post address: ");
  // Index 18 is the gender line of the second block (17 is its nick), so it shows the effect of
  // /female.
  EXPECT_EQ(run.lines[18], "Gender: Female");
}

// The /i script runs before the piped input; its "  /exit" line is echoed without the leading
// spaces, and the run ends there, so "/echo off" and the piped "/echo maybe" both leave no line.
TEST(Commands, ExitInAScriptEndsTheRunThere) {
  TemporaryDirectory dir;
  const std::string script = dir.write("script.txt", "/echo on\n  /exit\n/echo off\n");
  const Transcript run = runLines("/echo maybe\n", {"/i", script});
  EXPECT_EQ(run.lines, (Lines{"Echo on", "/exit"})) << "neither the script's rest nor the input runs";
  EXPECT_EQ(run.exitCode, 0);
}

// The timer also covers the program's start and end, so only a lower bound on the elapsed time can
// be checked.
TEST(Commands, WaitPausesBetweenItsLines) {
  const auto start = std::chrono::steady_clock::now();
  const Transcript run = runLines("/wait 1\n");
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(run.lines, (Lines{"Waiting for 1 seconds...", "The time-out interval elapsed"}));
  EXPECT_GE(elapsed, std::chrono::seconds(1));
}

}  // namespace
}  // namespace corvatel::testing
