/*
 * Drives the presence messages (List, ReplyList, Join, Leave, Here, ReplyHere and the secure
 * leave) through the shared message fixture. Commands are called on chat() and checked in sent().
 * Incoming datagrams are built with Wire, signed with the peer or local key and handed to
 * deliver(), or fed to dispatcher_ directly under the registry lock when a test needs to see that
 * replies are only scheduled. Scheduled replies wait in replies_ until its timer or runPending
 * sends them. The helpers build the ReplyList and #Main Join layouts that carry an identity, so
 * the tests share one set of offsets for the key, icon and signature.
 */
#include "messaging/presence.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/message_fixture.h"

namespace corvatel {
namespace {

using testing::Bytes;
using testing::Lines;
using testing::Wire;

class PresenceTest : public testing::MessageTest {
 protected:
  // The identity fields of Me after the version, as ReplyList and the Join of
  // #Main carry them (both then end with the key, the icon and a signature).
  Wire& appendLocalKeyAndIcon(Wire& wire) {
    const Bytes& key = local().publicKeyBlob();
    return wire.number(static_cast<std::uint32_t>(key.size()), 2).raw(key).byte(5);
  }

  // A signed ReplyList of `from` to Me, as a peer of version `version` sends it.
  Bytes replyListFrom(std::string_view from, std::uint32_t version, const CryptoContext& signer) {
    // A ReplyList from `from` to "Me": the status and window bytes, the version, the local UUID
    // reused as the sender's, then the identifier, codepage and color numbers, padding and an
    // empty text.
    Wire wire('1');
    wire.text("Me").text(from).byte('2').byte('0').zeros(1).number(version, 4).byte('1').raw(localUuidOnWire());
    wire.zeros(1).number(0xCAFE, 4).byte('7').number(0x00FFAAAA, 4).zeros(1).zeros(18).text("");
    // A version no newer than kLastUnsignedVersion ends with a zero key length and no signature.
    // Newer ones carry the peer's key and icon 9. The carried key is always the peer's while the
    // signer varies, so signing with local() yields a signature that does not match that key.
    if (version <= kLastUnsignedVersion) return wire.number(0, 2).bytes();
    const Bytes& key = peer().publicKeyBlob();
    wire.number(static_cast<std::uint32_t>(key.size()), 2).raw(key).byte(9);
    return signedWithLength(wire, signer);
  }

  // A Join of #Main from `from` with its identity, signed by `signer`.
  Bytes mainJoinFrom(std::string_view from, const CryptoContext& signer) {
    Wire wire('4');
    // The #Main Join carries the same identity block after the channel, status and gender bytes,
    // and ends with the peer's key, icon 4 and a signature followed by its length.
    wire.text(from).text("#Main").byte('1').byte('1').zeros(1).number(kProtocolVersion, 4).raw(localUuidOnWire());
    wire.zeros(1).byte('1').number(0x00555555, 4).zeros(1).zeros(18).text("");
    const Bytes& key = peer().publicKeyBlob();
    wire.number(static_cast<std::uint32_t>(key.size()), 2).raw(key).byte(4);
    return signedWithLength(wire, signer);
  }

  Bytes leaveFrom(std::string_view from, std::string_view channel, const CryptoContext& signer = peer()) {
    // A Leave ends in the bare signature with no length after it.
    return signedLast(Wire('5').text(from).text(channel).byte('0'), signer);
  }

  // A missing channel gives a one-element marker list, so a comparison fails visibly instead of
  // passing as an empty membership.
  std::vector<std::string> memberNicks(std::string_view channel) {
    std::vector<std::string> out;
    const Channel* found = registry().findChannel(channel, false);
    if (!found) return {"(no channel)"};
    for (const User* member : found->members) out.push_back(member->nick);
    return out;
  }
  std::vector<std::string> userNicks() {
    std::vector<std::string> out;
    for (const User* user : registry().users()) out.push_back(user->nick);
    return out;
  }
};

// Every send writes its layout, field by field, behind the "X" and nine id digits.
TEST_F(PresenceTest, EachSendWritesItsLayout) {
  // Which signing the expected bytes need: none, a bare trailing signature, or a signature
  // followed by its length.
  enum class Signed { No, Last, WithLength };
  struct Case {
    std::string what;
    std::function<int()> send;
    std::string to;
    Bytes message;  // without the signature
    Signed sign;
  };
  User& ann = addRemote("ann");
  join("#dev");
  Wire mainJoin('4');
  // The local Join of #Main carries the full identity and is signed with a length, unlike the Join
  // of any other channel.
  mainJoin.text("Me").text("#Main").byte('0').byte('1').zeros(1).number(0x00020001, 4).raw(localUuidOnWire());
  mainJoin.zeros(1).byte('1').number(0x00FFFFAA, 4).zeros(1).zeros(18).text("");
  appendLocalKeyAndIcon(mainJoin);
  Wire replyList('1');
  // The ReplyList to ann carries zero in the place where a peer's ReplyList carries its
  // identifier.
  replyList.text("ann").text("Me").byte('0').byte('1').zeros(1).number(0x00020001, 4).byte('1');
  replyList.raw(localUuidOnWire()).zeros(1).number(0, 4).byte('1').number(0x00FFFFAA, 4).zeros(1).zeros(18).text("");
  appendLocalKeyAndIcon(replyList);

  const Case cases[] = {
      {"List", [&] { return sendList(chat()); }, "*", Wire('0').text("Me").byte('1').zeros(1), Signed::No},
      {"ReplyList", [&] { return sendReplyList(chat(), recipientOf(ann)); }, replyTo(ann), replyList, Signed::WithLength},
      {"Join", [&] { return joinChannel(chat(), "#ops"); }, "*", Wire('4').text("Me").text("#ops").byte('0').byte('1'),
       Signed::No},
      {"Join of #Main, any case", [&] { return joinChannel(chat(), "#MAIN"); }, "*", mainJoin, Signed::WithLength},
      {"Leave", [&] { return leaveChannel(chat(), "dev"); }, "*", Wire('5').text("Me").text("#dev").byte('1'), Signed::Last},
      {"Here", [&] { return sendHere(chat(), "#ops"); }, "*", Wire('L').text("Me").text("#ops"), Signed::No},
      {"ReplyHere", [&] { return sendReplyHere(chat(), "#dev", recipientOf(ann)); }, replyTo(ann),
       Wire('K').text("ann").text("#dev").text("Me").byte('2'), Signed::No},
  };
  for (const Case& c : cases) {
    clearOutput();
    EXPECT_EQ(c.send(), 0) << c.what;
    ASSERT_EQ(sent().size(), 1u) << c.what;
    const testing::SentDatagram& datagram = sent().front();
    EXPECT_EQ(datagram.to, c.to) << c.what;
    // Every datagram starts with "X" and nine decimal digits, which message() leaves out before
    // the comparison.
    EXPECT_TRUE(std::regex_match(std::string(datagram.bytes.begin(), datagram.bytes.begin() + 10),
                                 std::regex("X[0-9]{9}")))
        << c.what;
    Bytes expected = c.message;
    if (c.sign == Signed::Last) expected = signedLast(c.message, local());
    if (c.sign == Signed::WithLength) expected = signedWithLength(c.message, local());
    EXPECT_EQ(datagram.message(), expected) << c.what;
    EXPECT_EQ(printed(), Lines{}) << c.what;
  }
}

// Joining makes a channel current; names match regardless of case, but the local channel keeps the
// name as typed. Joining an already joined channel sends another Join and makes it current again.
// Leaving the current channel here falls back to #Main. Three Joins and one Leave make four
// datagrams.
TEST_F(PresenceTest, JoinAndLeaveChangeTheLocalChannels) {
  EXPECT_EQ(joinChannel(chat(), "#dev"), 0);
  EXPECT_EQ(joinChannel(chat(), "#MAIN"), 0);
  const Channel* main = registry().findJoinedChannel("#Main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->name, "#MAIN") << "the local channel takes the name as typed";
  EXPECT_EQ(registry().currentChannel(), main);
  EXPECT_EQ(joinChannel(chat(), "#dev"), 0);
  EXPECT_EQ(registry().currentChannel()->name, "#dev");

  EXPECT_EQ(leaveChannel(chat(), "#dev"), 0);
  EXPECT_EQ(registry().findChannel("#dev", false), nullptr) << "left by its last member";
  EXPECT_EQ(registry().currentChannel(), main);
  EXPECT_EQ(sent().size(), 4u);
}

TEST_F(PresenceTest, RefusedInputSendsNothing) {
  join("#dev");
  const std::string longest = "#" + std::string(34, 'x');
  // 17 characters of two UTF-16 units each and the '#': 35 units in 69 bytes.
  std::string pairs = "#";
  for (int i = 0; i < 17; ++i) pairs += "\xF0\x9F\x98\x80";
  // Each refusal prints one line, returns 0 and sends nothing.
  struct Case {
    std::function<int()> call;
    Lines printed;
  } cases[] = {
      {[&] { return joinChannel(chat(), ""); }, {"Channel is not specified"}},
      {[&] { return joinChannel(chat(), longest + "y"); }, {"Channel name length is limited to 34 characters"}},
      {[&] { return joinChannel(chat(), pairs + "x"); }, {"Channel name length is limited to 34 characters"}},
      {[&] { return leaveChannel(chat(), ""); }, {"Channel is not specified"}},
      {[&] { return leaveChannel(chat(), "#ops"); }, {"You are NOT joined to channel '#ops'"}},
      {[&] { return sendHere(chat(), ""); }, {"Channel is not specified"}},
      {[&] { return sendHere(chat(), "ops"); }, {"You are NOT joined to channel 'ops'"}},
  };
  for (const auto& c : cases) {
    clearOutput();
    EXPECT_EQ(c.call(), 0);
    EXPECT_EQ(printed(), c.printed);
    EXPECT_TRUE(sent().empty()) << c.printed.front();
  }
  // Both 35-unit names are accepted: '#' plus 34 letters, and '#' plus 17 two-unit characters in
  // 69 bytes. The limit therefore counts UTF-16 units, not bytes, and includes the '#' that the
  // message leaves out of its 34.
  for (const std::string& accepted : {longest, pairs}) {
    clearOutput();
    EXPECT_EQ(joinChannel(chat(), accepted), 0);
    EXPECT_EQ(sent().size(), 1u) << "35 units, the '#' included, are sent";
    EXPECT_EQ(printed(), Lines{});
  }
}

// Leave datagrams go out for #dev, then the secure channel, then #Main last; #ops, where only ann
// sits, gets none. Afterwards the roster holds only the local user, no channel remains and none is
// current.
TEST_F(PresenceTest, LeaveAllChannelsSaysGoodbyeWithMainLastAndEmptiesTheRoster) {
  User& ann = addRemote("ann");
  join("#Main");
  join("#dev");
  // "sec", added with the last argument true, appears as "@sec" in the SecureLeave.
  registry().addToChannel("sec", registry().localUser(), true);
  registry().addToChannel("#ops", ann, false);  // not joined: no Leave
  leaveAllChannels(chat());
  ASSERT_EQ(sent().size(), 3u);
  EXPECT_EQ(sent()[0].message(), signedLast(Wire('5').text("Me").text("#dev").byte('1'), local()));
  // SecureLeave: the signature covers the sub-type byte on, its length ends the datagram.
  const Bytes secureLeave = Wire('7').text("Me").text("@sec").byte('1');
  // The 'Q' byte sits before the signed SecureLeave, outside the bytes the signature covers.
  Bytes expected = Wire('Q').raw(signedWithLength(secureLeave, local()));
  EXPECT_EQ(sent()[1].message(), expected);
  EXPECT_EQ(sent()[2].message(), signedLast(Wire('5').text("Me").text("#Main").byte('1'), local()));
  EXPECT_EQ(userNicks(), Lines{"Me"});
  EXPECT_TRUE(registry().channels().empty());
  EXPECT_EQ(registry().currentChannel(), nullptr);
}

// A List from a new sender adds that sender, records the receiver it was heard on, and answers
// with a ReplyList to its source at the port peers receive on.
TEST_F(PresenceTest, ListFromANewUserIsAnsweredWithReplyList) {
  verbose().messages = true;
  EXPECT_TRUE(deliver(Wire('0').text("ann").byte('1').zeros(1)));
  const User* ann = registry().lookupUser("ann").user;
  ASSERT_NE(ann, nullptr);
  EXPECT_EQ(ann->heardOn, receiver());
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent()[0].to, replyTo()) << "to where ann was heard, at the port peers receive on";
  EXPECT_EQ(sent()[0].message()[0], '1');
  EXPECT_EQ(printed(), (Lines{"List", "From: ann", "Codepage: 1"}));

  clearOutput();
  verbose().messages = false;
  EXPECT_TRUE(deliver(Wire('0').text("ME").byte('1').zeros(1)));
  EXPECT_TRUE(sent().empty()) << "the program's own List, in any case, gets no answer";
  EXPECT_EQ(userNicks(), (Lines{"ann", "Me"}));
  EXPECT_EQ(printed(), Lines{});
}

// Dispatching directly under the registry lock only schedules replies: the List and the Here for
// the joined #dev leave two pending replies and nothing sent.
TEST_F(PresenceTest, RepliesGoOutWhenTheTimerSendsThemNotWhileHandling) {
  join("#dev");
  {
    std::lock_guard roster(registry().lock());
    const MessageOrigin origin{receiver(), address(kPeerAddress, kPeerPort), kReceivePort, false};
    EXPECT_TRUE(dispatcher_.dispatch(Bytes(Wire('0').text("ann").byte('1').zeros(1)), origin, "000000001"));
    EXPECT_TRUE(dispatcher_.dispatch(Bytes(Wire('L').text("bob").text("#dev")), origin, "000000002"));
  }
  EXPECT_TRUE(sent().empty()) << "the handler only schedules its reply";
  EXPECT_EQ(replies_.pendingCount(), 2u);

  // A reply of a network that is going never goes out.
  {
    std::lock_guard roster(registry().lock());
    // After the pending replies are dropped under the lock, running the timer's work sends
    // nothing.
    replies_.dropPending();
  }
  replies_.runPending();
  EXPECT_TRUE(sent().empty());

  // Through deliver(), the same List ends with its ReplyList in sent().
  deliver(Wire('0').text("ann").byte('1').zeros(1));
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent()[0].message()[0], '1');
}

// With the timer running, 50 Lists are dispatched under the lock, and nothing goes out while the
// lock is held. The loop then polls for up to five seconds, taking the lock for each look at
// sent() so the read does not race the timer's sends. The timer is stopped before the final count.
TEST_F(PresenceTest, TheReplyTimerSendsWithinTheLongestDelay) {
  replies_.start();
  {
    std::lock_guard roster(registry().lock());
    const MessageOrigin origin{receiver(), address(kPeerAddress, kPeerPort), kReceivePort, false};
    for (int i = 0; i < 50; ++i) {
      const std::string nick = "user" + std::to_string(i);
      dispatcher_.dispatch(Bytes(Wire('0').text(nick).byte('1').zeros(1)), origin, "000000001");
    }
    EXPECT_TRUE(sent().empty()) << "nothing goes out while the handlers hold the lock";
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard roster(registry().lock());
      if (sent().size() == 50u) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  replies_.stop();
  EXPECT_EQ(sent().size(), 50u) << "every List answered by the timer, each within 500 ms";
}

// Each field of the signed ReplyList ends up on the new User: status '2', window state '0',
// version 0x00020001, gender '1', identifier 0xCAFE, codepage '7' and icon 9. The color number is
// stored as index 9. The sender is put in #Main, which stays unjoined locally.
TEST_F(PresenceTest, SignedReplyListRecordsTheWholeIdentity) {
  verbose().messages = true;
  EXPECT_TRUE(deliver(replyListFrom("ann", 0x00020001, peer())));
  const User* ann = registry().lookupUser("ann").user;
  ASSERT_NE(ann, nullptr);
  EXPECT_EQ(ann->status, '2');
  EXPECT_EQ(ann->windowState, '0');
  EXPECT_EQ(ann->version, 0x00020001u);
  EXPECT_EQ(ann->gender, '1');
  EXPECT_EQ(ann->uuid.text(), kLocalUuid);
  EXPECT_EQ(ann->opaqueId, 0xCAFEu);
  EXPECT_EQ(ann->codepage, '7');
  EXPECT_EQ(ann->colorIndex, 9) << "light blue";
  EXPECT_EQ(ann->publicKey.blob(), peer().publicKeyBlob());
  EXPECT_EQ(ann->icon, 9);
  EXPECT_EQ(ann->heardOn, receiver());
  EXPECT_EQ(memberNicks("#Main"), Lines{"ann"}) << "everybody who answers a List is in #Main";
  EXPECT_FALSE(registry().findChannel("#Main", false)->joined);
  EXPECT_EQ(printed(), (Lines{"ReplyList", "To: Me", "From: ann", "Status: 2", "Window state: 0", "Version: 00020001",
                              "Gender: 1", "UUID: 00112233-4455-6677-8899-aabbccddeeff", "Identifier: 0000CAFE",
                              "Codepage: 7", "Color: 00FFAAAA", "Icon: 9", "Digital signature is valid"}));
}

// An unsigned ReplyList of the older version updates the existing ann: her nick takes the received
// case, her icon is reset to 0 and no key is recorded.
TEST_F(PresenceTest, UnsignedReplyListOfAnOldVersionLeavesTheUserWithoutKey) {
  User& ann = addRemote("ann");
  ann.icon = 3;
  EXPECT_TRUE(deliver(replyListFrom("ANN", 0x00020000, peer())));
  EXPECT_EQ(registry().lookupUser("ann").user, &ann);
  EXPECT_EQ(ann.nick, "ANN") << "the nick takes the received letter case";
  EXPECT_TRUE(ann.publicKey.empty());
  EXPECT_EQ(ann.icon, 0);
  EXPECT_EQ(ann.version, 0x00020000u);
  EXPECT_EQ(memberNicks("#Main"), Lines{"ANN"});
}

// The corrupted copies count back from the end over the two length bytes, a 128-byte signature,
// the icon byte, a 148-byte key and the key's own two length bytes.
TEST_F(PresenceTest, ReplyListWhoseSignatureFailsChangesNothing) {
  const Bytes good = replyListFrom("ann", 0x00020001, peer());
  Bytes zeroed = good;
  // Zeroes the whole signature but keeps its length.
  std::fill(zeroed.end() - 130, zeroed.end() - 2, 0);
  Bytes lyingKeyLength = good;
  const std::size_t keyLengthAt = good.size() - 2 - 128 - 1 - 148 - 2;
  lyingKeyLength[keyLengthAt] = 0xFF;
  lyingKeyLength[keyLengthAt + 1] = 0xFF;
  Bytes zeroLength = good;
  // The length is stored little-endian as 0x80 0x00, so clearing the low byte makes it 0.
  zeroLength[good.size() - 2] = 0;
  Bytes lyingSignatureLength = good;
  // Setting the high byte makes the length 0xFF80, which is beyond the end of the datagram.
  lyingSignatureLength[good.size() - 1] = 0xFF;
  // Keeps everything up to and including the key's length field, then appends 128 zero bytes and
  // the length 128, so the key that the field claims has no room before the signature.
  Bytes emptyTail = Bytes(good.begin(), good.end() - 2 - 128 - 1 - 148);
  emptyTail.insert(emptyTail.end(), 128, 0);
  emptyTail.push_back(0x80);
  emptyTail.push_back(0);

  struct Case {
    std::string what;
    Bytes message;
    bool handled;
    Lines diagnosticsEnd;
  } cases[] = {
      {"signed with another key", replyListFrom("ann", 0x00020001, local()), true,
       {"Icon: 9", "Digital signature is NOT valid"}},
      {"zero-filled signature", zeroed, true, {"Icon: 9", "Digital signature is NOT valid"}},
      {"signature length 0", zeroLength, true, {"Icon: 9", "Digital signature is NOT valid"}},
      {"empty tail", emptyTail, true, {"Color: 00FFAAAA", "Digital signature is NOT valid"}},
      {"key longer than the datagram", lyingKeyLength, false, {"Color: 00FFAAAA"}},
      {"signature longer than the datagram", lyingSignatureLength, false, {"Color: 00FFAAAA"}},
  };
  // Every case leaves only the local user and no channel. A case that can be read prints its
  // fields up to the last one parsed, then the verdict. A case that claims more than the datagram
  // holds is not handled, and its output stops after the color line.
  for (const bool diagnostics : {false, true}) {
    for (const Case& c : cases) {
      clearOutput();
      verbose().messages = diagnostics;
      EXPECT_EQ(deliver(c.message), c.handled) << c.what;
      EXPECT_EQ(registry().users().size(), 1u) << c.what;
      EXPECT_TRUE(registry().channels().empty()) << c.what;
      const Lines lines = printed();
      if (!diagnostics) {
        EXPECT_EQ(lines, Lines{}) << c.what;
      } else {
        ASSERT_GE(lines.size(), c.diagnosticsEnd.size()) << c.what;
        EXPECT_EQ(Lines(lines.end() - static_cast<std::ptrdiff_t>(c.diagnosticsEnd.size()), lines.end()),
                  c.diagnosticsEnd)
            << c.what;
      }
    }
  }
}

// A Join to a channel the local user is in, and which has a topic, is answered with that topic at
// the joiner's source. "Bob" finds bob regardless of case, the stored nick takes the received
// case, and the status and gender bytes are stored.
TEST_F(PresenceTest, JoinOfAChannelWithTopicSendsItAndShowsTheJoinWhenJoined) {
  Channel& dev = join("#dev");
  dev.topic = "weekly sync (Me)";
  User& bob = addRemote("bob");
  EXPECT_TRUE(deliver(Wire('4').text("Bob").text("#dev").byte('1').byte('1')));
  EXPECT_EQ(memberNicks("#dev"), (Lines{"Me", "Bob"}));
  EXPECT_EQ(bob.status, '1');
  EXPECT_EQ(bob.gender, '1');
  EXPECT_EQ(bob.heardOn, receiver());
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent()[0].to, replyTo());
  EXPECT_EQ(sent()[0].message(), Bytes(Wire('C').text("Bob").text("#dev").text("weekly sync (Me)")));
  EXPECT_EQ(printed(), Lines{"[HH:MM] Bob has joined to #dev channel"});

  clearOutput();
  // A Join from an unknown sender for a channel not joined here adds both the user and the channel
  // quietly, with no topic and no printed line.
  EXPECT_TRUE(deliver(Wire('4').text("carl").text("#ops").byte('0').byte('0')));
  EXPECT_EQ(memberNicks("#ops"), Lines{"carl"}) << "a new user, in a channel not joined";
  EXPECT_EQ(printed(), Lines{});
  EXPECT_TRUE(sent().empty());
}

// A #Main Join with a valid signature records the key, UUID, color index and icon, and is printed
// like any other join.
TEST_F(PresenceTest, JoinOfMainCarriesTheSignedIdentity) {
  join("#Main");
  verbose().messages = true;
  EXPECT_TRUE(deliver(mainJoinFrom("ann", peer())));
  const User* ann = registry().lookupUser("ann").user;
  ASSERT_NE(ann, nullptr);
  EXPECT_EQ(ann->publicKey.blob(), peer().publicKeyBlob());
  EXPECT_EQ(ann->uuid.text(), kLocalUuid);
  EXPECT_EQ(ann->colorIndex, 7) << "light gray";
  EXPECT_EQ(ann->icon, 4);
  EXPECT_EQ(memberNicks("#Main"), (Lines{"Me", "ann"}));
  EXPECT_EQ(printed(), (Lines{"Join", "From: ann", "Channel: #Main", "Status: 1", "Gender: 1", "Version: 00020001",
                              "UUID: 00112233-4455-6677-8899-aabbccddeeff", "Codepage: 1", "Color: 00555555", "Icon: 4",
                              "Digital signature is valid", "[HH:MM] ann has joined to #Main channel"}));

  clearOutput();
  verbose().messages = false;
  // Signed by another key, the Join is still reported as handled, but bob stays out of the roster.
  EXPECT_TRUE(deliver(mainJoinFrom("bob", local())));
  EXPECT_EQ(registry().lookupUser("bob").user, nullptr) << "a signature of another key";
  // The same offsets as in the ReplyList case: the key's two length bytes sit before 148 key
  // bytes, the icon, and the signature with its length.
  Bytes lyingKeyLength = mainJoinFrom("bob", peer());
  const std::size_t keyLengthAt = lyingKeyLength.size() - 2 - 128 - 1 - 148 - 2;
  lyingKeyLength[keyLengthAt] = 0xFF;
  lyingKeyLength[keyLengthAt + 1] = 0xFF;
  EXPECT_TRUE(deliver(lyingKeyLength));
  EXPECT_EQ(registry().lookupUser("bob").user, nullptr) << "a key longer than the datagram";
  EXPECT_EQ(printed(), Lines{});
}

// The program's own Join coming back makes that channel current and sends a Here for it.
TEST_F(PresenceTest, OwnJoinComingBackAsksForHereAndShowsTheJoin) {
  join("#dev");
  join("#Main");
  EXPECT_TRUE(deliver(Wire('4').text("Me").text("#dev").byte('0').byte('1'), true));
  EXPECT_EQ(registry().currentChannel()->name, "#dev");
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent()[0].message(), Bytes(Wire('L').text("Me").text("#dev")));
  EXPECT_EQ(printed(), Lines{"[HH:MM] Me has joined to #dev channel"});

  clearOutput();
  // For a channel that is not joined, the own Join prints the refusal and a join line with the
  // nick and channel as received. It keeps the current channel and sends nothing.
  EXPECT_TRUE(deliver(Wire('4').text("me").text("#gone").byte('0').byte('1'), true));
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(printed(), (Lines{"You are NOT joined to channel '#gone'", "[HH:MM] me has joined to #gone channel"}))
      << "the current channel stays, and the line shows the channel as received";
}

TEST_F(PresenceTest, LeaveRemovesTheSenderFromTheChannelOrTheNetwork) {
  join("#Main");
  join("#dev");
  User& ann = addRemote("ann");
  registry().addToChannel("#Main", ann, false);
  registry().addToChannel("#dev", ann, false);
  registry().addToChannel("#ops", ann, false);

  // A Leave of a channel not joined here is ignored, so ann stays in #ops.
  EXPECT_TRUE(deliver(leaveFrom("ann", "#ops")));
  EXPECT_EQ(memberNicks("#ops"), Lines{"ann"}) << "a channel not joined here is not followed";
  EXPECT_EQ(printed(), Lines{});

  EXPECT_TRUE(deliver(leaveFrom("ann", "#dev")));
  EXPECT_EQ(memberNicks("#dev"), Lines{"Me"});
  EXPECT_EQ(printed(), Lines{"[HH:MM] ann has left #dev channel"});

  clearOutput();
  // Leaving #Main, matched regardless of case, removes the sender from the network: ann leaves the
  // roster and every channel, and #ops goes away because she was its only member.
  EXPECT_TRUE(deliver(leaveFrom("ann", "#main")));
  EXPECT_EQ(userNicks(), Lines{"Me"});
  EXPECT_EQ(registry().findChannel("#ops", false), nullptr) << "ann was its last member";
  EXPECT_EQ(memberNicks("#Main"), Lines{"Me"});
  EXPECT_EQ(printed(), Lines{"[HH:MM] ann has left #main channel"});

  clearOutput();
  // The program's own Leave, signed locally, only prints its line.
  EXPECT_TRUE(deliver(leaveFrom("Me", "#dev", local())));
  EXPECT_EQ(printed(), Lines{"[HH:MM] Me has left #dev channel"});
  EXPECT_EQ(memberNicks("#dev"), Lines{"Me"}) << "the leave command has already changed the registry";
}

TEST_F(PresenceTest, LeaveThatFailsItsChecksChangesNothing) {
  join("#dev");
  User& ann = addRemote("ann");
  registry().addToChannel("#dev", ann, false);
  Bytes zeroed = leaveFrom("ann", "#dev");
  std::fill(zeroed.end() - 128, zeroed.end(), 0);
  Bytes longer = leaveFrom("ann", "#dev");
  // The signature is read from the end of the datagram, so one extra byte shifts the span that is
  // checked as the signature.
  longer.push_back(0);  // the signature runs to the end of the datagram

  struct Case {
    std::string what;
    Bytes message;
    std::string diagnostic;
  } cases[] = {
      {"unknown sender", leaveFrom("zed", "#dev"), "Sender is NOT in the list of users"},
      {"signed with another key", leaveFrom("ann", "#dev", local()), "Digital signature is NOT valid"},
      {"zero-filled signature", zeroed, "Digital signature is NOT valid"},
      {"a byte after the signature", longer, "Digital signature is NOT valid"},
      {"no signature", Wire('5').text("ann").text("#dev").byte('0'), "Digital signature is NOT valid"},
  };
  // ann is marked as heard just now before the cases run.
  ann.lastHeard = Registry::systemClock();
  // The cases run twice, with diagnostics off and then on, and the membership of #dev never
  // changes. With diagnostics on, the output starts with "Leave" and ends with the case's verdict.
  for (const bool diagnostics : {false, true}) {
    for (const Case& c : cases) {
      clearOutput();
      verbose().messages = diagnostics;
      EXPECT_TRUE(deliver(c.message)) << c.what;
      EXPECT_EQ(memberNicks("#dev"), (Lines{"Me", "ann"})) << c.what;
      if (diagnostics) {
        ASSERT_FALSE(printed().empty());
        EXPECT_EQ(printed().front(), "Leave");
        EXPECT_EQ(printed().back(), c.diagnostic) << c.what;
      } else {
        EXPECT_EQ(printed(), Lines{}) << c.what;
      }
    }
  }
  // A sender under a flood ignore period counts as unknown.
  verbose().messages = true;
  clearOutput();
  // With a 60-second ignore period starting now, even a correctly signed Leave from ann is treated
  // as coming from a user who is not in the list.
  ann.lastHeard = Registry::systemClock();
  ann.ignoreSeconds = 60;
  EXPECT_TRUE(deliver(leaveFrom("ann", "#dev")));
  EXPECT_EQ(printed().back(), "Sender is NOT in the list of users");
  EXPECT_EQ(memberNicks("#dev"), (Lines{"Me", "ann"}));
}

// A Here for a joined channel is answered with a ReplyHere to its source, naming the channel as
// received: "dev" counts as the joined "#dev". carl is added to the roster but not to the channel.
TEST_F(PresenceTest, HereIsAnsweredForJoinedChannelsOnly) {
  join("#dev");
  verbose().messages = true;
  EXPECT_TRUE(deliver(Wire('L').text("carl").text("dev")));
  const User* carl = registry().lookupUser("carl").user;
  ASSERT_NE(carl, nullptr);
  EXPECT_EQ(memberNicks("#dev"), Lines{"Me"}) << "Here does not make carl a member";
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent()[0].to, replyTo());
  EXPECT_EQ(sent()[0].message(), Bytes(Wire('K').text("carl").text("dev").text("Me").byte('2')));
  EXPECT_EQ(printed(), (Lines{"Here", "Channel: dev", "From: carl"}));

  clearOutput();
  // For a channel that is not joined, nothing is answered and the unknown sender is not added.
  EXPECT_TRUE(deliver(Wire('L').text("dora").text("#ops")));
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(registry().lookupUser("dora").user, nullptr);
  EXPECT_EQ(printed(), (Lines{"Here", "Channel: #ops", "From: dora", "You are NOT joined to channel"}));

  clearOutput();
  // The local nick's own Here gets no answer.
  EXPECT_TRUE(deliver(Wire('L').text("Me").text("#dev")));
  EXPECT_TRUE(sent().empty()) << "the program's own Here";
}

// A ReplyHere makes the user named in its third text a member. The one addressed to "someone"
// counts too and creates an unjoined #x with dave. A known user's reply address is not updated,
// while a new user records the receiver it was heard on.
TEST_F(PresenceTest, ReplyHereMakesTheSenderAMember) {
  join("#dev");
  User& bob = addRemote("bob");
  EXPECT_TRUE(deliver(Wire('K').text("Me").text("#dev").text("bob").byte('2')));
  EXPECT_TRUE(deliver(Wire('K').text("someone").text("#x").text("dave").byte('2')));
  EXPECT_EQ(memberNicks("#dev"), (Lines{"Me", "bob"}));
  EXPECT_EQ(memberNicks("#x"), Lines{"dave"});
  EXPECT_FALSE(registry().findChannel("#x", false)->joined);
  EXPECT_EQ(replyTo(bob), "10.0.1.1:8167") << "a known user's source is not recorded";
  EXPECT_EQ(registry().lookupUser("dave").user->heardOn, receiver());
  EXPECT_EQ(printed(), Lines{});
  EXPECT_TRUE(sent().empty());
}

// A List, Join, Here or ReplyHere with an empty sender nick is handled, but it adds no user and no
// member and gets no answer.
TEST_F(PresenceTest, NamelessSendersAreNotKept) {
  join("#dev");
  const Bytes messages[] = {
      Wire('0').text("").byte('1').zeros(1),
      Wire('4').text("").text("#dev").byte('0').byte('0'),
      Wire('L').text("").text("#dev"),
      Wire('K').text("Me").text("#dev").text("").byte('2'),
  };
  for (const Bytes& message : messages) {
    EXPECT_TRUE(deliver(message)) << message[0];
  }
  EXPECT_EQ(registry().users().size(), 1u);
  EXPECT_EQ(memberNicks("#dev"), Lines{"Me"});
  EXPECT_TRUE(sent().empty());
}

// Every prefix of every presence message under the sanitizers: nothing is
// read beyond the datagram, and a signed message cut anywhere never passes as
// signed. (Messages that would be answered come from the local nick or are for a
// channel not joined, so that reply delays hardly slow the test.)
TEST_F(PresenceTest, CutDatagramsAreReadWithinTheirBounds) {
  join("#Main");
  join("#dev");
  User& ann = addRemote("ann");
  registry().addToChannel("#dev", ann, false);
  // Each message is delivered cut at every length short of its full size, so no signed message
  // ever arrives complete.
  const Bytes messages[] = {
      Wire('0').text("Me").byte('1').zeros(1),
      replyListFrom("carl", 0x00020001, peer()),
      mainJoinFrom("dave", peer()),
      Wire('4').text("erin").text("#dev").byte('0').byte('0'),
      leaveFrom("ann", "#dev"),
      Wire('L').text("fred").text("#ops"),
      Wire('K').text("Me").text("#dev").text("gina").byte('2'),
  };
  for (const Bytes& message : messages) {
    for (std::size_t length = 1; length < message.size(); ++length) {
      const Bytes cut(message.begin(), message.begin() + static_cast<std::ptrdiff_t>(length));
      const bool handled = deliver(cut);
      if (length == 1) {
        EXPECT_FALSE(handled) << message[0] << ": nothing to read";
      }
    }
  }
  // Every Leave from ann arrived cut, so she is still a member of #dev.
  EXPECT_TRUE(registry().isMember(*registry().findChannel("#dev", false), ann));
  // Cut datagrams may add users, but none of them may carry a public key, since no cut signed
  // datagram may pass verification.
  for (const User* user : registry().users()) {
    if (!registry().isLocal(*user) && user != &ann) {
      EXPECT_TRUE(user->publicKey.empty()) << user->nick;
    }
  }
}

}  // namespace
}  // namespace corvatel
