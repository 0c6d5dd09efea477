/*
 * Checks the one-to-one requests between users: beep ('H'), ping ('P'), information request ('F')
 * and reply ('G'), and flood notice ('Z'). Commands write a message after the 'X' frame header and
 * count a pending request on the target only when the send succeeds; when the input or the target
 * is unusable, they print a refusal and send nothing. deliver pairs incoming answers with pending
 * counters, answers requests at once, takes a key carried by a ping, and drops what is not
 * addressed to the local user or comes from a blocked one. The fixture records what would be sent
 * and printed.
 */
#include "messaging/user_requests.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "config/user_profile.h"
#include "support/message_fixture.h"

namespace corvatel {
namespace {

using testing::Bytes;
using testing::Lines;
using testing::Wire;

// A time of day with seconds, as pings carry it.
constexpr std::string_view kTimeWithSeconds = "[0-9]{2}:[0-9]{2}:[0-9]{2}";

class UserRequestsTest : public testing::MessageTest {
 protected:
  // ann_ is the remote user that most tests send to and hear from.
  UserRequestsTest() : ann_(&addRemote("ann", 12)) {}

  // A ping without a key part: type, parameter, recipient "Me", sender and time, each text written
  // by Wire.
  static Bytes pingPongFrom(char parameter, std::string_view from) {
    Wire wire('P');
    wire.byte(static_cast<std::uint8_t>(parameter)).text("Me").text(from).text("12:34:56");
    return wire;
  }
  // A ping that carries a key: after the time come 18 zero bytes and an empty text, then a
  // two-byte length and the key itself. keyLength may differ from the key's size, to try lengths
  // that do not fit.
  static Bytes pingPongWithKey(char parameter, const Bytes& key, std::size_t keyLength) {
    Wire wire('P');
    wire.byte(static_cast<std::uint8_t>(parameter)).text("Me").text("ann").text("12:34:56").zeros(18).text("");
    wire.number(static_cast<std::uint32_t>(keyLength), 2).raw(key);
    return wire;
  }
  static Bytes beepFrom(char parameter, std::string_view from = "ann") {
    return Wire('H').byte(static_cast<std::uint8_t>(parameter)).text("Me").text(from);
  }
  // After recipient and sender the fields are, in order: computer name, user name, IP addresses,
  // channel list, auto answer, domain, OS, chat software, full name, job, department, the two
  // phones, web, e-mail and post address, as the diagnostics below name them.
  static Bytes replyInfoFrom(std::string_view from = "ann") {
    Wire wire('G');
    wire.text("Me").text(from).text("PC7").text("annu").text("10.0.0.2").text("#Main#dev#").text("away");
    wire.text("LAB").text("Linux").text("Chat 2").text("Ann Lee").text("").text("QA").text("123").text("456");
    return wire.text("ann.example").text("ann@example.org").text("1 Road");
  }
  // The display order differs from the wire order: full name comes first, and the IP, channel and
  // auto-answer fields are not shown.
  static Lines informationLines() {
    return {"[HH:MM] Information about ann", "Full name: Ann Lee", "User name: annu", "Computer name: PC7",
            "Domain name: LAB", "OS: Linux", "Chat software: Chat 2", "Job: ", "Department: QA",
            "Work phone number: 123", "Mobile phone number: 456", "Web address: ann.example",
            "E-mail address: ann@example.org", "Post address: 1 Road"};
  }
  // The local user's personal texts, as the profile gives them.
  void givePersonalInfo() {
    // In the aggregate, user name comes before computer name, while the reply writes computer name
    // first; the remaining texts keep the same order in both.
    auto info = std::make_shared<PersonalInfo>();
    *info = {"me_user", "me_pc", "me_domain", "me_os", "me_chat", "Me Full", "dev", "R&D", "11", "22",
             "me.example", "me@example.org", "2 Lane"};
    registry().localUser().personalInfo = info;
  }
  // Puts `user` at the address delivered messages come from.
  void placeAtPeer(User& user) { user.replyAddress = address(kPeerAddress, kReceivePort); }

  User* ann_;
};

// Every send writes its layout behind the "X" and nine id digits, to the user's address.
TEST_F(UserRequestsTest, EachSendWritesItsLayout) {
  givePersonalInfo();
  // Joined channels appear in the reply's channel list, which reads "#dev#Main#" after joining
  // #Main and then #dev.
  join("#Main");
  join("#dev");
  const Bytes& key = local().publicKeyBlob();
  struct Case {
    std::string what;
    std::function<int()> send;
    Bytes message;
  };
  // The IP address and auto-answer fields go out as empty texts.
  Wire replyInfo('G');
  replyInfo.text("ann").text("Me").text("me_pc").text("me_user").text("").text("#dev#Main#").text("");
  replyInfo.text("me_domain").text("me_os").text("me_chat").text("Me Full").text("dev").text("R&D").text("11");
  replyInfo.text("22").text("me.example").text("me@example.org").text("2 Lane");
  // Beep and info requests carry the nick exactly as typed, while the replies and the beep
  // confirmation use the stored nick "ann"; the confirmation ends with an extra '1' byte.
  const Case cases[] = {
      {"Beep, the nick as typed", [&] { return beepUser(chat(), "ANN"); }, Wire('H').byte('0').text("ANN").text("Me")},
      {"Beep confirmation", [&] { return sendBeepConfirm(chat(), *ann_); },
       Wire('H').byte('1').text("ann").text("Me").byte('1')},
      {"Info, the nick as typed", [&] { return requestInfo(chat(), "Ann"); }, Wire('F').text("Ann").text("Me")},
      {"ReplyInfo", [&] { return sendReplyInfo(chat(), *ann_); }, replyInfo},
      {"Flood", [&] { return ignoreUser(chat(), "ann", 45); }, Wire('Z').text("ann").text("Me").text("45")},
  };
  for (const Case& c : cases) {
    clearOutput();
    // Reset so that no case finds ann blocked by an earlier Flood case.
    ann_->ignoreSeconds = 0;
    EXPECT_EQ(c.send(), 0) << c.what;
    ASSERT_EQ(sent().size(), 1u) << c.what;
    EXPECT_EQ(sent().front().to, replyTo(*ann_)) << c.what;
    // The first ten bytes are 'X' and nine digits; the layout after them is compared below.
    EXPECT_TRUE(std::regex_match(std::string(sent().front().bytes.begin(), sent().front().bytes.begin() + 10),
                                 std::regex("X[0-9]{9}")))
        << c.what;
    EXPECT_EQ(sent().front().message(), c.message) << c.what;
  }
  // PingPong: request and reply, each with the time of day and the local key.
  for (const bool reply : {false, true}) {
    clearOutput();
    EXPECT_EQ(sendPingPong(chat(), *ann_, reply), 0);
    ASSERT_EQ(sent().size(), 1u);
    const Bytes message = sent().front().message();
    // Each text ends with a terminating byte, so "ann" takes 4 bytes and "Me" takes 3, which puts
    // the time at offset 9.
    const std::size_t timeAt = 1 + 1 + 4 + 3;  // type, parameter, "ann", "Me"
    // The time's 8 characters and its terminator must be present before the time is read.
    ASSERT_GT(message.size(), timeAt + 9);
    const std::string time(message.begin() + timeAt, message.begin() + timeAt + 8);
    EXPECT_TRUE(std::regex_match(time, std::regex(std::string(kTimeWithSeconds)))) << time;
    Wire expected('P');
    // The expected layout reuses the time that was actually sent, since that time follows the
    // clock.
    expected.byte(reply ? '1' : '0').text("ann").text("Me").text(time).zeros(18).text("");
    expected.number(static_cast<std::uint32_t>(key.size()), 2).raw(key);
    EXPECT_EQ(message, expected.bytes());
  }
}

TEST_F(UserRequestsTest, CommandsRefuseTheirInputAndSendNothing) {
  // bob is blocked: he was heard just now and is ignored for 60 seconds.
  User& bob = addRemote("bob");
  bob.lastHeard = Registry::systemClock();
  bob.ignoreSeconds = 60;
  struct Case {
    std::string what;
    std::function<int()> command;
    std::string line;
  };
  // Each refusal prints one line and returns 0, not an error. The timeout is checked before the
  // nick. Nicks are matched without regard to case, so "BOB" counts as blocked and "me" counts as
  // the local user.
  const Case cases[] = {
      {"beep without nick", [&] { return beepUser(chat(), ""); }, "Recipient is not specified"},
      {"ping unknown", [&] { return pingUser(chat(), "zed"); }, "Recipient is not in the list of users"},
      {"info blocked", [&] { return requestInfo(chat(), "bob"); }, "Recipient is temporary blocked"},
      {"beep blocked", [&] { return beepUser(chat(), "BOB"); }, "Recipient is temporary blocked"},
      {"flood 0 without nick", [&] { return ignoreUser(chat(), "", 0); }, "Incorrect timeout value specified"},
      {"flood negative", [&] { return ignoreUser(chat(), "ann", -5); }, "Incorrect timeout value specified"},
      {"flood without nick", [&] { return ignoreUser(chat(), "", 30); }, "Recipient is not specified"},
      {"flood unknown", [&] { return ignoreUser(chat(), "zed", 30); }, "Recipient is not in the list of users"},
      {"flood self", [&] { return ignoreUser(chat(), "me", 30); }, "It is impossible to block yourself"},
  };
  for (const Case& c : cases) {
    clearOutput();
    EXPECT_EQ(c.command(), 0) << c.what;
    EXPECT_EQ(printed(), Lines{c.line}) << c.what;
    EXPECT_TRUE(sent().empty()) << c.what;
  }
  // Refusing to block oneself leaves the local user's own period at 0.
  EXPECT_EQ(registry().localUser().ignoreSeconds, 0);
}

// A request that does not go out whole counts nothing and blocks nobody.
TEST_F(UserRequestsTest, FailedSendsChangeNothing) {
  // Every command hands the recorder's send result back unchanged.
  recorder().userResult = 7;
  EXPECT_EQ(beepUser(chat(), "ann"), 7);
  EXPECT_EQ(pingUser(chat(), "ann"), 7);
  EXPECT_EQ(requestInfo(chat(), "ann"), 7);
  EXPECT_EQ(ignoreUser(chat(), "ann", 30), 7);
  recorder().userResult = 0;
  // A send result of 0 counts as nothing sent and is returned as -1.
  EXPECT_EQ(beepUser(chat(), "ann"), -1) << "nothing sent is a failure";
  // A failed send changes no pending counter and no ignore period.
  EXPECT_EQ(ann_->pendingBeeps, 0);
  EXPECT_EQ(ann_->pendingPings, 0);
  EXPECT_EQ(ann_->pendingInfo, 0);
  EXPECT_EQ(ann_->ignoreSeconds, 0);
  EXPECT_EQ(printed(), Lines{});
}

// Each answer is shown once per request; unsolicited ones print nothing and
// leave their counter at 0.
TEST_F(UserRequestsTest, AnswersPairWithRequests) {
  // counter points at the member that the request increments.
  struct Case {
    std::string what;
    std::function<int()> request;
    Bytes answer;
    std::int32_t User::*counter;
    Lines shown;
    bool diagnostics;
  };
  const Case cases[] = {
      {"beep", [&] { return beepUser(chat(), "ann"); }, beepFrom('1'), &User::pendingBeeps, {"[HH:MM] ann confirmed beep"},
       false},
      {"ping, diagnostics off", [&] { return pingUser(chat(), "ann"); }, pingPongFrom('1', "ann"), &User::pendingPings,
       {}, false},
      {"ping, diagnostics on", [&] { return pingUser(chat(), "ann"); }, pingPongFrom('1', "ann"), &User::pendingPings,
       {"PingPong", "Parameter: 1", "To: Me", "From: ann", "CurrentTime: 12:34:56",
        "[HH:MM:SS] ann was pinged successfully at 12:34:56"},
       true},
      {"info", [&] { return requestInfo(chat(), "ann"); }, replyInfoFrom(), &User::pendingInfo, informationLines(), false},
  };
  for (const Case& c : cases) {
    // With diagnostics on, the ping answer lists its fields before the success line.
    verbose().messages = c.diagnostics;
    ASSERT_EQ(c.request(), 0) << c.what;
    EXPECT_EQ(ann_->*c.counter, 1) << c.what;
    clearOutput();
    EXPECT_TRUE(deliver(c.answer)) << c.what;
    Lines shown = printed();
    // Leading times that include seconds are normalized, so the clock does not matter.
    for (std::string& line : shown) line = std::regex_replace(line, std::regex("^\\[\\d\\d:\\d\\d:\\d\\d\\]"), "[HH:MM:SS]");
    EXPECT_EQ(shown, c.shown) << c.what;
    // The answer uses up the pending request.
    EXPECT_EQ(ann_->*c.counter, 0) << c.what;
    verbose().messages = false;
    clearOutput();
    // A second, unsolicited answer stays silent and does not push the counter below 0.
    EXPECT_TRUE(deliver(c.answer)) << c.what;
    EXPECT_EQ(printed(), Lines{}) << c.what << ": unsolicited";
    EXPECT_EQ(ann_->*c.counter, 0) << c.what;
    EXPECT_TRUE(sent().empty()) << c.what;
  }
}

TEST_F(UserRequestsTest, RequestsAreAnsweredAtOnce) {
  givePersonalInfo();
  // Ping: the reply carries the local key.
  EXPECT_TRUE(deliver(pingPongFrom('0', "ann")));
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent().front().to, replyTo(*ann_));
  EXPECT_EQ(sent().front().message().at(1), '1');
  EXPECT_EQ(ann_->pendingPings, 0);
  // Info: the reply carries the personal texts.
  clearOutput();
  // The recipient "ME" matches the local nick without regard to case, and the reply is a 'G'.
  EXPECT_TRUE(deliver(Wire('F').text("ME").text("ann")));
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent().front().message().at(0), 'G');
  // Any other parameter: nothing.
  clearOutput();
  // Parameter '7' is neither a request nor an answer, for ping or for beep.
  EXPECT_TRUE(deliver(pingPongFrom('7', "ann")));
  EXPECT_TRUE(deliver(beepFrom('7')));
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(printed(), Lines{});
}

// Without a terminal the bell cannot ring, so the beep is not confirmed; on a
// terminal the bell rings and the confirmation goes back.
TEST_F(UserRequestsTest, BeepIsConfirmedOnlyWhenTheBellRang) {
  // The default console has no terminal, so there is no bell and no confirmation.
  EXPECT_TRUE(deliver(beepFrom('0')));
  EXPECT_TRUE(sent().empty());

  std::string screen;
  // A console writing to a recorded terminal is swapped in, and the previous console is restored
  // right after the delivery, before the checks run.
  auto previous = replaceConsole(std::make_unique<Console>(std::make_unique<testing::RecordingTerminal>(screen),
                                                           Console::Options{true, false}));
  EXPECT_TRUE(deliver(beepFrom('0')));
  replaceConsole(std::move(previous));
  // The bell character reached the terminal.
  EXPECT_NE(screen.find('\a'), std::string::npos);
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent().front().message(), Wire('H').byte('1').text("ann").text("Me").byte('1').bytes());
}

TEST_F(UserRequestsTest, PingPongHandsOverTheSendersKey) {
  const PublicKey oldKey = ann_->publicKey;
  const Bytes newKey{1, 2, 3, 4, 5};
  struct Case {
    std::string what;
    Bytes message;
    Bytes key;
  };
  const Case cases[] = {
      {"no key part", pingPongFrom('7', "ann"), oldKey.blob()},
      {"length beyond the datagram", pingPongWithKey('7', newKey, 6), oldKey.blob()},
      {"length 0", pingPongWithKey('7', newKey, 0), oldKey.blob()},
      {"cut in the reserved bytes", Bytes(Wire('P').byte('7').text("Me").text("ann").text("1").zeros(5).bytes()), oldKey.blob()},
      {"the key", pingPongWithKey('7', newKey, 5), newKey},
      {"bytes after the key are not part of it", pingPongWithKey('7', Bytes{9, 8, 7, 6}, 3), Bytes{9, 8, 7}},
  };
  // A key is taken only when its length is above 0 and its bytes fit in the datagram; the length
  // decides how many bytes form the key, and any parameter, '7' included, carries it. publicKey is
  // reset before each case.
  for (const Case& c : cases) {
    ann_->publicKey = oldKey;
    EXPECT_TRUE(deliver(c.message)) << c.what;
    EXPECT_EQ(ann_->publicKey.blob(), c.key) << c.what;
  }
}

// The key a PingPong hands over replaces the one the sender's messages were
// checked with; a blob that is no key leaves the sender without a usable one.
TEST_F(UserRequestsTest, AKeyHandedOverByPingPongChecksTheSendersNextMessages) {
  // ann joins #Main, the current channel, so ann's signed lines are shown.
  registry().setCurrentChannel(&join("#Main"));
  registry().addToChannel("#Main", *ann_, false);
  // Builds a #Main line from ann, signed with the given context.
  auto lineSignedBy = [](const CryptoContext& signer) {
    return signedLast(Wire('2').text("#Main").text("ann").text("hello"), signer);
  };
  const Lines shown{"[HH:MM] <ann> hello"};
  // ann starts with the peer's key, so the peer's signature checks.
  EXPECT_TRUE(deliver(lineSignedBy(peer())));
  EXPECT_EQ(printed(), shown);

  const Bytes& newKey = local().publicKeyBlob();
  // After the handover only lines signed by local() check.
  EXPECT_TRUE(deliver(pingPongWithKey('7', newKey, newKey.size())));
  EXPECT_TRUE(hasUsableKey(*ann_));
  clearOutput();
  EXPECT_TRUE(deliver(lineSignedBy(peer())));
  // A line whose signature fails is dropped without any message.
  EXPECT_EQ(printed(), Lines{}) << "signed with the replaced key";
  EXPECT_TRUE(deliver(lineSignedBy(local())));
  EXPECT_EQ(printed(), shown);

  // Five arbitrary bytes are no key: ann is left without a usable key, and even the local
  // signature no longer checks.
  EXPECT_TRUE(deliver(pingPongWithKey('7', Bytes{1, 2, 3, 4, 5}, 5)));
  EXPECT_FALSE(hasUsableKey(*ann_));
  clearOutput();
  EXPECT_TRUE(deliver(lineSignedBy(local())));
  EXPECT_EQ(printed(), Lines{});
}

TEST_F(UserRequestsTest, FloodNoticeIsOnlyShown) {
  // A notice that ann ignores us is only printed: it blocks no one and sends nothing back.
  EXPECT_TRUE(deliver(Wire('Z').text("me").text("ann").text("60")));
  EXPECT_EQ(printed(), Lines{"[HH:MM] [Flood protection notification] ann is ignoring our messages for 60 seconds"});
  EXPECT_EQ(ann_->ignoreSeconds, 0);
  EXPECT_EQ(registry().localUser().ignoreSeconds, 0);
  EXPECT_TRUE(sent().empty());
}

// The common checks of every handler, with their diagnostics on and off.
TEST_F(UserRequestsTest, HandlersDropWhatIsNotForThem) {
  User& bob = addRemote("bob");
  bob.lastHeard = Registry::systemClock();
  bob.ignoreSeconds = 60;
  // The counters are set to 1 to show that no dropped answer uses them up.
  ann_->pendingBeeps = ann_->pendingPings = ann_->pendingInfo = 1;
  struct Case {
    std::string what;
    Bytes message;
    Lines diagnostics;
  };
  // A blocked sender is reported as not in the list of users. With diagnostics on, each dropped
  // message prints its fields and then the reason.
  const Case cases[] = {
      {"Beep from unknown", beepFrom('0', "zed"),
       {"Beep", "Parameter: 0", "To: Me", "From: zed", "Sender is NOT in the list of users"}},
      {"Beep to another", Wire('H').byte('1').text("carl").text("ann"),
       {"Beep", "Parameter: 1", "To: carl", "From: ann", "You are NOT a recipient of the message"}},
      {"PingPong from blocked", pingPongFrom('0', "bob"),
       {"PingPong", "Parameter: 0", "To: Me", "From: bob", "CurrentTime: 12:34:56", "Sender is NOT in the list of users"}},
      {"Info to another", Wire('F').text("carl").text("ann"),
       {"Info", "From: ann", "To: carl", "You are NOT a recipient of the message"}},
      {"ReplyInfo from unknown", replyInfoFrom("zed"),
       {"ReplyInfo", "From: zed", "To: Me", "Computer name: PC7", "User name: annu", "IP addresses: 10.0.0.2",
        "List of channels: #Main#dev#", "Current auto answer: away", "Domain name: LAB", "OS: Linux",
        "Chat software: Chat 2", "Full name: Ann Lee", "Job: ", "Department: QA", "Work phone number: 123",
        "Mobile phone number: 456", "Web address: ann.example", "E-mail address: ann@example.org",
        "Post address: 1 Road", "Sender is NOT in the list of users"}},
      {"Flood to another", Wire('Z').text("carl").text("ann").text("5"),
       {"Flood", "To: carl", "From: ann", "Seconds: 5", "You are NOT a recipient of the message"}},
      {"a missing field", Wire('Z').text("Me").text("ann"), {}},
  };
  for (const bool diagnostics : {false, true}) {
    for (const Case& c : cases) {
      clearOutput();
      verbose().messages = diagnostics;
      EXPECT_TRUE(deliver(c.message)) << c.what;
      // The flood message without its seconds is still accepted by deliver, but it prints nothing
      // either way.
      EXPECT_EQ(printed(), diagnostics ? c.diagnostics : Lines{}) << c.what;
      EXPECT_TRUE(sent().empty()) << c.what;
    }
  }
  EXPECT_EQ(ann_->pendingBeeps + ann_->pendingPings + ann_->pendingInfo, 3);
  // A message holding only its type byte cannot be read, so deliver returns false.
  for (const char type : {'H', 'P', 'F', 'G', 'Z'}) EXPECT_FALSE(deliver(Wire(type))) << type << ": not a single field";
}

// Ignoring a user: its messages are dropped and commands to it refused until
// the period from its lastHeard is over.
TEST_F(UserRequestsTest, IgnoredUserIsBlockedForThePeriod) {
  // A pending beep, to see whether the blocked confirmation uses it up.
  ann_->pendingBeeps = 1;
  EXPECT_EQ(ignoreUser(chat(), "ann", 30), 0);
  EXPECT_EQ(printed(), Lines{"[HH:MM] [Flood protection] Ignoring ann's messages for 30 seconds..."});
  EXPECT_EQ(ann_->ignoreSeconds, 30);
  clearOutput();
  // While ann is ignored, the confirmation is dropped, and the pending beep stays.
  EXPECT_TRUE(deliver(beepFrom('1')));
  EXPECT_EQ(beepUser(chat(), "ann"), 0);
  EXPECT_EQ(printed(), Lines{"Recipient is temporary blocked"});
  EXPECT_EQ(ann_->pendingBeeps, 1);
  // Thirty seconds after it was last heard, it is heard again.
  ann_->lastHeard -= 30;
  clearOutput();
  EXPECT_TRUE(deliver(beepFrom('1')));
  EXPECT_EQ(printed(), Lines{"[HH:MM] ann confirmed beep"});
}

// The receive path reports a flooding source: each remote user heard there and
// not yet ignored is told once and ignored for the configured time.
TEST_F(UserRequestsTest, FloodingSourceIsBlocked) {
  // The configured ignore time goes into every notice and every new period.
  flood_.ignoreTime = 45;
  User& bob = addRemote("bob", 9);
  User& carl = addRemote("carl");
  placeAtPeer(*ann_);
  placeAtPeer(bob);
  // ann, bob and carl all send from the peer address, while dave does not.
  placeAtPeer(carl);
  carl.lastHeard = Registry::systemClock();
  carl.ignoreSeconds = 60;  // already ignored
  bob.lastHeard = Registry::systemClock() - 3600;  // silent for long: still blocked from now on
  addRemote("dave");        // elsewhere

  // A frame header with nine digits, wrapping an unknown message type 'y'.
  const Bytes datagram = Wire('X').raw("000000042").raw(Wire('y').text("junk").bytes()).bytes();
  const std::optional<Frame> frame = acceptFrame(datagram);
  ASSERT_TRUE(frame);
  // Any datagram counts, of a type this program knows or not.
  const ReceivedDatagram received{*frame, address(kPeerAddress, kPeerPort), receiver(), kReceivePort, false};
  // Each user at the source who is not yet ignored is sent a notice from the local user, reported
  // on the console and given 45 seconds; carl keeps 60 and is not told again.
  dispatcher_.onFlood(received);
  ASSERT_EQ(sent().size(), 2u);
  EXPECT_EQ(sent()[0].message(), Wire('Z').text("ann").text("Me").text("45").bytes());
  EXPECT_EQ(sent()[1].message(), Wire('Z').text("bob").text("Me").text("45").bytes());
  EXPECT_EQ(printed(), (Lines{"[HH:MM] [Flood protection] Ignoring ann's messages for 45 seconds...",
                              "[HH:MM] [Flood protection] Ignoring bob's messages for 45 seconds..."}));
  EXPECT_EQ(ann_->ignoreSeconds, 45);
  EXPECT_EQ(bob.ignoreSeconds, 45);
  EXPECT_EQ(carl.ignoreSeconds, 60);
  // A blocked user no longer looks up as usable.
  EXPECT_FALSE(registry().lookupUser("ann").usable);
  EXPECT_FALSE(registry().lookupUser("bob").usable);

  // Once blocked, a further flooding datagram tells nobody again; nor does a
  // dispatcher that has no flood settings.
  clearOutput();
  // Both users are already blocked, so nothing is sent and nothing is printed.
  dispatcher_.onFlood(received);
  // Reset, so that only the missing flood settings keep the bare dispatcher from acting.
  ann_->ignoreSeconds = bob.ignoreSeconds = 0;
  // A dispatcher built from the chat alone has no flood settings.
  Dispatcher bare(chat());
  bare.onFlood(received);
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(printed(), Lines{});
}

// Every prefix of every message here under the sanitizers: nothing is read
// beyond the datagram.
TEST_F(UserRequestsTest, CutDatagramsAreReadWithinTheirBounds) {
  // Large counters mean no cut answer that is accepted can meet a counter of 0.
  ann_->pendingBeeps = ann_->pendingPings = ann_->pendingInfo = 1000;
  const Bytes messages[] = {
      beepFrom('1'), pingPongWithKey('1', Bytes{1, 2, 3}, 3), Wire('F').text("Me").text("ann"), replyInfoFrom(),
      Wire('Z').text("Me").text("ann").text("60"),
  };
  for (const Bytes& message : messages) {
    // Every length short of the whole message is tried; only the one-byte prefix, the type alone,
    // must be refused, and longer ones may be accepted or dropped.
    for (std::size_t length = 1; length < message.size(); ++length) {
      const Bytes cut(message.begin(), message.begin() + static_cast<std::ptrdiff_t>(length));
      const bool handled = deliver(cut);
      if (length == 1) {
        EXPECT_FALSE(handled) << message[0] << ": nothing to read";
      }
    }
  }
  // The full key ping is never delivered, and every prefix of it cuts into the key, so ann keeps
  // the peer's key.
  const Bytes& peerKey = peer().publicKeyBlob();
  EXPECT_EQ(ann_->publicKey.blob(), peerKey) << "no cut PingPong hands over a key";
}

}  // namespace
}  // namespace corvatel
