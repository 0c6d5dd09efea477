/*
 * Tests for sending and receiving channel messages. Two plain tests pin down normalizeLineBreaks
 * and topicSetterNick, the rules that the received lines and topics depend on. ChannelMessagesTest
 * then builds on MessageTest: the local user "Me" is in #Main and #dev, with #dev current, and the
 * remote user "ann" is in both. Sends are checked against the recorded datagrams. Received
 * messages are hand-built with Wire, signed with the peer key, passed through deliver(), and
 * judged by the printed lines. Tests that change the console, the chat log or the notification
 * settings put them back themselves, because the fixture only resets verbose().
 */
#include "messaging/channel_messages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "commands/command_line.h"
#include "commands/execute_command.h"
#include "console/chat_log.h"
#include "console/colors.h"
#include "console/notifications.h"
#include "support/message_fixture.h"
#include "support/scratch_files.h"

namespace corvatel {
namespace {

using testing::Bytes;
using testing::Lines;
using testing::Wire;

// A CR LF pair is one break, while LF CR and CR CR LF are two. A form feed, U+2028 and U+2029 also
// become LF, and nothing else changes.
TEST(NormalizeLineBreaks, MakesEveryLineBreakALineFeed) {
  struct Case {
    std::string text;
    std::string normalized;
  } cases[] = {
      {"a\r\nb", "a\nb"},
      {"a\rb", "a\nb"},
      {"a\r\r\nb", "a\n\nb"},
      {"a\n\rb", "a\n\nb"},
      {"a\fb", "a\nb"},
      {"a\xE2\x80\xA8" "b\xE2\x80\xA9" "c", "a\nb\nc"},
      {"a\xE2\x80\xAA" "b", "a\xE2\x80\xAA" "b"},  // U+202A is no line break
      {"\r", "\n"},
      {"\r\n", "\n"},
      {"tab\tand (paren) stay\n", "tab\tand (paren) stay\n"},
      {"", ""},
  };
  // The input is streamed with a failure so that the failing case can be identified.
  for (const Case& c : cases) EXPECT_EQ(normalizeLineBreaks(c.text), c.normalized) << c.text;
}

// The nick lies between the last "(" and the last ")" after it, so "a (b))" gives "b)". That "("
// must follow a space and must not be the first character. If it fails, the result is empty and no
// earlier "(" is tried. For example, "first (ann) more (bob)" gives "bob".
TEST(TopicSetterNick, TakesTheNickInTheLastParentheses) {
  struct Case {
    std::string topic;
    std::string nick;
  } cases[] = {
      {"weekly sync (ann)", "ann"},
      {"first (ann) more (bob)", "bob"},
      {"a (b c)", "b c"},
      {"a (b)c", "b"},
      {"a (b))", "b)"},
      {"a (b) (c", ""},     // the last "(" has no ")" after it
      {"x(ann)", ""},       // no space before "("
      {"a (b) x(c)", ""},   // the last "(" does not count, and no earlier one is tried
      {"(ann)", ""},        // "(" as the first character
      {" (ann)", "ann"},
      {"a ()", ""},
      {"no parenthesis", ""},
      {"", ""},
  };
  // The topic is streamed with a failure so that the failing case is named.
  for (const Case& c : cases) EXPECT_EQ(topicSetterNick(c.topic), c.nick) << c.topic;
}

// Received messages come from the peer address. Since addRemote gives ann the peer's key, messages
// that text() signs by default pass ann's signature check.
class ChannelMessagesTest : public testing::MessageTest {
 protected:
  // #dev is joined after #Main and becomes the current channel, which is checked at the end. Many
  // tests rely on this, for example for which lines get a channel prefix.
  ChannelMessagesTest() {
    join("#Main");
    Channel& dev = join("#dev");  // current
    ann_ = &addRemote("ann");
    registry().addToChannel("#Main", *ann_, false);
    registry().addToChannel("#dev", *ann_, false);
    EXPECT_EQ(registry().currentChannel(), &dev);
  }

  // Builds a '2' (text) or 'A' (action) message: the type byte, then the channel, nick and body,
  // each zero-terminated, and finally the signature.
  static Bytes text(char type, std::string_view channel, std::string_view nick, std::string_view body,
                    const CryptoContext& signer = peer()) {
    return signedLast(Wire(type).text(channel).text(nick).text(body), signer);
  }
  // A 'B' message carries no nick field. The tests below show that the setter is looked up from
  // the parentheses in the topic.
  static Bytes newTopic(std::string_view channel, std::string_view topic, const CryptoContext& signer = peer()) {
    return signedLast(Wire('B').text(channel).text(topic), signer);
  }

  // Points at ann as held by the registry. It is set for every test by the constructor.
  User* ann_ = nullptr;
};

// Each send returns 0 and writes exactly one datagram. Channel texts, actions and NewTopic go to
// everybody and are signed with the local key. A Topic goes unsigned to ann's reply address, with
// the recipient's nick first.
TEST_F(ChannelMessagesTest, EachSendWritesItsLayout) {
  struct Case {
    std::string what;
    std::function<int()> send;
    std::string to;
    Bytes message;  // without the signature
    bool isSigned;
  } cases[] = {
      {"ChannelMsg", [&] { return sendChannelMsg(chat(), "#dev", "hello \xC3\xA9", false); }, "*",
       Wire('2').text("#dev").text("Me").text("hello \xC3\xA9"), true},
      {"ChannelMeMsg", [&] { return sendChannelMsg(chat(), "#dev", "waves", true); }, "*",
       Wire('A').text("#dev").text("Me").text("waves"), true},
      {"NewTopic", [&] { return sendNewTopic(chat(), "#dev", "weekly sync (Me)"); }, "*",
       Wire('B').text("#dev").text("weekly sync (Me)"), true},
      {"Topic", [this] { return sendTopic(chat(), "#dev", "weekly sync (Me)", recipientOf(*ann_)); }, replyTo(*ann_),
       Wire('C').text("ann").text("#dev").text("weekly sync (Me)"), false},
  };
  for (const Case& c : cases) {
    clearOutput();
    EXPECT_EQ(c.send(), 0) << c.what;
    ASSERT_EQ(sent().size(), 1u) << c.what;
    EXPECT_EQ(sent()[0].to, c.to) << c.what;
    // The expected signature is made afresh over the expected bytes. The comparison therefore
    // expects the local key to sign the same bytes to the same signature.
    EXPECT_EQ(sent()[0].message(), c.isSigned ? signedLast(c.message, local()) : c.message) << c.what;
    // A sent line is printed only when its datagram is delivered back, as the command test at the
    // end shows.
    EXPECT_EQ(printed(), Lines{}) << c.what << ": shown only when it comes back";
  }
  clearOutput();
  // Only sendTo returns userResult; sendToAll ignores it. So only the addressed Topic can show a
  // short send, and sendTopic passes the 7 through. A result of 0 becomes -1.
  recorder().userResult = 7;
  EXPECT_EQ(sendTopic(chat(), "#dev", "t (Me)", recipientOf(*ann_)), 7) << "a topic that did not go out whole";
  recorder().userResult = 0;
  EXPECT_EQ(sendTopic(chat(), "#dev", "t (Me)", recipientOf(*ann_)), -1) << "nothing sent is no success";
}

// The message limit is 960 UTF-16 units and the topic limit is 965. The 480 four-byte emoji are
// surrogate pairs, so they count as 960 units and pass. One more 'x' makes 961 and is refused,
// even though the byte count was already well over 960.
TEST_F(ChannelMessagesTest, LimitsCountUtf16Units) {
  std::string pairs;  // 480 characters of two units each: 960 units in 1920 bytes
  for (int i = 0; i < 480; ++i) pairs += "\xF0\x9F\x98\x80";
  struct Case {
    std::function<int()> send;
    Lines printed;  // empty: sent
  } cases[] = {
      {[&] { return sendChannelMsg(chat(), "#dev", "", false); }, {"Message text is not specified"}},
      {[&] { return sendChannelMsg(chat(), "#dev", std::string(960, 'x'), false); }, {}},
      {[&] { return sendChannelMsg(chat(), "#dev", pairs, true); }, {}},
      {[&] { return sendChannelMsg(chat(), "#dev", std::string(961, 'x'), false); },
       {"Message length is limited to 960 characters"}},
      {[&] { return sendChannelMsg(chat(), "#dev", pairs + "x", false); }, {"Message length is limited to 960 characters"}},
      {[&] { return sendNewTopic(chat(), "#dev", ""); }, {"New topic is not specified"}},
      {[&] { return sendNewTopic(chat(), "#dev", std::string(965, 't')); }, {}},
      {[&] { return sendNewTopic(chat(), "#dev", std::string(966, 't')); },
       {"Channel topic length is limited to 965 characters"}},
  };
  for (const auto& c : cases) {
    clearOutput();
    // Refused sends also return 0. Only the printed reason and the missing datagram tell them
    // apart.
    EXPECT_EQ(c.send(), 0);
    EXPECT_EQ(printed(), c.printed);
    EXPECT_EQ(sent().size(), c.printed.empty() ? 1u : 0u) << (c.printed.empty() ? "" : c.printed.front());
  }
}

// A line gets a "channel: " prefix unless its channel is the current one. As the "#DEV" and "dev"
// cases show, that comparison is exact and case-sensitive.
TEST_F(ChannelMessagesTest, LinesShowTheChannelUnlessItIsTheCurrentOne) {
  struct Case {
    Bytes message;
    std::string line;
  } cases[] = {
      {text('2', "#dev", "ann", "hello"), "[HH:MM] <ann> hello"},
      {text('A', "#dev", "ann", "waves"), "[HH:MM] * ann waves"},
      {text('2', "#Main", "ann", "hello"), "#Main: [HH:MM] <ann> hello"},
      {text('A', "#Main", "ann", "waves"), "#Main: [HH:MM] * ann waves"},
      // The current channel is recognised by its exact spelling.
      {text('2', "#DEV", "ANN", "hi"), "#DEV: [HH:MM] <ANN> hi"},
      {text('2', "dev", "ann", "hi"), "dev: [HH:MM] <ann> hi"},
      // The program's own message, signed with the local key.
      {text('2', "#dev", "Me", "mine", local()), "[HH:MM] <Me> mine"},
  };
  // Every case is delivered with a cleared console so that each one yields exactly its own line.
  for (const Case& c : cases) {
    clearOutput();
    EXPECT_TRUE(deliver(c.message));
    EXPECT_EQ(printed(), Lines{c.line});
  }
}

TEST_F(ChannelMessagesTest, ReceivedTextIsShownAsTextWithItsLineBreaks) {
  // CR LF, CR and U+2029 each end a line. The ESC byte is shown as "^[", so the clear-screen
  // sequence never reaches the terminal, and "%ls" is printed as it stands.
  EXPECT_TRUE(deliver(text('2', "#dev", "ann", "one\r\ntwo\rthree\xE2\x80\xA9" "four \x1b[2J%ls (x")));
  EXPECT_EQ(printed(), (Lines{"[HH:MM] <ann> one", "two", "three", "four ^[[2J%ls (x"}));
}

// replaceConsole returns the console it replaces. It is put back before the checks so that later
// output goes to the captured console again.
TEST_F(ChannelMessagesTest, LinesAreInTheSendersColour) {
  std::string screen;
  auto previous = replaceConsole(std::make_unique<Console>(std::make_unique<testing::RecordingTerminal>(screen),
                                                           Console::Options{.outputIsTerminal = true, .colors = true}));
  // 0xF9 keeps 9 in its low four bits, so both the message line and the topic line must start with
  // colorSequence(9, false).
  ann_->colorIndex = 0xF9;  // only the low four bits count: light blue
  deliver(text('2', "#dev", "ann", "hello"));
  deliver(newTopic("#dev", "news (ann)"));
  replaceConsole(std::move(previous));
  const std::string lightBlue = colorSequence(9, false);
  EXPECT_NE(screen.find(lightBlue + "["), std::string::npos) << screen;
  EXPECT_NE(screen.find(lightBlue + "The channel topic is 'news (ann)'"), std::string::npos) << screen;
}

// Lines for the local user ring the bell and, in a channel, stand out; the
// lines of a channel and of a private conversation go to their logs.
TEST_F(ChannelMessagesTest, MentionsAndPrivateMessagesNotifyAndConversationsAreLogged) {
  // The scratch directory holds the channel and private logs and is removed at the end of the
  // test.
  testing::ScratchDirectory logs;
  chatLog().configure({.directory = logs.path()});
  setNotificationSettings({.bell = true, .title = false, .highlight = true});
  std::string screen;
  auto previous = replaceConsole(std::make_unique<Console>(std::make_unique<testing::RecordingTerminal>(screen),
                                                           Console::Options{.outputIsTerminal = true, .colors = true}));
  ann_->colorIndex = 9;
  // The expectations below show that "me" as a whole word matches the nick "Me" in any case, while
  // "memes" and "meme" do not. The local user's own line does not notify. So the two bells come
  // from this line and from the private message.
  deliver(text('2', "#dev", "ann", "memes are not me"));
  deliver(text('2', "#Main", "ann", "meme"));
  deliver(text('2', "#dev", "Me", "talking to me", local()));  // the local user's own line
  deliver(Wire('E').text("ann").text("Me").text("psst \x1b[2J"));
  replaceConsole(std::move(previous));
  // Logging and notifications are global and the fixture does not reset them, so they are switched
  // off here.
  chatLog().configure({.enabled = false});
  setNotificationSettings({.bell = false, .title = false, .highlight = false});

  // Two bells in total: one for the mention and one for the private message.
  EXPECT_EQ(std::count(screen.begin(), screen.end(), '\a'), 2) << screen;
  const std::string highlighted = colorSequence(9, true) + "[";
  ASSERT_NE(screen.find(highlighted), std::string::npos) << screen;
  // A second search after the first match must fail, so only one line is highlighted.
  EXPECT_EQ(screen.find(highlighted, screen.find(highlighted) + 1), std::string::npos) << "only the mention";
  // Each log line is a date-and-time stamp followed by the console line. The #Main log keeps the
  // "#Main: " prefix because #Main is not the current channel.
  const std::string when = R"([0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} )";
  const std::string clock = R"(\[[0-9]{2}:[0-9]{2}\] )";
  EXPECT_THAT(logs.read("#dev.log"),
              ::testing::MatchesRegex(when + clock + "<ann> memes are not me\n" + when + clock + "<Me> talking to me\n"));
  EXPECT_THAT(logs.read("#Main.log"), ::testing::MatchesRegex(when + "#Main: " + clock + "<ann> meme\n"));
  // The private log shows the escape as "^[", written here with regex escapes.
  EXPECT_THAT(logs.read("ann.log"), ::testing::MatchesRegex(when + clock + R"(Message from ann: 'psst \^\[\[2J')" + "\n"));
}

TEST_F(ChannelMessagesTest, MessagesFailingTheirChecksShowNothing) {
  // Bob alone is put in #ops; the local user never joins it.
  User& bob = addRemote("bob");  // known, member of nothing
  registry().addToChannel("#ops", bob, false);
  Bytes zeroed = text('2', "#dev", "ann", "hi");
  // Zeroes the trailing 128 bytes, where text() placed the signature.
  std::fill(zeroed.end() - 128, zeroed.end(), 0);
  // A signature runs to the end of the datagram: a byte after it spoils it.
  Bytes longText = text('2', "#dev", "ann", "hi");
  longText.push_back(0);
  Bytes longTopic = newTopic("#dev", "sync (ann)");
  longTopic.push_back(0);
  const Lines heading = {"ChannelMsg", "Channel: #dev", "From: ann", "Message: hi"};
  struct Case {
    std::string what;
    Bytes message;
    Lines diagnostics;
  } cases[] = {
      {"unknown sender", text('2', "#dev", "zed", "hi"),
       {"ChannelMsg", "Channel: #dev", "From: zed", "Message: hi", "Sender is NOT in the list of users"}},
      {"channel not joined", text('A', "#ops", "bob", "hi"),
       {"ChannelMeMsg", "Channel: #ops", "From: bob", "Message: hi", "You are NOT joined to channel"}},
      {"sender not a member", text('2', "#dev", "bob", "hi"),
       {"ChannelMsg", "Channel: #dev", "From: bob", "Message: hi", "Sender is NOT joined to channel"}},
      {"signed with another key", text('2', "#dev", "ann", "hi", local()),
       {"ChannelMsg", "Channel: #dev", "From: ann", "Message: hi", "Digital signature is NOT valid"}},
      {"zero-filled signature", zeroed,
       {"ChannelMsg", "Channel: #dev", "From: ann", "Message: hi", "Digital signature is NOT valid"}},
      {"a byte after the signature", longText,
       {"ChannelMsg", "Channel: #dev", "From: ann", "Message: hi", "Digital signature is NOT valid"}},
      {"a byte after the topic's signature", longTopic,
       {"NewTopic", "Channel: #dev", "Topic: sync (ann)", "Sender is NOT in the list of users",
        "Digital signature is NOT valid"}},
      {"ends after the text", Wire('2').text("#dev").text("ann").text("hi"), {}},
      {"no text", Wire('2').text("#dev").text("ann"), {}},
  };
  // Every case is run silent and then with diagnostics. deliver() still reports each one as
  // handled. Silent runs print nothing, and diagnostic runs list the fields and then the check
  // that failed. The two unsigned cuts print nothing in either mode.
  for (const bool diagnostics : {false, true}) {
    for (const Case& c : cases) {
      clearOutput();
      verbose().messages = diagnostics;
      EXPECT_TRUE(deliver(c.message)) << c.what;
      EXPECT_EQ(printed(), diagnostics ? c.diagnostics : Lines{}) << c.what;
    }
  }
  // A sender under a flood ignore period is not heard.
  clearOutput();
  // A sender heard just now with 60 ignore seconds is refused. verbose().messages is still true
  // from the last pass, which is why a diagnostic line is printed.
  ann_->lastHeard = Registry::systemClock();
  ann_->ignoreSeconds = 60;
  EXPECT_TRUE(deliver(text('2', "#dev", "ann", "hi")));
  EXPECT_EQ(printed().back(), "Sender is NOT in the list of users");
  // A lone type byte is the only case that dispatch reports as not handled.
  EXPECT_FALSE(deliver(Wire('2'))) << "not a single field";
}

// The fields and the signature verdict come first, then the line itself. The CR splits both the
// "Message:" diagnostic and the shown line.
TEST_F(ChannelMessagesTest, ValidMessageDiagnosticsComeBeforeTheLine) {
  verbose().messages = true;
  deliver(text('2', "#dev", "ann", "a\rb"));
  EXPECT_EQ(printed(), (Lines{"ChannelMsg", "Channel: #dev", "From: ann", "Message: a", "b",
                              "Digital signature is valid", "[HH:MM] <ann> a", "b"}));
}

// The #Main topic is preset and is replaced anyway. "#main" still finds #Main, so the topic lookup
// ignores case, unlike the current-channel check for prefixes. The setter "ann" comes from the
// last parentheses.
TEST_F(ChannelMessagesTest, NewTopicFromItsSetterReplacesTheTopic) {
  Channel& main = *registry().findJoinedChannel("#Main");
  main.topic = "old (Me)";
  EXPECT_TRUE(deliver(newTopic("#dev", "weekly sync (ann)")));
  EXPECT_TRUE(deliver(newTopic("#main", "first (Me) more (ann)")));
  EXPECT_EQ(registry().currentChannel()->topic, "weekly sync (ann)");
  EXPECT_EQ(main.topic, "first (Me) more (ann)");
  EXPECT_EQ(printed(), (Lines{"[HH:MM] ann has set new topic", "The channel topic is 'weekly sync (ann)'",
                              "#Main: [HH:MM] ann has set new topic",
                              "#Main: The channel topic is 'first (Me) more (ann)'"}));
}

// Bob is known but not in #dev. Each case leaves the #dev topic unset, and with diagnostics its
// last line names the check that failed.
TEST_F(ChannelMessagesTest, NewTopicWithoutAFindableSetterIsDropped) {
  addRemote("bob");  // known, not in #dev
  struct Case {
    std::string what;
    std::string channel;
    std::string topic;
    const CryptoContext& signer;
    std::string diagnostic;  // the last diagnostics line
  } cases[] = {
      {"no space before the parenthesis", "#dev", "sync x(ann)", peer(), "Sender is NOT in the list of users"},
      {"no parenthesis", "#dev", "sync", peer(), "Sender is NOT in the list of users"},
      {"setter not a member", "#dev", "sync (bob)", peer(), "Sender is NOT joined to channel"},
      {"channel not joined", "#ops", "sync (ann)", peer(), "You are NOT joined to channel"},
      {"signed by another key", "#dev", "sync (ann)", local(), "Digital signature is NOT valid"},
  };
  for (const bool diagnostics : {false, true}) {
    for (const Case& c : cases) {
      clearOutput();
      verbose().messages = diagnostics;
      EXPECT_TRUE(deliver(newTopic(c.channel, c.topic, c.signer))) << c.what;
      EXPECT_FALSE(registry().currentChannel()->topic.has_value()) << c.what;
      const Lines lines = printed();
      if (!diagnostics) {
        EXPECT_EQ(lines, Lines{}) << c.what;
        continue;
      }
      // Between the fields and the checks: who sent it, as far as its source tells.
      ASSERT_GE(lines.size(), 4u) << c.what;
      EXPECT_EQ(Lines(lines.begin(), lines.begin() + 3),
                (Lines{"NewTopic", "Channel: " + c.channel, "Topic: " + c.topic}));
      EXPECT_EQ(lines.back(), c.diagnostic) << c.what;
    }
  }
}

// A 'C' message is unsigned, and one addressed to "whoever" is still taken. It sets a topic only
// in a joined channel that has none. It does not replace the #dev topic, and it does not create
// #ops.
TEST_F(ChannelMessagesTest, TopicIsTakenOnlyByAJoinedChannelWithoutOne) {
  verbose().messages = true;
  EXPECT_TRUE(deliver(Wire('C').text("whoever").text("#dev").text("weekly sync (ann)")));
  EXPECT_EQ(registry().currentChannel()->topic, "weekly sync (ann)");
  EXPECT_EQ(printed(), (Lines{"Topic", "To: whoever", "Channel: #dev", "Topic: weekly sync (ann)",
                              "The channel topic is 'weekly sync (ann)'"}));
  verbose().messages = false;
  clearOutput();
  EXPECT_TRUE(deliver(Wire('C').text("Me").text("#dev").text("other (bob)")));
  EXPECT_TRUE(deliver(Wire('C').text("Me").text("#ops").text("ops (bob)")));
  EXPECT_TRUE(deliver(Wire('C').text("Me").text("#Main").text("main (bob)")));
  EXPECT_EQ(registry().currentChannel()->topic, "weekly sync (ann)");
  EXPECT_EQ(registry().findChannel("#ops", false), nullptr);
  EXPECT_EQ(printed(), Lines{"#Main: The channel topic is 'main (bob)'"});
}

// The commands through to the wire and back: a typed line is shown when the
// program's own datagram returns; topics are composed with the setter's nick.
TEST_F(ChannelMessagesTest, CommandsSendAndTheReturningDatagramsAreShown) {
  bool echo = false;
  // echo is false. roundTrip runs a typed line, expects exactly one datagram, and delivers that
  // datagram back as if it had returned from the network.
  CommandContext commands{registry(), chatOperations(chat()), echo};
  const auto roundTrip = [&](std::string_view line) {
    sent().clear();
    EXPECT_EQ(executeLine(commands, line), 0) << line;
    EXPECT_EQ(sent().size(), 1u) << line;
    for (const auto& datagram : sent()) deliver(datagram.message());
  };
  roundTrip("hello there");
  roundTrip("/me waves");
  roundTrip("/topic weekly sync");
  roundTrip("/add more");
  // After the last roundTrip, sent()[0] is the /add datagram: " more (Me)" is appended to the
  // current topic, with the setter's nick.
  EXPECT_EQ(sent()[0].message(), signedLast(Wire('B').text("#dev").text("weekly sync (Me) more (Me)"), local()));
  EXPECT_EQ(printed(), (Lines{"[HH:MM] <Me> hello there", "[HH:MM] * Me waves", "[HH:MM] Me has set new topic",
                              "The channel topic is 'weekly sync (Me)'", "[HH:MM] Me has set new topic",
                              "The channel topic is 'weekly sync (Me) more (Me)'"}));
}

// Every prefix of every channel message under the sanitizers: a signed message
// cut anywhere shows nothing; a Topic shows only what it holds.
TEST_F(ChannelMessagesTest, CutDatagramsAreReadWithinTheirBounds) {
  const Bytes messages[] = {
      text('2', "#dev", "ann", "hello"),
      text('A', "#dev", "ann", "waves"),
      newTopic("#dev", "sync (ann)"),
  };
  // Every prefix of a signed message prints nothing. deliver() returns true for all prefixes
  // except the bare type byte, and no cut sets the topic.
  for (const Bytes& message : messages) {
    for (std::size_t length = 1; length < message.size(); ++length) {
      const Bytes cut(message.begin(), message.begin() + static_cast<std::ptrdiff_t>(length));
      EXPECT_EQ(deliver(cut), length > 1) << message[0] << " cut to " << length;
    }
  }
  EXPECT_EQ(printed(), Lines{});
  EXPECT_FALSE(registry().currentChannel()->topic.has_value());

  // Topic is unsigned. The first cut that ends inside the topic field sets the topic to "s", read
  // up to the end of the datagram without its zero byte. Longer cuts are ignored because #dev then
  // already has a topic.
  const Bytes topic = Wire('C').text("Me").text("#dev").text("sync (ann)");
  for (std::size_t length = 1; length < topic.size(); ++length) {
    deliver(Bytes(topic.begin(), topic.begin() + static_cast<std::ptrdiff_t>(length)));
  }
  EXPECT_EQ(printed(), Lines{"The channel topic is 's'"}) << "the first cut that reaches the topic sets it";
}

}  // namespace
}  // namespace corvatel
