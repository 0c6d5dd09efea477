/*
 * Drives the nick, status, window-state and channel-list messages through the shared message
 * fixture. Outgoing commands are called on chat() and their datagrams are read back from sent(),
 * where message() gives the part after the header. Incoming datagrams are built with Wire, signed
 * with the peer or local key and handed to deliver(), whose result says whether the datagram was
 * handled. The effects are checked on the registry's User objects and on printed().
 * verbose().messages is turned on only around deliveries whose diagnostics are compared, and
 * clearOutput() separates the steps so each expectation sees only its own output.
 */
#include "messaging/nick_messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "support/message_fixture.h"

namespace corvatel {
namespace {

using testing::Bytes;
using testing::Lines;
using testing::Wire;

class NickMessagesTest : public testing::MessageTest {
 protected:
  // ann and bob are held as pointers into the registry so that later lookups can be compared by
  // identity, which shows that a rename changed the existing User instead of adding one. ann's
  // stored gender is set so that lines about her read "her" until a NickName replaces it.
  NickMessagesTest() : ann_(&addRemote("ann", 12)), bob_(&addRemote("bob", 13)) { ann_->gender = kGenderFemale; }

  // A NickName signed by `signer` (the peer's key unless told otherwise).
  static Bytes nickName(std::string_view from, std::string_view to, char gender = '0',
                        const CryptoContext& signer = peer()) {
    // A NickName is the type byte '3', the old nick, the new nick and one gender byte, with the
    // bare signature appended and no length after it. Signing with local() instead of the default
    // gives a signature that does not match the key recorded for a peer.
    return signedLast(Wire('3').text(from).text(to).byte(static_cast<std::uint8_t>(gender)), signer);
  }
  static Bytes newStatus(std::string_view from, char status, std::string_view autoAnswer,
                         const CryptoContext& signer = peer()) {
    // A NewStatus ends in the signature followed by its two-byte length. The fixed '0' between the
    // status and the auto answer is the byte that the diagnostics print as "Gender: 0".
    return signedWithLength(Wire('D').text(from).byte(static_cast<std::uint8_t>(status)).byte('0').text(autoAnswer),
                            signer);
  }
  // Places `user` at the address delivered messages come from.
  void placeAtPeer(User& user) { user.replyAddress = address(kPeerAddress, kReceivePort); }
  // Returns the user's index in the registry's vector, or the vector's size when the user is
  // absent.
  std::size_t placeOf(const User& user) {
    const auto& users = registry().users();
    return static_cast<std::size_t>(std::find(users.begin(), users.end(), &user) - users.begin());
  }

  User* ann_;
  User* bob_;
};

// The local NickName is broadcast to "*" with the local gender byte '1' and only a signature after
// the covered bytes. That signature verifies against the local public key blob, and the local nick
// stays as it was until the NickName is delivered back.
TEST_F(NickMessagesTest, SendsWriteTheirLayouts) {
  join("#Main");
  join("#dev");
  // A channel added with the last argument true is the secure one that the later ReplyChannels
  // leaves out.
  registry().addToChannel("@sec", registry().localUser(), true);

  EXPECT_EQ(sendNickName(chat(), "anna"), 0);
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent()[0].to, "*");
  const Bytes nick = sent()[0].message();
  const Bytes covered = Wire('3').text("Me").text("anna").byte('1');
  ASSERT_EQ(nick.size(), covered.size() + kSignatureSize) << "no length after the signature";
  EXPECT_TRUE(std::equal(covered.begin(), covered.end(), nick.begin()));
  EXPECT_TRUE(peer().verifySignature(covered, std::span(nick).subspan(covered.size()), local().publicKeyBlob()));
  EXPECT_EQ(registry().localUser().nick, "Me") << "changed only when the NickName comes back";

  clearOutput();
  // The recipient "ANN" finds ann regardless of case, and the request carries only the local nick.
  // The reply to bob names bob, then lists the joined channels, each with its '#', and ends with a
  // closing '#'.
  EXPECT_EQ(requestChannels(chat(), "ANN"), 0);
  EXPECT_EQ(sendReplyChannels(chat(), *bob_), 0);
  ASSERT_EQ(sent().size(), 2u);
  EXPECT_EQ(sent()[0].to, replyTo(*ann_));
  EXPECT_EQ(sent()[0].message(), Wire('N').text("Me").bytes());
  EXPECT_EQ(sent()[1].to, replyTo(*bob_));
  EXPECT_EQ(sent()[1].message(), Wire('O').text("bob").text("#dev#Main#").bytes()) << "secure channels left out";
  EXPECT_TRUE(printed().empty());
}

// bob was heard just now and is under a 60-second ignore period, which requestChannels reports as
// temporarily blocked. Each refusal prints exactly one line, returns 0 and sends nothing; only a
// failed send makes a command return non-zero.
TEST_F(NickMessagesTest, CommandsRefuseTheirInputAndSendNothing) {
  bob_->lastHeard = Registry::systemClock();
  bob_->ignoreSeconds = 60;
  struct Case {
    std::function<int()> command;
    std::string line;
  };
  const Case cases[] = {
      {[&] { return sendNickName(chat(), ""); }, "New nick name is not specified"},
      {[&] { return sendNickName(chat(), std::string(36, 'n')); }, "Nick name length is limited to 35 characters"},
      {[&] { return requestChannels(chat(), ""); }, "Recipient is not specified"},
      {[&] { return requestChannels(chat(), "zed"); }, "Recipient is not in the list of users"},
      {[&] { return requestChannels(chat(), "bob"); }, "Recipient is temporary blocked"},
  };
  for (const Case& c : cases) {
    clearOutput();
    EXPECT_EQ(c.command(), 0) << c.line;
    EXPECT_EQ(printed(), Lines{c.line});
    EXPECT_TRUE(sent().empty()) << c.line;
  }
  clearOutput();
  // The limit is inclusive: 35 characters still go out, while 36 are refused.
  EXPECT_EQ(sendNickName(chat(), std::string(35, 'n')), 0);
  EXPECT_EQ(sent().size(), 1u) << "35 characters are allowed";
  // Setting the recorder's user result to -1 makes the next send to a user fail, and
  // requestChannels passes that failure back.
  recorder().userResult = -1;
  EXPECT_NE(requestChannels(chat(), "ann"), 0) << "a failed send is the command's result";
}

// A NickName from a known peer renames the same User in its slot of the user vector, and the old
// nick no longer resolves. The printed line uses the gender stored before the message, and the
// stored gender is then replaced by the message's byte.
TEST_F(NickMessagesTest, NickChangeRenamesTheUserInPlace) {
  const std::size_t place = placeOf(*ann_);
  EXPECT_TRUE(deliver(nickName("ann", "zed")));
  EXPECT_EQ(printed(), Lines{"ann has changed her nickname to zed"}) << "her: the gender stored before";
  EXPECT_EQ(registry().lookupUser("zed").user, ann_);
  EXPECT_EQ(registry().lookupUser("ann").user, nullptr);
  EXPECT_EQ(placeOf(*ann_), place) << "keeps its place, not sorted after bob";
  EXPECT_EQ(ann_->gender, '0') << "then takes the gender of the message";

  clearOutput();
  // A 40-character new nick is printed in full but stored cut to 35 characters.
  EXPECT_TRUE(deliver(nickName("bob", std::string(40, 'b'))));
  EXPECT_EQ(printed(), Lines{"bob has changed his nickname to " + std::string(40, 'b')});
  EXPECT_EQ(bob_->nick, std::string(35, 'b'));

  // The program's own NickName, come back, renames the local user.
  clearOutput();
  // The program's own NickName, signed with local() and delivered with the second argument true,
  // renames the local user and prints the change like a peer's.
  EXPECT_TRUE(deliver(nickName("Me", "Anna", '1', local()), true));
  EXPECT_EQ(printed(), Lines{"Me has changed her nickname to Anna"});
  EXPECT_EQ(registry().localUser().nick, "Anna");
}

// Every NickName or NewStatus that does not verify with the key recorded for
// its sender, or whose sender is unknown, changes nothing; with diagnostics
// on it says why.
TEST_F(NickMessagesTest, BadlySignedNickAndStatusAreRefused) {
  struct Case {
    std::string what;
    Bytes message;
    Lines diagnostics;
  };
  // Without a signature the datagram ends at the gender byte.
  const Bytes unsignedNick = Wire('3').text("ann").text("zed").byte('0');
  const Bytes valid = nickName("ann", "zed");
  // Dropping the last byte leaves the signature one byte short of its full size, so verification
  // has to fail.
  const Bytes byteShort(valid.begin(), valid.end() - 1);
  // Each NickName case prints the parsed fields before its verdict, so a refusal shows only as the
  // last diagnostic line. An unknown sender gets its own verdict, since there is no user to take a
  // key from.
  const Case cases[] = {
      {"signed with another key", nickName("ann", "zed", '0', local()),
       {"NickName", "From: ann", "New nick name: zed", "Gender: 0", "Digital signature is NOT valid"}},
      {"no signature", unsignedNick,
       {"NickName", "From: ann", "New nick name: zed", "Gender: 0", "Digital signature is NOT valid"}},
      {"a byte short", byteShort,
       {"NickName", "From: ann", "New nick name: zed", "Gender: 0", "Digital signature is NOT valid"}},
      {"unknown sender", nickName("zed", "ann2"),
       {"NickName", "From: zed", "New nick name: ann2", "Gender: 0", "Sender is NOT in the list of users"}},
      {"status signed with another key", newStatus("bob", '2', "away", local()),
       {"NewStatus", "From: bob", "Status: 2", "Gender: 0", "Current auto answer: away",
        "Digital signature is NOT valid"}},
      {"status from unknown", newStatus("zed", '2', "away"),
       {"NewStatus", "From: zed", "Status: 2", "Gender: 0", "Current auto answer: away",
        "Sender is NOT in the list of users"}},
  };
  // Each case runs twice, first with diagnostics off and then on, and must change nothing either
  // way: ann keeps her nick and no answer is sent. Only the printed lines differ.
  for (const bool diagnostics : {false, true}) {
    for (const Case& c : cases) {
      clearOutput();
      verbose().messages = diagnostics;
      EXPECT_TRUE(deliver(c.message)) << c.what;
      verbose().messages = false;
      EXPECT_EQ(printed(), diagnostics ? c.diagnostics : Lines{}) << c.what;
      EXPECT_EQ(ann_->nick, "ann") << c.what;
      EXPECT_TRUE(sent().empty()) << c.what;
    }
  }
}

// "BOB" is held by bob when compared without regard to case, so the rename is dropped silently.
// "me" is the local nick and produces only the shared-nick warning. A user may still change the
// case of its own nick.
TEST_F(NickMessagesTest, NickHeldByAnotherUserIsNotTaken) {
  EXPECT_TRUE(deliver(nickName("ann", "BOB")));
  EXPECT_TRUE(printed().empty());
  EXPECT_TRUE(deliver(nickName("ann", "me")));
  ASSERT_EQ(printed().size(), 1u);
  EXPECT_TRUE(printed()[0].starts_with("Another participant at ")) << "only the warning about the local nick";
  clearOutput();
  EXPECT_EQ(ann_->nick, "ann");
  EXPECT_EQ(registry().lookupUser("bob").user, bob_);
  EXPECT_TRUE(deliver(nickName("ann", "ANN")));
  EXPECT_EQ(printed(), Lines{"ann has changed her nickname to ANN"}) << "its own nick in another case";
}

// Status bytes '0' to '3' are printed as Normal, DND, Away and Offline, and any other byte is
// printed as it is. The auto answer is quoted even when it is empty.
TEST_F(NickMessagesTest, StatusLinesNameTheStatus) {
  struct Case {
    Bytes message;
    std::string line;
  };
  const Case cases[] = {
      {newStatus("bob", '2', "back soon"), "[HH:MM] bob has changed his status to Away ('back soon')"},
      {newStatus("bob", '7', ""), "[HH:MM] bob has changed his status to 7 ('')"},
      {newStatus("ann", '0', "hi"), "[HH:MM] ann has changed her status to Normal ('hi')"},
      {newStatus("ann", '1', "busy"), "[HH:MM] ann has changed her status to DND ('busy')"},
      {newStatus("ann", '3', "gone"), "[HH:MM] ann has changed her status to Offline ('gone')"},
  };
  for (const Case& c : cases) {
    clearOutput();
    EXPECT_TRUE(deliver(c.message));
    EXPECT_EQ(printed(), Lines{c.line});
  }
  // A signature length that leaves no byte for the fields.
  clearOutput();
  // The signature length is little-endian in the last two bytes. Setting it to the datagram size
  // less three makes the claimed signature cover everything between the type byte and the length:
  // with 20 bytes the field would say 17, and 20 - 2 - 17 leaves only the 'D'. With no field left
  // to read, the datagram is not handled.
  Bytes noRoom = newStatus("bob", '2', "x");
  const std::uint32_t tooLong = static_cast<std::uint32_t>(noRoom.size() - 3);
  noRoom[noRoom.size() - 2] = static_cast<std::uint8_t>(tooLong);
  noRoom[noRoom.size() - 1] = static_cast<std::uint8_t>(tooLong >> 8);
  EXPECT_FALSE(deliver(noRoom));
  // 0xFFFF claims more bytes than the datagram holds.
  noRoom[noRoom.size() - 2] = 0xFF;
  noRoom[noRoom.size() - 1] = 0xFF;
  EXPECT_FALSE(deliver(noRoom));
  // A bare 'D' with a zero length has no fields at all.
  EXPECT_FALSE(deliver(Wire('D').byte(0).byte(0)));
  EXPECT_TRUE(printed().empty());
}

// A ChangeNickName from a known sender prints a request naming its reply address, but it renames
// nobody and sends nothing; from an unknown sender it is dropped silently. A WndState stores its
// byte on the sender without printing anything.
TEST_F(NickMessagesTest, ChangeDemandAndWindowState) {
  EXPECT_TRUE(deliver(Wire('U').text("ann").byte('1')));
  EXPECT_TRUE(deliver(Wire('U').text("zed").byte('1')));
  EXPECT_EQ(printed(), Lines{"[HH:MM] ann (" + replyTo(*ann_) + ") requires you to change nickname."});
  EXPECT_EQ(registry().localUser().nick, "Me");
  EXPECT_TRUE(sent().empty());

  clearOutput();
  EXPECT_TRUE(deliver(Wire('M').text("bob").byte('3')));
  EXPECT_TRUE(deliver(Wire('M').text("zed").byte('2')));
  EXPECT_EQ(bob_->windowState, '3');
  EXPECT_TRUE(printed().empty()) << "silently";

  // With diagnostics on, both messages from the unknown sender print their fields and then the
  // same verdict that the signed messages use.
  verbose().messages = true;
  EXPECT_TRUE(deliver(Wire('U').text("zed").byte('1')));
  EXPECT_TRUE(deliver(Wire('M').text("zed").byte('2')));
  verbose().messages = false;
  EXPECT_EQ(printed(), (Lines{"ChangeNickName", "From: zed", "Codepage: 1", "Sender is NOT in the list of users",
                              "WndState", "From: zed", "Window state: 2", "Sender is NOT in the list of users"}));
}

// Each known requester is answered from its handler. With no channel joined, the list is just the
// closing "#". The nick is matched without regard to case, the reply carries the stored "ann", and
// the unknown zed gets no answer, so there are two datagrams in all.
TEST_F(NickMessagesTest, ChannelsRequestIsAnsweredAtOnce) {
  EXPECT_TRUE(deliver(Wire('N').text("ann")));
  join("#Main");
  join("#dev");
  EXPECT_TRUE(deliver(Wire('N').text("ANN")));
  EXPECT_TRUE(deliver(Wire('N').text("zed")));
  ASSERT_EQ(sent().size(), 2u);
  EXPECT_EQ(sent()[0].to, replyTo(*ann_));
  EXPECT_EQ(sent()[0].message(), Wire('O').text("ann").text("#").bytes());
  EXPECT_EQ(sent()[1].message(), Wire('O').text("ann").text("#dev#Main#").bytes());
  EXPECT_TRUE(printed().empty());
}

// ReplyChannels names no sender: every user known at its source shows the list.
TEST_F(NickMessagesTest, ReplyChannelsIsShownForEveryUserAtItsSource) {
  // Both users are placed at the address deliveries come from, so one ReplyChannels prints a block
  // for each of them. "ME" matches the local nick regardless of case, and "@sec" is shown as a
  // piece like the others.
  placeAtPeer(*ann_);
  placeAtPeer(*bob_);
  EXPECT_TRUE(deliver(Wire('O').text("ME").text("#Main#@sec#")));
  EXPECT_EQ(printed(), (Lines{"[HH:MM] ann's channels:", "#Main", "@sec", "[HH:MM] bob's channels:", "#Main", "@sec"}));

  clearOutput();
  // A list addressed to another nick prints nothing.
  EXPECT_TRUE(deliver(Wire('O').text("carl").text("#Main#")));
  EXPECT_TRUE(printed().empty()) << "for another nick";

  // Moving both users away leaves nobody known at the source, which the diagnostics report as an
  // unknown sender.
  ann_->replyAddress = bob_->replyAddress = address("10.0.0.9", kReceivePort);
  verbose().messages = true;
  EXPECT_TRUE(deliver(Wire('O').text("Me").text("#Main#")));
  verbose().messages = false;
  EXPECT_EQ(printed(), (Lines{"ReplyChannels", "To: Me", "List of channels: #Main#", "Sender is NOT in the list of users"}))
      << "nobody known at that address";
}

// Pieces are taken only up to a closing '#', so text after the last '#' is dropped and "#Main"
// alone yields nothing. A '#' before a name starting with '@' is not kept, an empty name between
// two '#' gives an empty piece, and a leading name without '#' is kept as it is.
TEST(ChannelListPieces, FollowTheHashes) {
  using Pieces = std::vector<std::string_view>;
  const std::pair<std::string_view, Pieces> cases[] = {
      {"#Main#dev#", {"#Main", "#dev"}}, {"#@sec#", {"@sec"}}, {"Main#dev#", {"Main", "#dev"}},
      {"#", {}},  {"", {}},  {"#Main", {}},  {"##x#", {"", "#x"}},  {"#@#", {"@"}},
  };
  for (const auto& [list, pieces] : cases) EXPECT_EQ(channelListPieces(list), pieces) << list;
}

// The warning names the peer's address and port. A Here with "ME" and a ReplyHere naming "Me" both
// announce the local nick from the same address, yet only one warning is printed.
TEST_F(NickMessagesTest, SharedNickIsWarnedAboutOncePerAddress) {
  const std::string warning = "Another participant at " + std::string(kPeerAddress) + ":" +
                              std::to_string(kPeerPort) + " uses your nick Me; choose another with /nick NAME";
  join("#Main");
  EXPECT_TRUE(deliver(Wire('L').text("ME").text("#Main")));
  EXPECT_TRUE(deliver(Wire('K').text("Me").text("#Main").text("Me").byte('2')));
  EXPECT_EQ(printed(), Lines{warning});
  // The program's own datagrams announce its nick without a warning.
  clearOutput();
  // When these announcements are delivered with the second argument true, as the program's own,
  // they raise no warning.
  EXPECT_TRUE(deliver(Wire('L').text("Me").text("#Main"), true));
  EXPECT_TRUE(deliver(nickName("Me", "Me", '1', local()), true));
  EXPECT_EQ(printed(), Lines{"Me has changed her nickname to Me"});
}

// Five kinds of datagram carry a nick, and each one naming the local nick in any case gives
// exactly one warning. The ReplyList is cut after its first fields and still warns, so the warning
// does not need the fields after the nick.
TEST_F(NickMessagesTest, SharedNickWarningComesFromEveryAnnouncement) {
  const Bytes announcements[] = {
      Wire('4').text("me").text("#dev").byte('0').byte('0'),  // Join
      Wire('L').text("me").text("#Main"),                     // Here
      Wire('K').text("x").text("#Main").text("me").byte('2'),  // ReplyHere
      Wire('1').text("x").text("me").byte('0'),               // ReplyList, cut short
      nickName("ann", "me"),                                  // NickName to the local nick
  };
  for (const Bytes& message : announcements) {
    clearOutput();
    // The set of already-warned addresses is emptied before each case; otherwise every
    // announcement after the first, coming from the same address, would stay silent.
    chat().sharedNicks = {};
    // Only the warning count is checked here, not whether the datagram is handled.
    deliver(message);
    const Lines lines = printed();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
                return line.starts_with("Another participant at ");
              }),
              1)
        << message[0];
  }
}

// Every prefix of every message here under the sanitizers: nothing is read
// beyond the datagram, and no cut signature verifies.
TEST_F(NickMessagesTest, CutDatagramsAreReadWithinTheirBounds) {
  // ann is placed at the peer address so that a cut ReplyChannels has a user to print for.
  placeAtPeer(*ann_);
  const Bytes messages[] = {
      nickName("ann", "zed"),      newStatus("ann", '2', "away"), Wire('U').text("ann").byte('1'),
      Wire('M').text("ann").byte('3'), Wire('N').text("ann"),        Wire('O').text("Me").text("#Main#"),
  };
  for (const Bytes& message : messages) {
    // Every prefix is delivered, from the lone type byte up to one byte short of the whole
    // datagram. The complete messages are never sent, so no rename or status change may appear.
    for (std::size_t length = 1; length < message.size(); ++length) {
      const Bytes cut(message.begin(), message.begin() + static_cast<std::ptrdiff_t>(length));
      const bool handled = deliver(cut);
      // A single byte holds only the message type, so no handler has a field to read.
      if (length == 1) {
        EXPECT_FALSE(handled) << message[0] << ": nothing to read";
      }
    }
  }
  EXPECT_EQ(ann_->nick, "ann");
  const Lines lines = printed();
  EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("changed") != std::string::npos;
  })) << "no cut NickName or NewStatus verifies";
}

}  // namespace
}  // namespace corvatel
