/*
 * Checks what happens to signed messages from a user whose public key is not known. They are held
 * in chat().heldMessages and a PingPong '0' request is sent to him. Once a message carrying his
 * key arrives they are verified and shown in their order; if it does not arrive, they are dropped
 * when their hold runs out. The fixture makes Bob such a user in #Main and the secure @room and
 * gives the held messages a clock that reads now_. Its helpers build signed wire messages, count
 * the key requests among the sent datagrams, and dispatch without sending scheduled replies.
 */
#include "messaging/key_recovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "messaging/secure_channels.h"
#include "support/message_fixture.h"
#include "support/rc4.h"

namespace corvatel {
namespace {

using testing::Bytes;
using testing::Lines;
using testing::Wire;

// Bob is in #Main (current) and @room but known without a key, as a ReplyHere
// leaves him.
class KeyRecoveryTest : public testing::MessageTest {
 protected:
  KeyRecoveryTest() : bob_(addRemote("bob", 10, false)) {
    // The held messages get a clock that reads now_, so a test moves their time by adding to now_.
    chat().heldMessages = HeldMessages([this] { return now_; });
    Channel& main = join("#Main");
    EXPECT_EQ(joinSecureChannel(chat(), "@room", "secret"), 0);
    registry().addToChannel("#Main", bob_, false);
    registry().addMember(*registry().findJoinedChannel("@room"), bob_);
    registry().setCurrentChannel(&main);
    // Messages come from the address Bob is heard at.
    bob_.replyAddress = address(kPeerAddress, kReceivePort);
    // The setup output is cleared so that each test sees only its own.
    clearOutput();
  }

  static Bytes line(std::string_view text, char type = '2') {
    // By default this is a plain channel line; type 'A' gives the action form, shown as "* bob
    // two".
    return signedLast(Wire(type).text("#Main").text("bob").text(text));
  }
  // Bob's answer to a key request, carrying his key.
  static Bytes pingPongAnswer() {
    const Bytes& key = peer().publicKeyBlob();
    // A PingPong answer ('1') from Bob to Me, ending with a two-byte key length followed by the
    // key itself.
    return Wire('P').byte('1').text("Me").text("bob").text("12:34:56").zeros(18).text("")
        .number(static_cast<std::uint32_t>(key.size()), 2).raw(key);
  }
  // The key requests sent so far: PingPong '0' to Bob.
  int keyRequests() {
    int count = 0;
    for (const auto& datagram : sent()) {
      const Bytes message = datagram.message();
      // A request is a PingPong with '0' as its second byte, sent to Bob's reply address; answers
      // carry '1' instead.
      if (message.size() > 1 && message[0] == 'P' && message[1] == '0' && datagram.to == replyTo()) ++count;
    }
    return count;
  }
  // Hands over a message without sending the replies it scheduled.
  void dispatchOnly(const Bytes& message) {
    // Dispatch runs under the registry lock, and the replies it schedules stay pending in replies_
    // until runPending is called.
    std::lock_guard roster(registry().lock());
    dispatcher_.dispatch(message, MessageOrigin{receiver(), address(kPeerAddress, kPeerPort), kReceivePort, false},
                         "000000043");
  }

  HeldMessages::Clock::time_point now_{};
  User& bob_;
};

// Every signed message, unsigned (for the secure texts: the fields before the
// length, then the plain text), how it is signed, and what it shows once Bob's
// key has made it verifiable.
enum class Signing { Last, WithLength, SecureMembership, SecureText };
struct SignedCase {
  const char* what;
  Signing signing;
  Bytes fields;
  std::string text;
  Lines shown;
};

class KeyRecoveryCaseTest : public KeyRecoveryTest, public ::testing::WithParamInterface<SignedCase> {
 protected:
  // Last and WithLength sign the fields as they are, and SecureMembership puts 'Q' before the
  // signed fields; SecureText leaves the switch to build the encrypted form.
  static Bytes signedMessage(const SignedCase& c) {
    switch (c.signing) {
      case Signing::Last:
        return signedLast(c.fields);
      case Signing::WithLength:
        return signedWithLength(c.fields);
      case Signing::SecureMembership:
        return Wire('Q').raw(signedWithLength(c.fields));
      case Signing::SecureText:
        break;
    }
    // The plain text is sent NUL-terminated, so "psst" gives 5 bytes and length 5. The length is
    // written in two bytes before the RC4 text, which is made with the channel key of
    // kSecretDigest.
    Bytes plain(c.text.begin(), c.text.end());
    plain.push_back(0);
    const auto length = static_cast<std::uint32_t>(plain.size());
    // The signature covers the fields, the length and the plain text, not the ciphertext, because
    // the first byte of covered is skipped when signing.
    const Bytes covered = Wire('x').raw(c.fields).number(length, 2).raw(plain);
    return Wire('Q').raw(c.fields).number(length, 2)
        .raw(testing::rc4(testing::channelKeyOf(testing::kSecretDigest), plain)).number(128, 2)
        .raw(signature(peer(), Bytes(covered.begin() + 1, covered.end())));
  }
};

TEST_P(KeyRecoveryCaseTest, IsHeldAskedForAndHandledWhenTheKeyArrives) {
  // The message is accepted but held: nothing is shown, one request goes out, and Bob has one ping
  // pending.
  EXPECT_TRUE(deliver(signedMessage(GetParam())));
  EXPECT_EQ(printed(), Lines{});
  EXPECT_EQ(keyRequests(), 1);
  EXPECT_EQ(bob_.pendingPings, 1);

  clearOutput();
  deliver(pingPongAnswer());
  // The answer itself prints nothing, so every line printed here comes from the held message.
  EXPECT_EQ(printed(), GetParam().shown);
  EXPECT_TRUE(chat().heldMessages.empty());
}

INSTANTIATE_TEST_SUITE_P(
    EverySignedMessage, KeyRecoveryCaseTest,
    ::testing::Values(
        SignedCase{"ChannelMsg", Signing::Last, Wire('2').text("#Main").text("bob").text("hi"), "",
                   {"[HH:MM] <bob> hi"}},
        SignedCase{"ChannelMeMsg", Signing::Last, Wire('A').text("#Main").text("bob").text("waves"), "",
                   {"[HH:MM] * bob waves"}},
        SignedCase{"NewTopic", Signing::Last, Wire('B').text("#Main").text("plans (bob)"), "",
                   {"[HH:MM] bob has set new topic", "The channel topic is 'plans (bob)'"}},
        SignedCase{"NickName", Signing::Last, Wire('3').text("bob").text("rob").byte('0'), "",
                   {"bob has changed his nickname to rob"}},
        SignedCase{"NewStatus", Signing::WithLength, Wire('D').text("bob").byte('2').byte('0').text("lunch"), "",
                   {"[HH:MM] bob has changed his status to Away ('lunch')"}},
        SignedCase{"Leave", Signing::Last, Wire('5').text("bob").text("#Main").byte('0'), "",
                   {"[HH:MM] bob has left #Main channel"}},
        SignedCase{"SecureChannelMsg", Signing::SecureText, Wire('0').text("@room").text("bob"), "psst",
                   {"@room: [HH:MM] <bob> psst"}},
        SignedCase{"SecureNewTopic", Signing::SecureText, Wire('3').text("@room"), "hush (bob)",
                   {"@room: [HH:MM] bob has set new topic", "@room: The channel topic is 'hush (bob)'"}},
        SignedCase{"SecureLeave", Signing::SecureMembership, Wire('7').text("bob").text("@room").byte('0'), "",
                   {"[HH:MM] bob has left @room channel"}}),
    [](const ::testing::TestParamInfo<SignedCase>& info) { return std::string(info.param.what); });

TEST_F(KeyRecoveryTest, HeldLinesComeInOrderBeforeLaterOnesWhicheverMessageBringsTheKey) {
  struct Carrier {
    const char* what;
    Bytes message;
    Lines before;  // what the carrier itself prints
  } carriers[] = {
      {"PingPong answer", pingPongAnswer(), {}},
      {"Join of #Main", [] {
         Wire wire('4');
         wire.text("bob").text("#Main").byte('0').byte('0').zeros(1).number(kProtocolVersion, 4).zeros(16);
         wire.zeros(1).byte('1').number(0x00555555, 4).zeros(1).zeros(18).text("");
         const Bytes& key = peer().publicKeyBlob();
         wire.number(static_cast<std::uint32_t>(key.size()), 2).raw(key).byte(0);
         // This Join carries Bob's key as a two-byte length followed by the key, and it is signed
         // with its length.
         return signedWithLength(wire);
       }(), {"[HH:MM] bob has joined to #Main channel"}},
  };
  // Each carrier of Bob's key is tried in turn. His key is reset, two lines are held, the carrier
  // arrives, and a third line follows. The held lines must print after whatever the carrier prints
  // and before the third line.
  for (const Carrier& carrier : carriers) {
    SCOPED_TRACE(carrier.what);
    bob_.publicKey = PublicKey();
    clearOutput();
    deliver(line("one"));
    deliver(line("two", 'A'));
    EXPECT_EQ(printed(), Lines{});
    deliver(carrier.message);
    deliver(line("three"));
    Lines expected = carrier.before;
    for (const char* shown : {"[HH:MM] <bob> one", "[HH:MM] * bob two", "[HH:MM] <bob> three"}) expected.push_back(shown);
    EXPECT_EQ(printed(), expected);
    now_ += HeldMessages::kRequestInterval;  // the next round may ask again
  }
}

TEST_F(KeyRecoveryTest, DiagnosticsTellEachStepAndAWrongKeyIsNotWaitedFor) {
  verbose().messages = true;
  // Of these kPerUser + 1 lines, each of the first kPerUser is held with its own note, and the
  // first of them triggers the one request; the last line is dropped as over the limit.
  for (int i = 0; i < static_cast<int>(HeldMessages::kPerUser) + 1; ++i) deliver(line("x"));
  const Lines shown = printed();
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "Public key of bob is not known: message held until it arrives"),
            static_cast<long>(HeldMessages::kPerUser));
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "Public key of bob asked for"), 1);
  EXPECT_EQ(shown.back(), "Public key of bob is not known and too many messages are held: message dropped");
  EXPECT_EQ(keyRequests(), 1);

  clearOutput();
  deliver(pingPongAnswer());
  const Lines released = printed();
  ASSERT_FALSE(released.empty());
  // The release note says 8 and the check above expects kPerUser notes, so kPerUser is 8 here;
  // each held line is verified before it is shown.
  EXPECT_NE(std::find(released.begin(), released.end(), "Public key of bob arrived: 8 held message(s) handled now"),
            released.end());
  EXPECT_EQ(std::count(released.begin(), released.end(), "Digital signature is valid"), 8);
  EXPECT_EQ(released.back(), "[HH:MM] <bob> x");

  // A key that does not verify the signature: dropped at once, nobody asked.
  bob_.publicKey = local().importPublicKey(local().publicKeyBlob());
  clearOutput();
  deliver(line("forged"));
  EXPECT_EQ(printed().back(), "Digital signature is NOT valid");
  EXPECT_EQ(keyRequests(), 0);
  EXPECT_TRUE(chat().heldMessages.empty());
}

TEST_F(KeyRecoveryTest, UnansweredRequestDropsTheHeldMessagesWhenTheTimerFiresAndAsksAgainAMinuteLater) {
  verbose().messages = true;
  // dispatchOnly leaves the expiry timer pending, so the test can fire it by hand after moving the
  // clock by kHoldTime.
  dispatchOnly(line("lost"));
  EXPECT_EQ(keyRequests(), 1);
  EXPECT_EQ(replies_.pendingCount(), 1u) << "the timer is set to expire it";
  now_ += HeldMessages::kHoldTime;
  console_.clear();
  replies_.runPending();
  EXPECT_EQ(printed(), Lines{"Public key of bob did not arrive in time: 1 held message(s) dropped"});
  EXPECT_TRUE(chat().heldMessages.empty());

  // Within the minute nobody is asked again; a later answer shows nothing held.
  now_ += std::chrono::seconds(10);
  deliver(line("again"));
  // The first ask was kHoldTime + 10 s ago, still within kRequestInterval, so no second request
  // goes out.
  EXPECT_EQ(keyRequests(), 1);
  now_ += HeldMessages::kHoldTime;
  console_.clear();
  // Bob's "again" is due now, and an unrelated message from Me, signed with the local key, is
  // enough to expire it.
  deliver(signedLast(Wire('2').text("#Main").text("Me").text("mine"), local()), true);  // any message expires what is due
  EXPECT_EQ(printed().front(), "Public key of bob did not arrive in time: 1 held message(s) dropped");
  now_ += HeldMessages::kRequestInterval;
  deliver(line("later"));
  // Now more than kRequestInterval has passed since the first ask, so Bob is asked a second time.
  EXPECT_EQ(keyRequests(), 2);
}

}  // namespace
}  // namespace corvatel
