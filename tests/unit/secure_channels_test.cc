// Secure channels: the layouts of the nine sub-types as written out here byte
// by byte (texts encrypted with an RC4 of the test's own), and the handlers
// on crafted, cut and lying datagrams.
#include "messaging/secure_channels.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/message_fixture.h"
#include "support/rc4.h"

namespace corvatel::testing {
namespace {

// RC4 of "hello" and its zero byte with the key of the password "secret".
const Bytes kHelloPlain = {0x68, 0x65, 0x6c, 0x6c, 0x6f, 0x00};
// Fixed expected bytes. SecureRc4 checks the test's own rc4 against them, so the layouts built
// below do not rest on an unchecked cipher.
const Bytes kHelloCipher = {0xf4, 0xeb, 0x6d, 0x4f, 0x17, 0xf7};

// Texts on the wire end in a zero byte that the length field counts: "hello" gives 6, and
// "hello\r\nthere" gives 13.
Bytes withZero(std::string_view text) {
  Bytes bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

// Each test starts joined to @room with the password "secret" and with ann as a member. Output is
// cleared, so the join's own datagram is not counted in sent().
class SecureChannelsTest : public MessageTest {
 protected:
  SecureChannelsTest() : ann_(addRemote("ann")) {
    EXPECT_EQ(joinSecureChannel(chat(), "@room", "secret"), 0);
    room_ = registry().findJoinedChannel("@room");
    registry().addMember(*room_, ann_);
    clearOutput();
  }

  // A membership message: 'Q', the sub-type and fields, the signature over
  // them (from the sub-type byte on) and its length.
  static Bytes membership(const Bytes& fields, const CryptoContext& signer = peer()) {
    // signer defaults to peer(). Tests pass local() to build the program's own datagrams, or a
    // membership message that carries the wrong signature for a remote sender.
    return Wire('Q').raw(signedWithLength(fields, signer));
  }
  // A text or topic message: `before` (sub-type to the last field before the
  // length), then the length, the text encrypted with `key`, 80 00 and the
  // signature over the plain form.
  static Bytes encrypted(const Bytes& before, std::string_view text, const Bytes& key = channelKeyOf(kSecretDigest),
                         const CryptoContext& signer = peer()) {
    // The signature covers the plain text, so a receiver must decrypt before it can verify. A
    // wrong key therefore shows up as a signature failure.
    const Bytes plain = withZero(text);
    // Wire always starts with a type byte, so a throwaway 'x' is written and cut off on the next
    // line; that leaves exactly the bytes from the sub-type on.
    const Bytes covered = Wire('x').raw(before).number(static_cast<std::uint32_t>(plain.size()), 2).raw(plain);
    const Bytes signedPart(covered.begin() + 1, covered.end());
    // The length field gives the plain size, zero byte included, which equals the cipher size.
    // number(128, 2) writes the 80 00 that comes before the signature.
    return Wire('Q').raw(before).number(static_cast<std::uint32_t>(plain.size()), 2).raw(rc4(key, plain))
        .number(128, 2).raw(signature(signer, signedPart));
  }

  // peer() signs as ann: messages naming ann as sender verify with the default signer, which the
  // texts and topics tests rely on.
  User& ann_;
  // Points at the registry's @room. The last step of JoiningSetsUpTheChannel frees the channel,
  // after which the pointer must not be used.
  Channel* room_ = nullptr;
};

// Run on its own so that a cipher mismatch is told apart from a layout mismatch in the tests
// below.
TEST(SecureRc4, TheTestsOwnCipherMeetsTheVector) {
  EXPECT_EQ(rc4(channelKeyOf(kSecretDigest), kHelloPlain), kHelloCipher);
}

// Each case clears output, calls one send function, and compares its single datagram byte for
// byte, along with its destination. The destination is "*" for broadcasts and replyTo(ann) for
// answers to her.
TEST_F(SecureChannelsTest, EverySubTypeIsLaidOutByteForByte) {
  const Recipient toAnn = recipientOf(ann_);
  const Bytes key = channelKeyOf(kSecretDigest);
  // Outgoing membership messages are signed with local(), the key the program signs its own
  // datagrams with.
  const auto localSigned = [](const Bytes& fields) { return Wire('Q').raw(signedWithLength(fields, local())); };
  // Outgoing texts and topics use the same builder as incoming ones, with the room key and the
  // local signer.
  const auto localText = [&](const Bytes& before, std::string_view text) {
    return encrypted(before, text, key, local());
  };
  struct Case {
    const char* what;
    std::function<int()> send;
    Bytes expected;
    std::string to;
  } cases[] = {
      {"SecureJoin", [&] { return joinSecureChannel(chat(), "@room", "secret"); },
       localSigned(Wire('5').text("Me").text("@room").byte('0').byte('1').raw(kSecretDigest)), "*"},
      {"ReplySecureJoin accepted", [&] { return sendReplySecureJoin(chat(), "@room", 1, toAnn); },
       localSigned(Wire('6').text("ann").text("@room").byte(1)), replyTo(ann_)},
      {"ReplySecureJoin refused", [&] { return sendReplySecureJoin(chat(), "@room", 0, toAnn); },
       localSigned(Wire('6').text("ann").text("@room").byte(0)), replyTo(ann_)},
      {"SecureHere", [&] { return sendSecureHere(chat(), "@room"); }, localSigned(Wire('8').text("Me").text("@room")),
       "*"},
      {"ReplySecureHere", [&] { return sendReplySecureHere(chat(), "@room", toAnn); },
       localSigned(Wire('4').text("ann").text("@room").text("Me").byte('2')), replyTo(ann_)},
      {"SecureChannelMsg", [&] { return sendSecureChannelMsg(chat(), "@room", "hello", false); },
       localText(Wire('0').text("@room").text("Me"), "hello"), "*"},
      {"SecureChannelMeMsg", [&] { return sendSecureChannelMsg(chat(), "@room", "waves", true); },
       localText(Wire('1').text("@room").text("Me"), "waves"), "*"},
      {"SecureNewTopic", [&] { return sendSecureNewTopic(chat(), "@room", "plans (Me)"); },
       localText(Wire('3').text("@room"), "plans (Me)"), "*"},
      {"SecureTopic", [&] { return sendSecureTopic(chat(), "@room", "plans (Me)", toAnn); },
       localText(Wire('2').text("@room"), "plans (Me)"), replyTo(ann_)},
      {"SecureLeave", [&] { return leaveSecureChannel(chat(), "@room"); },
       localSigned(Wire('7').text("Me").text("@room").byte('1')), "*"},
  };
  // The text of "hello" on the wire is the vector's cipher text.
  clearOutput();
  ASSERT_EQ(sendSecureChannelMsg(chat(), "@room", "hello", false), 0);
  const Bytes wire = sent()[0].message();
  // The offset is 2 + 6 + 3 + 2: 'Q' and '0', "@room" with its zero byte, "Me" with its zero byte,
  // then the two length bytes. The cipher text therefore starts at byte 13.
  const std::size_t text = 2 + 6 + 3 + 2;  // 'Q' '0', "@room", "Me", the length
  EXPECT_EQ(Bytes(wire.begin() + text, wire.begin() + text + 6), kHelloCipher);
  // The cases run in order, and SecureLeave must stay last: every earlier case needs @room to
  // still be joined.
  for (const Case& c : cases) {
    clearOutput();
    EXPECT_EQ(c.send(), 0) << c.what;
    ASSERT_EQ(sent().size(), 1u) << c.what;
    EXPECT_EQ(sent()[0].message(), c.expected) << c.what;
    EXPECT_EQ(sent()[0].to, c.to) << c.what;
  }
  // Left, but known for ann: the key and the digest are gone already.
  EXPECT_FALSE(room_->joined);
  EXPECT_EQ(room_->key, nullptr);
  EXPECT_FALSE(room_->passwordDigest.matches(kSecretDigest));
}

// Joining marks @room as secure, joined and current, and stores the password digest. Each refused
// input prints one line and sends nothing.
TEST_F(SecureChannelsTest, JoiningSetsUpTheChannelAndRefusedInputSendsNothing) {
  ASSERT_NE(room_, nullptr);
  EXPECT_TRUE(room_->secure && room_->joined);
  EXPECT_TRUE(room_->passwordDigest.matches(kSecretDigest));
  EXPECT_EQ(registry().currentChannel(), room_);
  // Joined again with another password: the digest is replaced.
  EXPECT_EQ(joinSecureChannel(chat(), "@room", "other"), 0);
  EXPECT_FALSE(room_->passwordDigest.matches(kSecretDigest));
  clearOutput();

  // Each refusal is paired with the one line it must print. A 3000-character text or topic exceeds
  // one datagram and is refused by its size alone.
  const struct {
    std::function<int()> call;
    const char* printed;
  } refused[] = {
      {[&] { return joinSecureChannel(chat(), "", "pw"); }, "Channel is not specified"},
      {[&] { return leaveSecureChannel(chat(), ""); }, "Channel is not specified"},
      {[&] { return leaveSecureChannel(chat(), "@none"); }, "You are NOT joined to channel '@none'"},
      {[&] { return sendSecureHere(chat(), "@none"); }, "You are NOT joined to channel '@none'"},
      {[&] { return sendSecureChannelMsg(chat(), "@room", "", false); }, "Message text is not specified"},
      {[&] { return sendSecureNewTopic(chat(), "@room", ""); }, "New topic is not specified"},
      {[&] { return sendSecureChannelMsg(chat(), "@room", std::string(3000, 'x'), false); },
       "Message is too long for one datagram"},
      {[&] { return sendSecureNewTopic(chat(), "@room", std::string(3000, 'x')); },
       "Channel topic is too long for one datagram"},
  };
  for (const auto& c : refused) {
    clearOutput();
    // Refusals still return 0; the failure is reported only by the printed line.
    EXPECT_EQ(c.call(), 0) << c.printed;
    EXPECT_EQ(printed(), Lines{c.printed});
    EXPECT_TRUE(sent().empty()) << c.printed;
  }
  // Leaving frees the channel with its key when nobody else is in it.
  registry().removeMember(*room_, ann_);
  // The name is given without '@' and still leaves @room, so the leave call adds the prefix
  // itself.
  EXPECT_EQ(leaveSecureChannel(chat(), "room"), 0);
  EXPECT_EQ(registry().findChannel("@room", false), nullptr);
}

// With message diagnostics on, each incoming text prints its fields, then either the verification
// result and the text line, or the reason it stopped.
TEST_F(SecureChannelsTest, TextsAreShownOnlyWhenTheyDecryptAndVerify) {
  verbose().messages = true;
  addRemote("bob");  // known, but no member of @room
  const Bytes key = channelKeyOf(kSecretDigest);
  const Bytes otherKey = channelKeyOf(Bytes(16, 0x11));
  Bytes cutSignature = encrypted(Wire('0').text("@room").text("ann"), "cut");
  // Cutting 60 bytes off the end damages the signature but not the text, so "cut" still decrypts
  // and prints while verification fails.
  cutSignature.resize(cutSignature.size() - 60);
  // Announces 200 bytes but carries only the 6 of "short" and its zero. The handler prints the
  // length and stops without showing any text.
  const Bytes lying = Wire('Q').byte('0').text("@room").text("ann").number(200, 2).raw(rc4(key, withZero("short")));
  // Times print as [HH:MM]. A CR LF inside a text continues on a new printed line, both in the
  // diagnostics and in the shown message.
  const struct {
    const char* what;
    Bytes message;
    Lines printed;
  } cases[] = {
      {"valid", encrypted(Wire('0').text("@room").text("ann"), "hello\r\nthere"),
       {"SecureChannelMsg", "Channel: @room", "From: ann", "Message length: 13", "Message: hello", "there",
        "Digital signature is valid", "[HH:MM] <ann> hello", "there"}},
      {"activity", encrypted(Wire('1').text("@room").text("ann"), "waves"),
       {"SecureChannelMsg", "Channel: @room", "From: ann", "Message length: 6", "Message: waves",
        "Digital signature is valid", "[HH:MM] * ann waves"}},
      {"signed by another key", encrypted(Wire('0').text("@room").text("ann"), "forged", key, local()),
       {"SecureChannelMsg", "Channel: @room", "From: ann", "Message length: 7", "Message: forged",
        "Digital signature is NOT valid"}},
      {"empty", Wire('Q').byte('0').text("@room").text("ann").number(0, 2),
       {"SecureChannelMsg", "Channel: @room", "From: ann", "Message length: 0", "Text of a secured message is empty"}},
      {"length beyond the datagram", lying,
       {"SecureChannelMsg", "Channel: @room", "From: ann", "Message length: 200"}},
      {"signature cut short", cutSignature,
       {"SecureChannelMsg", "Channel: @room", "From: ann", "Message length: 4", "Message: cut",
        "Digital signature is NOT valid"}},
      {"unknown sender", encrypted(Wire('0').text("@room").text("zed"), "who"),
       {"SecureChannelMsg", "Channel: @room", "From: zed", "Message length: 4", "Sender is NOT in the list of users"}},
      {"not a member", encrypted(Wire('0').text("@room").text("bob"), "hi"),
       {"SecureChannelMsg", "Channel: @room", "From: bob", "Message length: 3", "Sender is NOT joined to channel"}},
      {"not joined", encrypted(Wire('0').text("@else").text("ann"), "hi"),
       {"SecureChannelMsg", "Channel: @else", "From: ann", "Message length: 3", "You are NOT joined to channel"}},
      {"cut after the channel", Wire('Q').byte('0').text("@room"),
       {"SecureChannelMsg", "Channel: @room", "From: ", "Message length: 0", "Text of a secured message is empty"}},
  };
  // deliver returns true for each of these, refusals included; only the printed lines tell the
  // cases apart.
  for (const auto& c : cases) {
    clearOutput();
    EXPECT_TRUE(deliver(c.message)) << c.what;
    EXPECT_EQ(printed(), c.printed) << c.what;
  }
  // Another password decrypts into garbage, which fails the signature: nothing
  // is shown without diagnostics.
  verbose().messages = false;
  clearOutput();
  EXPECT_TRUE(deliver(encrypted(Wire('0').text("@room").text("ann"), "wrong password", otherKey)));
  EXPECT_EQ(printed(), Lines{});
  // A datagram that ends right after the sub-type is the one here for which deliver returns false.
  EXPECT_FALSE(deliver(Wire('Q').byte('0')));
}

// Messages with the types 2, A, B and C name @room, but none of them may touch a password channel:
// nothing prints and the topic stays unset.
TEST_F(SecureChannelsTest, TextsAndTopicsInClearAreNotTakenForAPasswordChannel) {
  const Bytes clear[] = {
      signedLast(Wire('2').text("@room").text("ann").text("in clear")),
      signedLast(Wire('A').text("@room").text("ann").text("in clear")),
      signedLast(Wire('B').text("@room").text("clear (ann)")),
      Wire('C').text("Me").text("@room").text("clear (ann)"),
  };
  for (const Bytes& message : clear) {
    EXPECT_TRUE(deliver(message));
    EXPECT_EQ(printed(), Lines{}) << message[0];
  }
  EXPECT_FALSE(room_->topic);
}

// A topic text ends with its setter's nick in parentheses, and that nick must be the signer's. A
// topic signed by ann that names Me is dropped silently.
TEST_F(SecureChannelsTest, TopicsComeFromTheMemberTheyName) {
  const Bytes topic2 = encrypted(Wire('2').text("@room"), "plans (ann)");
  EXPECT_TRUE(deliver(encrypted(Wire('2').text("@room"), "forged (Me)")));
  EXPECT_EQ(printed(), Lines{}) << "signed by ann, naming Me";
  EXPECT_TRUE(deliver(topic2));
  EXPECT_EQ(printed(), Lines{"The channel topic is 'plans (ann)'"});
  EXPECT_EQ(room_->topic, "plans (ann)");
  clearOutput();
  // Sub-type '2' fills only an unknown topic. Sub-type '3' replaces a known one and announces who
  // set it.
  EXPECT_TRUE(deliver(encrypted(Wire('2').text("@room"), "older (ann)")));
  EXPECT_EQ(printed(), Lines{}) << "an answer to a join does not replace a known topic";
  EXPECT_TRUE(deliver(encrypted(Wire('3').text("@room"), "new plans (ann)")));
  EXPECT_EQ(printed(), (Lines{"[HH:MM] ann has set new topic", "The channel topic is 'new plans (ann)'"}));
  EXPECT_EQ(room_->topic, "new plans (ann)");

  verbose().messages = true;
  clearOutput();
  // Announces 99 bytes but holds 4 filler bytes. The handler prints the length, then stops at the
  // sender check because no user was heard at the source address.
  const Bytes lying = Wire('Q').byte('3').text("@room").number(99, 2).raw(Bytes(4, 0x41));
  EXPECT_TRUE(deliver(lying));
  EXPECT_EQ(printed(), (Lines{"SecureTopic", "Channel: @room", "Topic length: 99", "Sender is NOT in the list of users"}))
      << "delivered from an address no user was heard at";
}

// A remote SecureJoin is checked against the stored digest. A match adds the joiner and answers
// with result 1 plus the current topic; a mismatch answers with result 0 only.
TEST_F(SecureChannelsTest, AJoinerWithTheRightDigestIsAcceptedAndToldTheTopic) {
  User& bob = addRemote("bob");
  User& cid = addRemote("cid");
  room_->topic = "plans (Me)";
  const Bytes right = membership(Wire('5').text("bob").text("@room").byte('0').byte('0').raw(kSecretDigest));
  // A digest of sixteen 7 bytes is not kSecretDigest, so cid is refused with a '6' reply carrying
  // result 0 and is not added.
  const Bytes wrong = membership(Wire('5').text("cid").text("@room").byte('0').byte('0').raw(Bytes(16, 7)));
  EXPECT_TRUE(deliver(wrong));
  EXPECT_EQ(printed(), Lines{}) << "a refusal is silent here";
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent()[0].message(), membership(Wire('6').text("cid").text("@room").byte(0), local()));
  EXPECT_FALSE(registry().isMember(*room_, cid));

  clearOutput();
  EXPECT_TRUE(deliver(right));
  EXPECT_EQ(printed(), Lines{"[HH:MM] bob has joined to @room channel"});
  ASSERT_EQ(sent().size(), 2u);
  EXPECT_EQ(sent()[0].message(), membership(Wire('6').text("bob").text("@room").byte(1), local()));
  // After the acceptance, the known topic goes to bob alone as sub-type '2', encrypted with the
  // room key and signed with the local key.
  EXPECT_EQ(sent()[1].message(), encrypted(Wire('2').text("@room"), "plans (Me)", channelKeyOf(kSecretDigest), local()));
  EXPECT_EQ(sent()[1].to, replyTo(bob));
  EXPECT_TRUE(registry().isMember(*room_, bob));

  // The program's own SecureJoin coming back: the joined line and SecureHere.
  clearOutput();
  // The extra true marks the datagram as the program's own. Its join is then announced and
  // answered with a SecureHere broadcast instead of an acceptance reply.
  EXPECT_TRUE(deliver(membership(Wire('5').text("Me").text("@room").byte('0').byte('1').raw(kSecretDigest), local()),
                      true));
  EXPECT_EQ(printed(), Lines{"[HH:MM] Me has joined to @room channel"});
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent()[0].message(), membership(Wire('8').text("Me").text("@room"), local()));
}

// A membership message whose trailer cannot be checked prints "Digital signature is NOT valid"
// after its fields, and neither adds a member nor sends a reply.
TEST_F(SecureChannelsTest, MembershipMessagesWithBadTrailersChangeNothing) {
  verbose().messages = true;
  User& bob = addRemote("bob");
  const Bytes join = Wire('5').text("bob").text("@room").byte('0').byte('0').raw(kSecretDigest);
  Bytes lyingLength = membership(join);
  // The trailer's length field then points before the start of the datagram, so the covered part
  // cannot be taken.
  lyingLength[lyingLength.size() - 1] = 0x10;  // 0x1080 bytes announced before it
  Bytes noTrailer = Wire('Q').raw(join);
  const Bytes otherKey = membership(join, local());
  const Lines heading = {"SecureJoin", "From: bob", "Channel: @room", "Status: 0", "Gender: 0"};
  // There are three broken trailers: a length beyond the datagram, no trailer at all, and a
  // signature made by local() instead of the default peer().
  for (const Bytes& message : {lyingLength, noTrailer, otherKey}) {
    clearOutput();
    EXPECT_TRUE(deliver(message));
    Lines expected = heading;
    expected.push_back("Digital signature is NOT valid");
    EXPECT_EQ(printed(), expected);
    EXPECT_TRUE(sent().empty());
    EXPECT_FALSE(registry().isMember(*room_, bob));
  }
  clearOutput();
  // An unknown sender makes deliver return false here, unlike the bad trailers above, which return
  // true.
  EXPECT_FALSE(deliver(membership(Wire('5').text("zed").text("@room").byte('0').byte('0').raw(kSecretDigest))));
  EXPECT_EQ(printed(), (Lines{"SecureJoin", "From: zed", "Channel: @room", "Status: 0", "Gender: 0",
                              "Sender is NOT in the list of users"}));
  // A trailer length of 11: the covered part would be the sub-type byte alone.
  clearOutput();
  EXPECT_TRUE(deliver(Wire('Q').byte('8').text("ann").text("@room").byte(0).number(11, 2)));
  EXPECT_EQ(printed(), (Lines{"SecureHere", "From: ann", "Channel: @room", "Digital signature is NOT valid"}));
  EXPECT_TRUE(sent().empty());
}

// ReplySecureJoin names only its recipient, so its sender is found by the datagram's source
// address, which bob's replyAddress is set to match.
TEST_F(SecureChannelsTest, AnswersToTheJoinerComeByTheSendersAddress) {
  verbose().messages = true;
  User& bob = addRemote("bob");
  bob.replyAddress = address(kPeerAddress, kReceivePort);  // answers come from bob's address
  const Lines heading = {"ReplySecureJoin", "To: Me", "Channel: @room"};
  // Result 0 refuses the join: the local user is told to leave, and bob is not added as a member.
  EXPECT_TRUE(deliver(membership(Wire('6').text("Me").text("@room").byte(0))));
  EXPECT_EQ(printed(), (Lines{"ReplySecureJoin", "To: Me", "Channel: @room", "Result: 00", "From by IP: bob",
                              "Secured channel password is wrong; You have to leave the channel",
                              "Digital signature is valid"}));
  EXPECT_FALSE(registry().isMember(*room_, bob));
  clearOutput();
  // "me" is accepted as the local user's nick, so the recipient check ignores letter case, and bob
  // is added with result 1.
  EXPECT_TRUE(deliver(membership(Wire('6').text("me").text("@room").byte(1))));
  EXPECT_EQ(printed(), (Lines{"ReplySecureJoin", "To: me", "Channel: @room", "Result: 01", "From by IP: bob",
                              "Digital signature is valid"}));
  EXPECT_TRUE(registry().isMember(*room_, bob));
  clearOutput();
  // A reply addressed to ann is not for the local user. It stops after the result line, before any
  // sender or signature check.
  EXPECT_TRUE(deliver(membership(Wire('6').text("ann").text("@room").byte(1))));
  EXPECT_EQ(printed(), (Lines{"ReplySecureJoin", "To: ann", "Channel: @room", "Result: 01",
                              "You are NOT a recipient of the message"}));

  // From an address nobody was heard at, the line shows without diagnostics too.
  verbose().messages = false;
  // With bob's address moved elsewhere, no user matches the source, and the one refusal line
  // prints even with diagnostics off.
  bob.replyAddress = address("10.9.9.9", kReceivePort);
  clearOutput();
  EXPECT_TRUE(deliver(membership(Wire('6').text("Me").text("@room").byte(1))));
  EXPECT_EQ(printed(), Lines{"Sender is NOT in the list of users"});
}

// SecureHere from ann is answered to her alone with a '4' reply, and an incoming '4' for Me prints
// nothing. A SecureLeave removes ann only when it carries her signature.
TEST_F(SecureChannelsTest, HereIsAnsweredAndLeaveRemovesTheMember) {
  EXPECT_TRUE(deliver(membership(Wire('8').text("ann").text("@room"))));
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent()[0].message(), membership(Wire('4').text("ann").text("@room").text("Me").byte('2'), local()));
  EXPECT_EQ(sent()[0].to, replyTo(ann_));
  clearOutput();
  EXPECT_TRUE(deliver(membership(Wire('4').text("Me").text("@room").text("ann").byte('2'))));
  EXPECT_EQ(printed(), Lines{});
  EXPECT_TRUE(deliver(membership(Wire('7').text("ann").text("@room").byte('1'), local())));
  EXPECT_TRUE(registry().isMember(*room_, ann_)) << "signed by another key";
  EXPECT_TRUE(deliver(membership(Wire('7').text("ann").text("@room").byte('1'))));
  EXPECT_EQ(printed(), Lines{"[HH:MM] ann has left @room channel"});
  EXPECT_FALSE(registry().isMember(*room_, ann_));
  EXPECT_TRUE(sent().empty());
}

}  // namespace
}  // namespace corvatel::testing
