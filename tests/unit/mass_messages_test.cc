/*
 * Tests mass text messages. These are the 'E' datagram, carrying sender, recipient and text, and
 * the '7' confirmation, which also carries status, gender, auto answer and a datagram id. The send
 * functions run on chat(); their datagrams are read back from sent() and their user-facing lines
 * from printed(). Incoming datagrams go through deliver or the dispatcher, and a message for the
 * local user queues its confirmation on replies_. The fixture adds three remote users beside the
 * local user "Me". block() puts a user in a running ignore period for the blocked-user cases.
 */
#include "messaging/mass_messages.h"

#include <gtest/gtest.h>

#include <functional>

#include "commands/command_line.h"
#include "commands/execute_command.h"
#include "console/colors.h"
#include "support/message_fixture.h"

namespace corvatel {
namespace {

using testing::Bytes;
using testing::Lines;
using testing::Wire;

TEST(StatusName, NamesTheFourStatusesAndShowsAnyOtherCharacter) {
  EXPECT_EQ(statusName('0'), "Normal");
  EXPECT_EQ(statusName('1'), "DND");
  EXPECT_EQ(statusName('2'), "Away");
  EXPECT_EQ(statusName('3'), "Offline");
  EXPECT_EQ(statusName('x'), "x");
  EXPECT_EQ(statusName('4'), "4");
  // The byte 0xE9 comes out as the two-byte UTF-8 form of code point 0xE9.
  EXPECT_EQ(statusName(static_cast<char>(0xE9)), "\xC3\xA9") << "a byte above 0x7F is still valid text";
}

class MassMessagesTest : public testing::MessageTest {
 protected:
  MassMessagesTest() {
    ann_ = &addRemote("ann", 9);
    bob_ = &addRemote("bob");
    // The capital in "Zed" checks that list order ignores case.
    zed_ = &addRemote("Zed");
  }

  // Puts a user under a flood ignore period that has just begun.
  static void block(User& user) {
    // The ignore period starts now and lasts 60 seconds, so it is still running throughout any
    // test.
    user.lastHeard = Registry::systemClock();
    user.ignoreSeconds = 60;
  }

  static Bytes massText(std::string_view from, std::string_view to, std::string_view text) {
    return Wire('E').text(from).text(to).text(text);
  }
  // A confirmation as this program sends it: female "Me", no auto answer.
  static Bytes confirmFromMe(char status, std::string_view to, std::string_view id) {
    return Wire('7').byte(static_cast<std::uint8_t>(status)).text(to).text("Me").byte('1').text("").zeros(1).text(id);
  }
  static Bytes confirm(char status, std::string_view to, std::string_view from, std::string_view id = "000000042") {
    return Wire('7').byte(static_cast<std::uint8_t>(status)).text(to).text(from).byte('0').text("").zeros(1).text(id);
  }
  // The nine id digits of a sent datagram.
  static std::string idOf(const testing::SentDatagram& datagram) {
    // The first byte is skipped and the next nine are taken.
    return std::string(datagram.bytes.begin() + 1, datagram.bytes.begin() + 10);
  }

  User* ann_ = nullptr;
  User* bob_ = nullptr;
  User* zed_ = nullptr;
};

TEST_F(MassMessagesTest, MsgSendsOneMassTextMsgUnderTheNickAsTyped) {
  // The lookup ignores case, but the datagram carries the nick as typed.
  EXPECT_EQ(sendMassTextMsg(chat(), "ANN", "hello \xC3\xA9"), 0);
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent()[0].to, replyTo(*ann_));
  EXPECT_EQ(sent()[0].heardOn, receiver());
  EXPECT_EQ(sent()[0].message(), Bytes(Wire('E').text("Me").text("ANN").text("hello \xC3\xA9")));
  EXPECT_EQ(printed(), Lines{}) << "nothing is shown on success";

  recorder().userResult = 7;
  // A send result of 7 is passed back unchanged; when the recorder reports 0, the call returns -1.
  EXPECT_EQ(sendMassTextMsg(chat(), "ann", "hi"), 7) << "a datagram that did not go out whole";
  recorder().userResult = 0;
  EXPECT_EQ(sendMassTextMsg(chat(), "ann", "hi"), -1) << "nothing sent is no success";
}

TEST_F(MassMessagesTest, ConfirmationCarriesTheLocalStatusAndTheConfirmedId) {
  // The confirmation carries the local user's current status, here '2'.
  registry().localUser().status = '2';
  EXPECT_EQ(sendMassTextMsgConfirm(chat(), "000000042", recipientOf(*ann_)), 0);
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent()[0].to, replyTo(*ann_));
  EXPECT_EQ(sent()[0].message(), confirmFromMe('2', "ann", "000000042"));
  recorder().userResult = 3;
  EXPECT_EQ(sendMassTextMsgConfirm(chat(), "000000042", recipientOf(*ann_)), 3);
}

TEST_F(MassMessagesTest, MassSendsOneDatagramToEveryUserInListOrder) {
  block(*bob_);
  EXPECT_EQ(sendMassTextMsgToAll(chat(), "all of you"), 0);
  // List order ignores case; the local user and a flood-blocked user are included.
  const std::pair<const User*, std::string> expected[] = {
      {ann_, "ann"}, {bob_, "bob"}, {&registry().localUser(), "Me"}, {zed_, "Zed"}};
  ASSERT_EQ(sent().size(), std::size(expected));
  for (std::size_t i = 0; i < sent().size(); ++i) {
    EXPECT_EQ(sent()[i].to, replyTo(*expected[i].first)) << i;
    EXPECT_EQ(sent()[i].message(), Bytes(Wire('E').text("Me").text(expected[i].second).text("all of you"))) << i;
    if (i > 0) {
      // Each datagram's id is compared with the one sent before it.
      EXPECT_NE(idOf(sent()[i]), idOf(sent()[i - 1])) << "every datagram has its own id";
    }
  }
  EXPECT_EQ(printed(), Lines{});

  clearOutput();
  recorder().userResult = 5;
  EXPECT_EQ(sendMassTextMsgToAll(chat(), "all of you"), 5);
  // The first send fails with 5, so the loop stops after one datagram and returns that result.
  EXPECT_EQ(sent().size(), 1u) << "the users after a failed send get nothing";
}

TEST_F(MassMessagesTest, RefusedInputPrintsItsLineAndSendsNothing) {
  block(*bob_);
  std::string pairs;  // 480 characters of two UTF-16 units each: 960 units
  // The limit counts UTF-16 units: these 1920 bytes pass, and one more 'x' makes 961 units.
  for (int i = 0; i < 480; ++i) pairs += "\xF0\x9F\x98\x80";
  const std::string tooLong = "Mass message length is limited to 960 characters";
  struct Case {
    std::string what;
    std::function<int()> send;
    Lines printed;  // empty: sent
  } cases[] = {
      {"msg without text", [&] { return sendMassTextMsg(chat(), "nobody", ""); }, {"Message text is not specified"}},
      {"msg without nick", [&] { return sendMassTextMsg(chat(), "", "hi"); }, {"Recipient is not specified"}},
      {"msg to a stranger", [&] { return sendMassTextMsg(chat(), "nobody", std::string(961, 'x')); },
       {"Recipient is not in the list of users"}},
      {"msg to a prefix of a nick", [&] { return sendMassTextMsg(chat(), "an", "hi"); },
       {"Recipient is not in the list of users"}},
      {"msg to a blocked user", [&] { return sendMassTextMsg(chat(), "bob", std::string(961, 'x')); },
       {"Recipient is temporary blocked"}},
      {"msg of 960 units", [&] { return sendMassTextMsg(chat(), "ann", std::string(960, 'x')); }, {}},
      {"msg of 960 units in pairs", [&] { return sendMassTextMsg(chat(), "ann", pairs); }, {}},
      {"msg of 961 units", [&] { return sendMassTextMsg(chat(), "ann", std::string(961, 'x')); }, {tooLong}},
      {"msg of 961 units in pairs", [&] { return sendMassTextMsg(chat(), "ann", pairs + "x"); }, {tooLong}},
      {"mass without text", [&] { return sendMassTextMsgToAll(chat(), ""); }, {"Message text is not specified"}},
      {"mass of 961 units", [&] { return sendMassTextMsgToAll(chat(), std::string(961, 'x')); }, {tooLong}},
  };
  for (const Case& c : cases) {
    clearOutput();
    // Refused input still returns 0; only the printed line and the empty sent() show the refusal.
    EXPECT_EQ(c.send(), 0) << c.what;
    EXPECT_EQ(printed(), c.printed) << c.what;
    EXPECT_EQ(sent().size(), c.printed.empty() ? 1u : 0u) << c.what;
  }

  // Without any user at all.
  Registry empty;
  // The context uses an empty registry with the fixture's outbox and replies.
  ChatContext nobody{empty, outbox_, local(), replies_};
  clearOutput();
  // With no users, the empty registry is reported, even though the text is empty too.
  EXPECT_EQ(sendMassTextMsgToAll(nobody, ""), 0);
  EXPECT_EQ(printed(), Lines{"There are no users in chat"});
  EXPECT_EQ(sent().size(), 0u);
}

TEST_F(MassMessagesTest, MessageForTheLocalUserIsShownAndConfirmedAfterADelay) {
  verbose().messages = true;
  {
    std::lock_guard roster(registry().lock());
    MessageOrigin origin{receiver(), address(kPeerAddress, kPeerPort), kReceivePort, false};
    // The recipient is compared without regard to case; line breaks become line feeds.
    EXPECT_TRUE(dispatcher_.dispatch(massText("ann", "mE", "one\r\ntwo \x1b[2J%ls"), origin, "000000077"));
  }
  EXPECT_EQ(printed(), (Lines{"MassTextMsg", "From: ann", "To: mE", "Message: one", "two ^[[2J%ls",
                              "[HH:MM] Message from ann: 'one", "two ^[[2J%ls'"}));
  EXPECT_EQ(sent().size(), 0u) << "the confirmation waits for its delay";
  EXPECT_EQ(replies_.pendingCount(), 1u);
  // Running the pending reply sends the confirmation with the received id and the local status,
  // '0' by default.
  replies_.runPending();
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent()[0].to, replyTo(*ann_)) << "to where the sender was last heard";
  EXPECT_EQ(sent()[0].message(), confirmFromMe('0', "ann", "000000077"));
}

TEST_F(MassMessagesTest, MessagesFailingTheirChecksAreNeitherShownNorConfirmed) {
  block(*bob_);
  struct Case {
    std::string what;
    Bytes message;
    Lines diagnostics;
  } cases[] = {
      {"unknown sender", massText("nobody", "Me", "hi"),
       {"MassTextMsg", "From: nobody", "To: Me", "Message: hi", "Sender is NOT in the list of users"}},
      {"blocked sender", massText("bob", "Me", "hi"),
       {"MassTextMsg", "From: bob", "To: Me", "Message: hi", "Sender is NOT in the list of users"}},
      {"for another user", massText("ann", "Zed", "hi"),
       {"MassTextMsg", "From: ann", "To: Zed", "Message: hi", "You are NOT a recipient of the message"}},
      {"no text", Wire('E').text("ann").text("Me"), {}},
  };
  // Every case runs with diagnostics off and then on; without them, no refusal prints anything.
  for (const bool diagnostics : {false, true}) {
    for (const Case& c : cases) {
      clearOutput();
      verbose().messages = diagnostics;
      EXPECT_TRUE(deliver(c.message)) << c.what;
      EXPECT_EQ(printed(), diagnostics ? c.diagnostics : Lines{}) << c.what;
      EXPECT_EQ(sent().size(), 0u) << c.what;
    }
  }
  EXPECT_FALSE(deliver(Wire('E'))) << "not a single field";
}

TEST_F(MassMessagesTest, ConfirmationLineNamesTheStatus) {
  const std::pair<char, std::string> cases[] = {
      {'0', "Normal"}, {'1', "DND"}, {'2', "Away"}, {'3', "Offline"}, {'x', "x"}, {'\x1b', "^["}};
  for (const auto& [status, name] : cases) {
    clearOutput();
    // The recipient "ME" matches the local "Me" regardless of case.
    EXPECT_TRUE(deliver(confirm(status, "ME", "ann")));
    EXPECT_EQ(printed(), Lines{"ann received the message in " + name + " mode"}) << name;
  }
  EXPECT_EQ(sent().size(), 0u) << "a confirmation is not answered";

  clearOutput();
  verbose().messages = true;
  EXPECT_TRUE(deliver(confirm('2', "Me", "ann", "000000009")));
  EXPECT_EQ(printed(), (Lines{"MassTextMsgConfirm", "Status: 2", "To: Me", "From: ann", "Gender: 0",
                              "Current auto answer: ", "DatagramID: 000000009",
                              "ann received the message in Away mode"}));
}

TEST_F(MassMessagesTest, ConfirmationsFailingTheirChecksShowNothing) {
  block(*bob_);
  struct Case {
    std::string what;
    Bytes message;
    std::string diagnostic;  // the last line with diagnostics on; empty: none at all
  } cases[] = {
      {"unknown sender", confirm('0', "Me", "nobody"), "Sender is NOT in the list of users"},
      {"blocked sender", confirm('0', "Me", "bob"), "Sender is NOT in the list of users"},
      {"for another user", confirm('0', "Zed", "ann"), "You are NOT a recipient of the message"},
      {"no id", Wire('7').byte('0').text("Me").text("ann").byte('0').text("").zeros(1), ""},
  };
  for (const bool diagnostics : {false, true}) {
    for (const Case& c : cases) {
      clearOutput();
      verbose().messages = diagnostics;
      EXPECT_TRUE(deliver(c.message)) << c.what;
      const Lines lines = printed();
      if (!diagnostics || c.diagnostic.empty()) {
        EXPECT_EQ(lines, Lines{}) << c.what;
      } else {
        // With diagnostics on, the seven field lines are printed as in the previous test, and the
        // reason takes the place of the result line.
        ASSERT_EQ(lines.size(), 8u) << c.what;
        EXPECT_EQ(lines.front(), "MassTextMsgConfirm");
        EXPECT_EQ(lines.back(), c.diagnostic) << c.what;
      }
    }
  }
  EXPECT_FALSE(deliver(Wire('7'))) << "not a single field";
}

TEST_F(MassMessagesTest, LinesAreInTheColourOfTheUserTheyAreAbout) {
  std::string screen;
  // The swapped-in console records colour sequences in screen; the previous console is put back
  // before the checks.
  auto previous = replaceConsole(std::make_unique<Console>(std::make_unique<testing::RecordingTerminal>(screen),
                                                           Console::Options{.outputIsTerminal = true, .colors = true}));
  ann_->colorIndex = 0xF9;  // only the low four bits count: light blue
  deliver(massText("ann", "Me", "hello"));
  deliver(confirm('0', "Me", "ann"));
  replaceConsole(std::move(previous));
  const std::string lightBlue = colorSequence(9, false);
  // The message line begins with "[" right after the colour sequence, and the confirmation line is
  // coloured the same way.
  EXPECT_NE(screen.find(lightBlue + "["), std::string::npos) << screen;
  EXPECT_NE(screen.find(lightBlue + "ann received the message in Normal mode"), std::string::npos) << screen;
}

// The commands through to the wire and back: the local user messages itself,
// sees the message and prints its own confirmation.
TEST_F(MassMessagesTest, CommandsSendAndTheLocalUserConfirmsItsOwnMessage) {
  bool echo = false;
  CommandContext commands{registry(), chatOperations(chat()), echo};
  // The quotes around 'me' are removed, and the lookup ignores case, so the local user is the
  // recipient; the datagram keeps "me" as typed.
  EXPECT_EQ(executeLine(commands, "/msg 'me' hello you"), 0);
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent()[0].message(), Bytes(Wire('E').text("Me").text("me").text("hello you")));
  const Bytes message = sent()[0].message();
  sent().clear();
  // Delivering the sent bytes back makes the local user receive its own message and answer it.
  deliver(message, true);
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent()[0].message(), confirmFromMe('0', "Me", "000000042"));
  deliver(sent()[0].message(), true);
  EXPECT_EQ(printed(), (Lines{"[HH:MM] Message from Me: 'hello you'", "Me received the message in Normal mode"}));

  clearOutput();
  EXPECT_EQ(executeLine(commands, "/mass hi all"), 0);
  // /mass sends one datagram for every user in the registry, the local user included.
  EXPECT_EQ(sent().size(), registry().users().size());
  clearOutput();
  EXPECT_EQ(executeLine(commands, "/msg bob hi"), 0) << "b encloses the recipient o";
  EXPECT_EQ(printed(), Lines{"Recipient is not in the list of users"});
}

// Every prefix of both messages under the sanitizers: read within its bounds;
// a text or id cut short is taken as far as it goes.
TEST_F(MassMessagesTest, CutDatagramsAreReadWithinTheirBounds) {
  const Bytes message = massText("ann", "Me", "hello");
  // Lengths above textStart keep at least one byte of text. Then the message is shown and
  // confirmed; a single type byte makes deliver return false.
  const std::size_t textStart = 1 + 4 + 3;
  for (std::size_t length = 1; length < message.size(); ++length) {
    clearOutput();
    EXPECT_EQ(deliver(Bytes(message.begin(), message.begin() + static_cast<std::ptrdiff_t>(length))), length > 1);
    const bool shown = length > textStart;
    EXPECT_EQ(printed().size(), shown ? 1u : 0u) << "cut to " << length;
    EXPECT_EQ(sent().size(), shown ? 1u : 0u) << "cut to " << length;
  }
  const Bytes confirmation = confirm('2', "Me", "ann");
  // The confirmation is shown only for lengths above idStart, that is, with fewer than ten bytes
  // cut from its end.
  const std::size_t idStart = confirmation.size() - 10;
  for (std::size_t length = 1; length < confirmation.size(); ++length) {
    clearOutput();
    EXPECT_EQ(deliver(Bytes(confirmation.begin(), confirmation.begin() + static_cast<std::ptrdiff_t>(length))),
              length > 1);
    EXPECT_EQ(printed().size(), length > idStart ? 1u : 0u) << "cut to " << length;
  }
}

}  // namespace
}  // namespace corvatel
