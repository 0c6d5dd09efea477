/*
 * Tests command parsing and execution without a network. Table lookup, line cutting,
 * enclosed-parameter splitting and channel-name normalization are tested directly. executeLine
 * then runs whole lines against a real Registry, with every sending operation replaced by a
 * recorder. Each recorder writes its call as text into a shared list and returns failWith. A test
 * compares those calls and the lines on the captured console, and the fixture resets the shared
 * state first.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands/command_line.h"
#include "commands/command_table.h"
#include "commands/execute_command.h"
#include "commands/parameters.h"
#include "roster/registry.h"
#include "support/captured_console.h"

namespace corvatel {
namespace {

using Lines = std::vector<std::string>;

TEST(CommandTable, AcceptsWholeWordsOnly) {
  EXPECT_EQ(findCommand("users")->id, CommandId::Users);
  EXPECT_EQ(findCommand("allchs")->id, CommandId::AllChannels);
  EXPECT_EQ(findCommand("allchannels")->id, CommandId::AllChannels);
  EXPECT_EQ(findCommand("msg")->parameter, ParameterKind::Two);
  EXPECT_EQ(findCommand("exit")->parameter, ParameterKind::None);
  // Lookup is exact and case-sensitive: prefixes, longer words and upper case all miss. Both
  // spellings of the channel list are separate entries.
  for (const char* word : {"JOIN", "jo", "joinx", "u", "user", "", "allch", "Users", "whoim2"}) {
    EXPECT_EQ(findCommand(word), nullptr) << word;
  }
}

// Spaces and tabs around the parameter are trimmed, but runs inside it are kept. A command taking
// no parameter drops what follows. A space right after the slash makes the word unknown rather
// than skipped.
TEST(ParseCommandLine, CutsWordAndParameter) {
  struct Case {
    std::string line;
    std::string word;  // "?" for an unknown word
    std::string parameter;
  } cases[] = {
      {"/join    #x   ", "join", "#x"},
      {"/join\t#x", "join", "#x"},
      {"/join", "join", ""},
      {"/exit now", "exit", ""},
      {"/msg 'a b'  text  ", "msg", "'a b'  text"},
      {"/ join", "?", ""},
      {"/joinx", "?", ""},
  };
  for (const Case& c : cases) {
    const auto parsed = parseCommandLine(c.line);
    ASSERT_TRUE(parsed.has_value()) << c.line;
    EXPECT_EQ(parsed->entry ? parsed->entry->word : "?", c.word) << c.line;
    EXPECT_EQ(parsed->parameter, c.parameter) << c.line;
  }
  // A slash with no word, or an empty line, yields no value at all, not an unknown command.
  EXPECT_FALSE(parseCommandLine("/").has_value());
  EXPECT_FALSE(parseCommandLine("/ \t ").has_value());
  EXPECT_FALSE(parseCommandLine("").has_value());
}

// Whatever the first character is, even a two-byte one, it must appear again to close the first
// part, so "bob hi" splits into "o" and "hi". The split fails when no closing symbol follows or
// the enclosed part is empty. Whitespace after the closing symbol is dropped.
TEST(SplitEnclosedParameter, TakesTheFirstCharacterAsTheEnclosingSymbol) {
  struct Case {
    std::string text;
    bool splits;
    std::string first;
    std::string rest;
  } cases[] = {
      {"'name' text", true, "name", "text"},
      {"/it's here/ rest", true, "it's here", "rest"},
      {"'name'", true, "name", ""},
      {"'name'  \t ", true, "name", ""},
      {"bob hi", true, "o", "hi"},
      {"\xC2\xABname\xC2\xAB more", true, "name", "more"},  // a two-byte symbol
      {"'name text", false, "", ""},
      {"''x", false, "", ""},
      {"'", false, "", ""},
      {"", false, "", ""},
  };
  for (const Case& c : cases) {
    const auto split = splitEnclosedParameter(c.text);
    ASSERT_EQ(split.has_value(), c.splits) << c.text;
    if (!split) continue;
    EXPECT_EQ(split->first, c.first) << c.text;
    EXPECT_EQ(split->rest, c.rest) << c.text;
  }
}

// The prefix is added only when the one for the requested kind is missing, so an ordinary "@x"
// still gets "#". An empty name becomes the bare prefix.
TEST(NormalizeChannelName, AddsTheMissingPrefix) {
  EXPECT_EQ(normalizeChannelName("test", ChannelKind::Ordinary), "#test");
  EXPECT_EQ(normalizeChannelName("#test", ChannelKind::Ordinary), "#test");
  EXPECT_EQ(normalizeChannelName("@x", ChannelKind::Ordinary), "#@x");
  EXPECT_EQ(normalizeChannelName("", ChannelKind::Ordinary), "#");
  EXPECT_EQ(normalizeChannelName("room", ChannelKind::Secure), "@room");
  EXPECT_EQ(normalizeChannelName("@room", ChannelKind::Secure), "@room");
  EXPECT_EQ(normalizeChannelName("", ChannelKind::Secure), "@");
}

// What the commands handed over to the sending subsystems.
Lines& calls() {
  // Shared by every recorder and every test; the fixture constructor and the table loops clear it.
  static Lines recorded;
  return recorded;
}
// Global so the capture-less recorder lambdas can return it. A test sets it to make every
// operation fail.
int failWith = 0;  // what every recorded operation returns

// The fold expression below appends the arguments in order. A bool prints as action or text, an
// integer in decimal, and anything else as a string. For example, record("x", "a", true) stores
// "x(a, action)".
template <typename... Args>
int record(const char* name, const Args&... args) {
  std::string call = std::string(name) + "(";
  bool first = true;
  // With no arguments, as for sendList, the lambda is never called.
  [[maybe_unused]] auto add = [&](const auto& value) {
    if (!first) call += ", ";
    first = false;
    if constexpr (std::is_same_v<std::decay_t<decltype(value)>, bool>) {
      call += value ? "action" : "text";
    } else if constexpr (std::is_integral_v<std::decay_t<decltype(value)>>) {
      call += std::to_string(value);
    } else {
      call += std::string(value);
    }
  };
  (add(args), ...);
  calls().push_back(call + ")");
  return failWith;
}

using Text = std::string_view;

// Each operation records exactly one entry and returns failWith, so executeLine's result follows
// failWith.
CommandOperations recorders() {
  return {
      .joinChannel = [](Text name) { return record("joinChannel", name); },
      .leaveChannel = [](Text name) { return record("leaveChannel", name); },
      .sendList = [] { return record("sendList"); },
      .sendHere = [](Text name) { return record("sendHere", name); },
      .sendNickName = [](Text nick) { return record("sendNickName", nick); },
      .requestChannels = [](Text nick) { return record("requestChannels", nick); },
      .sendChannelMsg = [](Text name, Text text, bool action) { return record("sendChannelMsg", name, text, action); },
      .sendNewTopic = [](Text name, Text topic) { return record("sendNewTopic", name, topic); },
      .sendMassTextMsg = [](Text nick, Text text) { return record("sendMassTextMsg", nick, text); },
      .sendMassTextMsgToAll = [](Text text) { return record("sendMassTextMsgToAll", text); },
      .beepUser = [](Text nick) { return record("beepUser", nick); },
      .pingUser = [](Text nick) { return record("pingUser", nick); },
      .requestInfo = [](Text nick) { return record("requestInfo", nick); },
      .ignoreUser = [](Text nick, long long seconds) { return record("ignoreUser", nick, seconds); },
      .joinSecureChannel = [](Text name, Text password) { return record("joinSecureChannel", name, password); },
      .leaveSecureChannel = [](Text name) { return record("leaveSecureChannel", name); },
      .sendSecureHere = [](Text name) { return record("sendSecureHere", name); },
      .sendSecureChannelMsg =
          [](Text name, Text text, bool action) { return record("sendSecureChannelMsg", name, text, action); },
      .sendSecureNewTopic = [](Text name, Text topic) { return record("sendSecureNewTopic", name, topic); },
  };
}

class CommandsTest : public ::testing::Test {
 protected:
  // calls() and failWith outlive each test, so they are reset here. The local user is named before
  // being added, and that nick shows in /allusers and in topic suffixes.
  CommandsTest() {
    calls().clear();
    failWith = 0;
    User& me = registry_.localUser();
    setNick(me, "Ann");
    registry_.addLocalUser();
  }

  Registry& registry() { return registry_; }

  // Runs the line and returns what it printed.
  Lines run(std::string_view line, int expectedResult = 0) {
    // Cleared first so only this line's output is returned.
    console_.clear();
    EXPECT_EQ(executeLine(context_, line), expectedResult) << line;
    return console_.lines();
  }

  // Whether a thread other than the caller finds the registry's lock taken.
  bool rosterLockHeldElsewhere() {
    // From the thread that may hold the lock, try_lock gives no reliable answer, so the probe runs
    // on a second thread. A successful probe releases the lock at once and reports it free.
    bool taken = false;
    std::thread other([&] {
      taken = registry_.lock().try_lock();
      if (taken) registry_.lock().unlock();
    });
    other.join();
    return !taken;
  }

  User& addRemote(std::string_view nick) {
    auto user = std::make_unique<User>();
    setNick(*user, nick);
    // addUser takes the unique_ptr; the test keeps only the reference it returns.
    return *registry().addUser(std::move(user));
  }

  // Ann in #Main and #dev (current) with bob, and in the secure @vault; carl alone in #ops.
  void joinSomeChannels() {
    Registry& roster = registry();
    User& me = roster.localUser();
    roster.addToChannel("#Main", me, false);
    // Passed as secure, "vault" shows up later as "@vault".
    roster.addToChannel("vault", me, true);
    roster.addToChannel("#dev", me, false);
    roster.addToChannel("#dev", addRemote("bob"), false);
    roster.addToChannel("#ops", addRemote("carl"), false);
  }

  testing::CapturedConsole console_;
  Registry registry_;
  bool echoEnabled_ = false;
  // Declared after registry_ and echoEnabled_ because members are built in declaration order and
  // the context is built from both.
  CommandContext context_{registry_, recorders(), echoEnabled_};
};

TEST_F(CommandsTest, MessagesWithoutChannels) {
  struct Case {
    std::string line;
    Lines printed;
  } cases[] = {
      {"/JOIN", {"Unknown command"}},
      {"/jo", {"Unknown command"}},
      {"/ join", {"Unknown command"}},
      {"/", {}},
      {"/   ", {}},
      {"", {}},
      {"/echo maybe", {"Echo off"}},
      {"hello", {"You are NOT joined to any channels"}},
      {"/users", {"You are NOT joined to any channels"}},
      {"/me waves", {"You are NOT joined to any channels"}},
      {"/topic", {"You are NOT joined to any channels"}},
      {"/add more", {"You are NOT joined to any channels"}},
      {"/here", {"You are NOT joined to any channels"}},
      {"/leave", {"You are NOT joined to any channels"}},
      {"/here #x", {"You are NOT joined to channel #x"}},
      {"/leave x", {"You are NOT joined to channel x"}},
      {"/cc", {"Channel is not specified"}},
      {"/cc dev", {"You are NOT joined to channel dev"}},
      {"/sjoin nopass", {"Password is not specified"}},
      {"/sjoin ''room", {"Password is not specified"}},
      {"/color", {"Color is not specified"}},
      {"/allchs", {"There are no channels in the network"}},
      {"/allchannels", {"There are no channels in the network"}},
      {"/allusers", {"Ann"}},
      {"/my", {}},
      {"/female", {}},
      {"/male", {}},
  };
  // Without channels, channel commands refuse with a message and an empty command prints nothing.
  // Echo with any word but on prints "Echo off". /allusers still lists the local user, /my prints
  // nothing, and no operation is called.
  for (const Case& c : cases) EXPECT_EQ(run(c.line), c.printed) << c.line;
  EXPECT_TRUE(calls().empty());
}

TEST_F(CommandsTest, ParametersHandedToTheSendingOperations) {
  struct Case {
    std::string line;
    std::string call;
  } cases[] = {
      {"/join", "joinChannel(#Main)"},
      {"/join test", "joinChannel(#test)"},
      {"/join #test", "joinChannel(#test)"},
      {"/join    #x   ", "joinChannel(#x)"},
      {"/join\t@x", "joinChannel(#@x)"},
      {"/sjoin 'pass word' room", "joinSecureChannel(@room, pass word)"},
      {"/sjoin /pass'\"word/ @room", "joinSecureChannel(@room, pass'\"word)"},
      {"/sjoin 'pw'", "joinSecureChannel(@, pw)"},
      {"/sjoin", "joinSecureChannel(, )"},
      {"/msg 'bob' hi there", "sendMassTextMsg(bob, hi there)"},
      {"/msg bob hi", "sendMassTextMsg(o, hi)"},
      {"/msg 'bob'", "sendMassTextMsg(bob, )"},
      {"/msg bo", "sendMassTextMsg(, )"},
      {"/msg", "sendMassTextMsg(, )"},
      {"/flood 'bob' 30", "ignoreUser(bob, 30)"},
      {"/flood 'bob' soon", "ignoreUser(bob, 0)"},
      {"/flood bob", "ignoreUser(o, 0)"},
      {"/flood 30", "ignoreUser(, 0)"},
      {"/mass  hello all ", "sendMassTextMsgToAll(hello all)"},
      {"/mass", "sendMassTextMsgToAll()"},
      {"/beep bob", "beepUser(bob)"},
      {"/ping bob", "pingUser(bob)"},
      {"/info bob", "requestInfo(bob)"},
      {"/channels bob", "requestChannels(bob)"},
      {"/nick Zed", "sendNickName(Zed)"},
      {"/nick", "sendNickName()"},
      {"/list now", "sendList()"},
  };
  // Cleared per case so each line must produce exactly one call. "/join" alone uses #Main. When a
  // split fails, empty strings reach the operation. Seconds that do not parse become 0.
  for (const Case& c : cases) {
    calls().clear();
    run(c.line);
    EXPECT_EQ(calls(), Lines{c.call}) << c.line;
  }
}

TEST_F(CommandsTest, ChannelCommandsUseTheCurrentChannel) {
  joinSomeChannels();
  struct Case {
    std::string line;
    Lines printed;
    Lines made;
  } cases[] = {
      {"  hello  ", {}, {"sendChannelMsg(#dev,   hello  , text)"}},
      {"/me waves", {}, {"sendChannelMsg(#dev, waves, action)"}},
      {"/users", {"Ann", "bob"}, {}},
      {"/my", {"#dev", "#Main", "@vault"}, {}},
      {"/allchs", {"#dev", "#Main", "#ops", "@vault"}, {}},
      {"/allusers", {"Ann", "bob", "carl"}, {}},
      {"/here", {}, {"sendHere(#dev)"}},
      {"/here main", {}, {"sendHere(#Main)"}},
      {"/here vault", {}, {"sendSecureHere(@vault)"}},
      {"/here ops", {"You are NOT joined to channel ops"}, {}},
      {"/leave #DEV", {}, {"leaveChannel(#dev)"}},
      {"/leave @vault", {}, {"leaveSecureChannel(@vault)"}},
      {"/topic", {"Topic is not specified"}, {}},
      {"/topic hot news", {}, {"sendNewTopic(#dev, hot news (Ann))"}},
      {"/add more", {}, {"sendNewTopic(#dev, more (Ann))"}},
      {"/add", {"Additional topic is not specified"}, {}},
  };
  // Plain text is sent unchanged, spaces included. Names for /here, /leave and /cc are normalized
  // and matched ignoring case, so "main" finds #Main. A topic gets the nick in parentheses.
  // Listings come sorted ignoring case.
  for (const Case& c : cases) {
    calls().clear();
    EXPECT_EQ(run(c.line), c.printed) << c.line;
    EXPECT_EQ(calls(), c.made) << c.line;
  }

  registry().currentChannel()->topic = "News";
  EXPECT_EQ(run("/topic"), Lines{"News"});
  calls().clear();
  run("/add more");
  // /add joins the new text to the existing topic with a space: "News" plus "more" gives "News
  // more (Ann)".
  EXPECT_EQ(calls(), Lines{"sendNewTopic(#dev, News more (Ann))"});
}

TEST_F(CommandsTest, SecureCurrentChannelGetsTheSecureOperations) {
  joinSomeChannels();
  EXPECT_EQ(run("/cc vault"), Lines{});
  EXPECT_EQ(registry().currentChannel()->name, "@vault");
  run("psst");
  run("/me hides");
  run("/topic keys");
  run("/here");
  // Once the current channel is secure, messages, actions, topics and /here all use the secure
  // operations with the @ name.
  EXPECT_EQ(calls(), (Lines{"sendSecureChannelMsg(@vault, psst, text)", "sendSecureChannelMsg(@vault, hides, action)",
                           "sendSecureNewTopic(@vault, keys (Ann))", "sendSecureHere(@vault)"}));
}

TEST_F(CommandsTest, CcSwitchesAmongJoinedChannelsOnly) {
  joinSomeChannels();
  EXPECT_EQ(run("/cc main"), Lines{});
  EXPECT_EQ(registry().currentChannel()->name, "#Main");
  EXPECT_EQ(run("/cc ops"), Lines{"You are NOT joined to channel ops"}) << "not joined: the current channel stays";
  EXPECT_EQ(registry().currentChannel()->name, "#Main");
}

TEST_F(CommandsTest, ColorStoresTheChosenIndex) {
  struct Case {
    std::string value;
    int stored;  // -1: refused, colour unchanged
  } cases[] = {
      {"light blue", 9}, {"LIGHT BLUE", 9}, {"0", 0},   {"00", 0},  {"0pink", 0}, {"7x", 7},  {"15", 15},
      {"-1", 255},       {"+3", 3},         {"16", -1}, {"pink", -1}, {"x7", -1},  {"1000", -1},
  };
  // Leading digits are read and the rest ignored, so "7x" stores 7 and "x7" is refused. Names
  // match ignoring case. Values above 15 are refused, while "-1" is stored as 255.
  for (const Case& c : cases) {
    // Reset each time so a refused value can be seen to leave the default in place.
    registry().localUser().colorIndex = kDefaultUserColor;
    const Lines printed = run("/color " + c.value);
    if (c.stored < 0) {
      EXPECT_EQ(printed, Lines{"Incorrect color was specified"}) << c.value;
      EXPECT_EQ(registry().localUser().colorIndex, kDefaultUserColor) << c.value;
    } else {
      EXPECT_EQ(printed, Lines{}) << c.value;
      EXPECT_EQ(registry().localUser().colorIndex, c.stored) << c.value;
    }
  }
}

TEST_F(CommandsTest, GenderAndWhoim) {
  run("/female");
  EXPECT_EQ(run("/whoim"), (Lines{"Ann", "Gender: Female", "UUID: 00000000-0000-0000-0000-000000000000"}));
  run("/male");
  registry().localUser().uuid = *Uuid::parse("00112233-4455-6677-8899-aabbccddeeff");
  EXPECT_EQ(run("/whoim"), (Lines{"Ann", "Gender: Male", "UUID: 00112233-4455-6677-8899-aabbccddeeff"}));
}

TEST_F(CommandsTest, ExitAndQuitStop) {
  // A parameter after exit or quit is ignored, nothing is printed, and executeLine returns
  // kStopRequested.
  for (const char* line : {"/exit", "/quit", "/exit now", "/quit\t later"}) {
    EXPECT_EQ(run(line, kStopRequested), Lines{});
  }
}

TEST_F(CommandsTest, FailedSendEndsTheRun) {
  joinSomeChannels();
  // Every recorder now returns -1, and executeLine hands that back for a command and for a plain
  // message alike.
  failWith = -1;
  run("/join x", -1);
  run("hello", -1);
}

TEST_F(CommandsTest, HelpPrintsItsFiftySevenLines) {
  const Lines help = run("/help");
  ASSERT_EQ(help.size(), 57u);
  EXPECT_EQ(help.front(), "Corvatel Help");
  EXPECT_EQ(help[14], "");
  EXPECT_EQ(help[17], "\"allchs\", \"allchannels\" - list all channel names that are created in");
  EXPECT_EQ(help.back(), "for example \"/msg 'name' text\" or \"/join /pass'\"word/ CHANNEL");
  // The last help line is followed by a newline like the others.
  EXPECT_TRUE(console_.text().ends_with("CHANNEL\n"));
}

// Echo repeats each line before its output, leading spaces included, and "/echo off" is still
// echoed. In /sjoin the password is replaced by one star per character, not per byte. The
// five-byte, three-character password therefore gives "***", and the enclosing symbols stay.
TEST_F(CommandsTest, EchoShowsLinesAsTypedButNotPasswords) {
  joinSomeChannels();
  EXPECT_EQ(run("/echo ON"), Lines{"Echo on"});
  EXPECT_EQ(run("/users"), (Lines{"/users", "Ann", "bob"}));
  EXPECT_EQ(run("  spaced  "), Lines{"  spaced  "});
  EXPECT_EQ(run("/sjoin 'pa ss' room"), Lines{"/sjoin '*****' room"});
  EXPECT_EQ(run("/sjoin \xC2\xAB\xC3\xA9t\xC3\xA9\xC2\xAB room"), Lines{"/sjoin \xC2\xAB***\xC2\xAB room"});
  EXPECT_EQ(run("/sjoin nopass"), (Lines{"/sjoin nopass", "Password is not specified"}));
  EXPECT_EQ(run("/echo off"), (Lines{"/echo off", "Echo off"}));
  EXPECT_EQ(run("/users"), (Lines{"Ann", "bob"}));
}

TEST_F(CommandsTest, WaitWithoutKeyboardSleepsAndReports) {
  // The count is printed as given, negatives included, and the wait then reports its end.
  EXPECT_EQ(run("/wait"), (Lines{"Waiting for 0 seconds...", "The time-out interval elapsed"}));
  EXPECT_EQ(run("/wait -3"), (Lines{"Waiting for -3 seconds...", "The time-out interval elapsed"}));
}

TEST_F(CommandsTest, RosterLockIsHeldWhileRosterCommandsSend) {
  // Static so the lambdas below can use it without capturing it.
  static std::vector<bool> held;
  held.clear();
  context_.operations.sendList = [this] { held.push_back(rosterLockHeldElsewhere()); return 0; };
  context_.operations.sendNickName = [this](Text) { held.push_back(rosterLockHeldElsewhere()); return 0; };
  context_.operations.sendChannelMsg = [this](Text, Text, bool) {
    held.push_back(rosterLockHeldElsewhere());
    return 0;
  };
  joinSomeChannels();
  run("/list");
  run("/nick Zed");
  run("hello");
  // /list and a channel message call their operation with the registry lock taken, /nick without
  // it.
  EXPECT_EQ(held, (std::vector<bool>{true, false, true}));
  EXPECT_FALSE(rosterLockHeldElsewhere()) << "released afterwards";
}

}  // namespace
}  // namespace corvatel
