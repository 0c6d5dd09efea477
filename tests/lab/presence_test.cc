// Programs on one LAN finding each other and chatting: joins, lists, channel
// texts, topics, leaves, the diagnostics of crafted datagrams and the limits
// of typed input.
#include <algorithm>
#include <optional>
#include <set>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "lab/chat_program.h"
#include "lab/lab.h"
#include "secure/crypto.h"
#include "support/wire_bytes.h"

namespace corvatel::lab {
namespace {

using testing::Wire;
using Bytes = std::vector<std::uint8_t>;

// Every program listens on this multicast group and port, so one datagram sent here by a test
// endpoint reaches every program in the lab.
constexpr const char* kGroup = "227.0.0.2";
constexpr std::uint16_t kPort = 8167;

// The lines printed after the first `from` lines, with event times made "[HH:MM]".
std::vector<std::string> linesAfter(const Program& program, std::size_t from) {
  // Event times look like "[12:34]"; replacing them with "[HH:MM]" lets whole lines be compared
  // with fixed expected text, whatever the clock says.
  static const std::regex time("\\[[0-9]{2}:[0-9]{2}\\]");
  std::vector<std::string> out;
  // A local vector taken once, so the indexes from `from` onward refer to one fixed list even if
  // the program keeps printing.
  const std::vector<Line> lines = program.lines();
  // If `from` is at or past the end, the loop does not run and the result is empty.
  for (std::size_t i = from; i < lines.size(); ++i) out.push_back(std::regex_replace(lines[i].text, time, "[HH:MM]"));
  return out;
}

// Datagrams of a peer that the test plays, with a key pair of its own.
class CraftedPeer {
 public:
  CraftedPeer() {
    std::string missing;
    // Both contexts must be acquired and each must get its own key pair; the && chain stops at the
    // first failure and leaves ok_ false. The text put into `missing` is not used.
    ok_ = key_.acquire(missing) && key_.createKeyPair() == 0 && other_.acquire(missing) && other_.createKeyPair() == 0;
  }
  bool ok() const { return ok_; }
  // The key announced in replyList and used to sign the messages that should pass verification.
  const CryptoContext& key() const { return key_; }
  // A second key pair that is never announced, so a message signed with it fails the receiver's
  // signature check.
  const CryptoContext& otherKey() const { return other_; }

  // "X", the next id, then the message.
  std::string frame(const Bytes& message) {
    // counter_ starts at 100 and is incremented first, so the first frame is "X000000101" followed
    // by the message: ten bytes of header, which puts the type byte at index 10.
    const std::string digits = std::to_string(++counter_);
    return "X" + std::string(9 - digits.size(), '0') + digits + std::string(message.begin(), message.end());
  }
  static Bytes signedLast(const Bytes& message, const CryptoContext& signer, bool withLength = false) {
    Bytes out = message;
    Bytes signature(kSignatureSize, 0);
    // The signature covers only `message`, not the bytes appended after it.
    signer.signData(message, std::span<std::uint8_t, kSignatureSize>(signature.data(), kSignatureSize));
    out.insert(out.end(), signature.begin(), signature.end());
    // Only replyList asks for these two extra bytes after the signature.
    if (withLength) out.insert(out.end(), {0x80, 0x00});
    return out;
  }
  // The ReplyList by which the peer introduces itself with its key.
  Bytes replyList(const std::string& to, const std::string& from) const {
    Wire wire('1');
    // Type '1' is the ReplyList type that isReplyList looks for; `to` and `from` are the first two
    // texts.
    wire.text(to).text(from).byte('0').byte('1').zeros(1).number(0x00020001, 4).byte('0').zeros(16).zeros(1);
    wire.number(0, 4).byte('1').number(0x0000FF00, 4).zeros(1).zeros(18).text("");
    const Bytes& blob = key_.publicKeyBlob();
    // The public key blob goes in with a two-byte length, and the whole message is signed by that
    // same key.
    wire.number(static_cast<std::uint32_t>(blob.size()), 2).raw(blob).byte(0);
    return signedLast(wire, key_, true);
  }

 private:
  // Announced in replyList; it signs the crafted messages that are meant to be accepted.
  CryptoContext key_;
  CryptoContext other_;
  bool ok_ = false;
  // The frame ids start above this value and grow by one for each frame.
  int counter_ = 100;
};

// Ann and Bob join one after the other, and a newcomer started with /d1 learns both of them from
// their ReplyLists.
TEST_F(LabTest, JoinAndListBuildTheRoster) {
  Lab lab(3);
  ASSERT_TRUE(lab.ok()) << lab.error();
  Program& a = lab.start(0, chat("Ann"));
  ASSERT_TRUE(networkStarted(a)) << a.transcript();
  Program& b = lab.start(1, chat("Bob"));
  ASSERT_TRUE(networkStarted(b)) << b.transcript();

  a.send("/join\n");
  ASSERT_TRUE(a.waitForLine(event("Ann has joined to #Main channel"), 5s)) << a.transcript();
  // Bob has handled Ann's Join once he lists her; only then does he join.
  bool bobKnowsAnn = false;
  // At most 25 tries of about 200 ms each, so Bob gets roughly five seconds to list Ann.
  for (int attempt = 0; attempt < 25 && !bobKnowsAnn; ++attempt) {
    b.send("/allusers\n");
    bobKnowsAnn = b.waitForLine(exactly("Ann"), 200ms).has_value();
  }
  ASSERT_TRUE(bobKnowsAnn) << b.transcript();
  b.send("/join\n");
  ASSERT_TRUE(b.waitForLine(event("Bob has joined to #Main channel"), 5s)) << b.transcript();
  ASSERT_TRUE(a.waitForLine(event("Bob has joined to #Main channel"), 5s)) << a.transcript();
  // After this wait, Ann's answer to Bob's Here has arrived and her list includes him.
  std::this_thread::sleep_for(1s);  // Bob's Here is answered within half a second
  a.send("/users\n");
  ASSERT_TRUE(a.waitForLine(exactly("Ann"), 5s)) << a.transcript();
  ASSERT_TRUE(a.waitForLine(exactly("Bob"), 5s)) << a.transcript();
  // Bob heard Ann's Join before he joined himself.
  b.send("/users\n/allusers\n");
  // /users and then /allusers each print Ann and Bob, so every nick is expected twice, in this
  // order.
  for (const char* nick : {"Ann", "Bob", "Ann", "Bob"}) ASSERT_TRUE(b.waitForLine(exactly(nick), 5s)) << b.transcript();

  // A newcomer learns everybody, and their keys, from their ReplyLists.
  Program& c = lab.start(2, chat("Cid", {.arguments = {"/d1"}}));
  ASSERT_TRUE(networkStarted(c)) << c.transcript();
  // Taken before /list is sent, so each measured delay covers the whole round trip.
  const auto asked = Clock::now();
  c.send("/list\n");
  // Two ReplyLists are expected, one from Ann and one from Bob; /d1 makes Cid print each one and
  // the result of its signature check.
  for (int replies = 0; replies < 2; ++replies) {
    const auto heading = c.waitForLine(exactly("ReplyList"), 5s);
    ASSERT_TRUE(heading) << c.transcript();
    // The 1.5 s bound leaves room above the half second in which the peers answer.
    EXPECT_LT(heading->time - asked, 1500ms) << "answers come within about half a second";
    ASSERT_TRUE(c.waitForLine(exactly("Digital signature is valid"), 5s)) << c.transcript();
  }
  c.send("/allusers\n");
  for (const char* nick : {"Ann", "Bob", "Cid"}) ASSERT_TRUE(c.waitForLine(exactly(nick), 5s)) << c.transcript();
  c.send("/join\n");
  ASSERT_TRUE(a.waitForLine(event("Cid has joined to #Main channel"), 5s)) << a.transcript();
  ASSERT_TRUE(b.waitForLine(event("Cid has joined to #Main channel"), 5s)) << b.transcript();
  std::this_thread::sleep_for(1s);
  // Cid runs with /d1, so the message's diagnostics and its signature check come before the chat
  // line itself.
  a.send("hello from Ann\n");
  ASSERT_TRUE(c.waitForLine(exactly("Message: hello from Ann"), 5s)) << c.transcript();
  ASSERT_TRUE(c.waitForLine(exactly("Digital signature is valid"), 5s)) << c.transcript();
  ASSERT_TRUE(c.waitForLine(event("<Ann> hello from Ann"), 5s)) << c.transcript();
  b.send("hello from Bob\n");
  ASSERT_TRUE(c.waitForLine(event("<Bob> hello from Bob"), 5s)) << c.transcript();
}

TEST_F(LabTest, ChatLinesAndTopicsReachTheMembers) {
  Lab lab(3);
  ASSERT_TRUE(lab.ok()) << lab.error();
  Program& a = lab.start(0, chat("Ann"));
  ASSERT_TRUE(networkStarted(a)) << a.transcript();
  Program& b = lab.start(1, chat("Bob"));
  Program& c = lab.start(2, chat("Cid"));
  ASSERT_TRUE(networkStarted(b) && networkStarted(c)) << b.transcript() << c.transcript();

  // #Main is joined last, so it is Ann's current channel when the plain chat lines are typed.
  a.send("/join #dev\n/join\n");
  ASSERT_TRUE(a.waitForLine(event("Ann has joined to #Main channel"), 5s)) << a.transcript();
  b.send("/join #dev\n/join\n");
  ASSERT_TRUE(b.waitForLine(event("Bob has joined to #Main channel"), 5s)) << b.transcript();
  std::this_thread::sleep_for(1s);

  a.send("hello\n/me waves\n");
  for (Program* host : {&a, &b}) {
    ASSERT_TRUE(host->waitForLine(event("<Ann> hello"), 5s)) << host->transcript();
    ASSERT_TRUE(host->waitForLine(event("* Ann waves"), 5s)) << host->transcript();
  }
  // Cid has not joined any channel, so Ann's lines must not show up on his host.
  EXPECT_TRUE(c.noLineFor("hello", 200ms)) << "Cid has joined no channel";
  // To #dev while #Main is current on Bob.
  a.send("/cc dev\nin dev\n/cc main\n");
  // The second argument matches the #dev channel, which is not Bob's current channel.
  ASSERT_TRUE(b.waitForLine(event("<Ann> in dev", "#dev"), 5s)) << b.transcript();

  a.send("/topic weekly sync\n");
  for (Program* host : {&a, &b}) {
    ASSERT_TRUE(host->waitForLine(event("Ann has set new topic"), 5s)) << host->transcript();
    ASSERT_TRUE(host->waitForLine(exactly("The channel topic is 'weekly sync (Ann)'"), 5s)) << host->transcript();
  }
  // A later joiner is told the topic by whoever answers first.
  c.send("/join\n");
  ASSERT_TRUE(c.waitForLine(exactly("The channel topic is 'weekly sync (Ann)'"), 5s)) << c.transcript();
  // Both Ann and Bob can answer Cid's join, but only one topic line is printed.
  EXPECT_TRUE(c.noLineFor("The channel topic is", 1s)) << "the second answer finds the topic known";
  // /add appends to the current topic, so 'weekly sync (Ann)' becomes 'weekly sync (Ann) more
  // (Bob)', and Cid now receives it too.
  b.send("/add more\n");
  for (Program* host : {&a, &b, &c}) {
    ASSERT_TRUE(host->waitForLine(event("Bob has set new topic"), 5s)) << host->transcript();
    ASSERT_TRUE(host->waitForLine(exactly("The channel topic is 'weekly sync (Ann) more (Bob)'"), 5s))
        << host->transcript();
  }
}

TEST_F(LabTest, LeavingAChannelAndTheNetwork) {
  Lab lab(3);
  ASSERT_TRUE(lab.ok()) << lab.error();
  Program& a = lab.start(0, chat("Ann"));
  ASSERT_TRUE(networkStarted(a)) << a.transcript();
  Program& b = lab.start(1, chat("Bob"));
  Program& c = lab.start(2, chat("Cid"));
  ASSERT_TRUE(networkStarted(b) && networkStarted(c)) << b.transcript() << c.transcript();
  // Ann joins three channels and Cid only #Main, so later the #x leave must be seen by Ann alone.
  a.send("/join #x\n/join #dev\n/join\n");
  c.send("/join\n");
  ASSERT_TRUE(a.waitForLine(event("Ann has joined to #Main channel"), 5s)) << a.transcript();
  ASSERT_TRUE(c.waitForLine(event("Cid has joined to #Main channel"), 5s)) << c.transcript();
  b.send("/join #x\n/join #dev\n/join\n");
  ASSERT_TRUE(a.waitForLine(event("Bob has joined to #Main channel"), 5s)) << a.transcript();
  std::this_thread::sleep_for(1s);

  b.send("/leave #dev\n");
  ASSERT_TRUE(a.waitForLine(event("Bob has left #dev channel"), 5s)) << a.transcript();
  ASSERT_TRUE(b.waitForLine(event("Bob has left #dev channel"), 5s)) << b.transcript();
  // Lists #dev's members on Ann and switches back to #Main, where the later checks take place.
  a.send("/cc dev\n/users\n/cc main\n");
  ASSERT_TRUE(a.waitForLine(exactly("Ann"), 5s)) << a.transcript();
  EXPECT_TRUE(a.noLineFor(exactly("Bob"), 500ms)) << "Bob is no member of #dev any more";

  // Bob's exit says goodbye in every channel, #Main last.
  b.send("/exit\n");
  // Leaving with /exit gives exit status 0.
  EXPECT_EQ(b.waitForExit(10s), 0) << b.transcript();
  ASSERT_TRUE(a.waitForLine(event("Bob has left #x channel"), 5s)) << a.transcript();
  ASSERT_TRUE(a.waitForLine(event("Bob has left #Main channel"), 5s)) << a.transcript();
  ASSERT_TRUE(c.waitForLine(event("Bob has left #Main channel"), 5s)) << c.transcript();
  EXPECT_TRUE(c.noLineFor("Bob has left #x", 200ms)) << "Cid has not joined #x";
  // The line count is taken before the lists are requested, so linesAfter returns only what the
  // two lists print.
  const std::size_t listed = a.lines().size();
  a.send("/allusers\n/allchs\n");
  // "#x" is the last expected line, so once it has been seen both lists are complete.
  ASSERT_TRUE(a.waitForLine(exactly("#x"), 5s)) << a.transcript();
  // Bob is gone from the user list, and #dev is still listed because Ann remains a member of it.
  EXPECT_EQ(linesAfter(a, listed), (std::vector<std::string>{"Ann", "Cid", "#dev", "#Main", "#x"}));

  // End of input and SIGTERM leave too.
  c.closeInput();
  // Closing Cid's input makes him leave #Main just as /exit does.
  ASSERT_TRUE(a.waitForLine(event("Cid has left #Main channel"), 5s)) << a.transcript();
  a.signal(SIGTERM);
  // Unlike /exit, ending through SIGTERM gives exit status 1.
  EXPECT_EQ(a.waitForExit(10s), 1) << a.transcript();
}

TEST_F(LabTest, CraftedDatagramsPrintTheirDiagnosticsOnly) {
  Lab lab(3);
  ASSERT_TRUE(lab.ok()) << lab.error();
  CraftedPeer eve;
  ASSERT_TRUE(eve.ok());
  // Only Ann runs with /d1; Bob prints no diagnostics, which lets the end of the test check what
  // he shows for the same datagrams.
  Program& a = lab.start(0, chat("Ann", {.arguments = {"/d1"}}));
  ASSERT_TRUE(networkStarted(a)) << a.transcript();
  Program& b = lab.start(1, chat("Bob"));
  ASSERT_TRUE(networkStarted(b)) << b.transcript();
  // Ann is in both channels before Bob's Joins arrive: a Join for a channel
  // she has not joined yet would be dropped, and on a loaded machine the two
  // programs' commands race.
  a.send("/join #dev\n/join\n");
  ASSERT_TRUE(a.waitForLine(event("Ann has joined to #Main channel"), 5s)) << a.transcript();
  b.send("/join #dev\n/join\n");
  ASSERT_TRUE(a.waitForLine(event("Bob has joined to #Main channel"), 5s)) << a.transcript();
  ASSERT_TRUE(b.waitForLine(event("Bob has joined to #Main channel"), 5s)) << b.transcript();
  // Gives the answers to Bob's Here time to settle before the crafted datagrams arrive.
  std::this_thread::sleep_for(1500ms);

  // No program runs on host 2, so Eve sends from an address that no real program uses.
  UdpEndpoint peer = lab.udp(2);
  ASSERT_TRUE(peer.valid());
  // The ReplyList adds Eve and her public key to Ann's user list; the check that follows shows her
  // signature was verified.
  ASSERT_TRUE(peer.send(kGroup, kPort, eve.frame(eve.replyList("Ann", "Eve"))));
  ASSERT_TRUE(a.waitForLine(exactly("From: Eve"), 5s)) << a.transcript();
  ASSERT_TRUE(a.waitForLine(exactly("Digital signature is valid"), 5s)) << a.transcript();
  std::this_thread::sleep_for(300ms);
  // Baselines taken after Eve's introduction, so only the lines caused by the crafted datagrams
  // are compared.
  const std::size_t aFrom = a.lines().size();
  const std::size_t bFrom = b.lines().size();

  const auto text = [&](char type, const std::string& channel, const std::string& nick, const std::string& body,
                        const CryptoContext& signer) {
    // Builds one chat-type message with a channel, nick and body, signed by the given key and
    // given the next frame id.
    return eve.frame(CraftedPeer::signedLast(Wire(type).text(channel).text(nick).text(body), signer));
  };
  // Each entry except the last breaks one rule: wrong key, unknown nick, sender not in #dev, a
  // channel Ann has not joined, no signature, and a topic change. The last one is valid and serves
  // as the marker.
  const std::string crafted[] = {
      text('2', "#Main", "Eve", "forged", eve.otherKey()),
      text('2', "#Main", "Zed", "who", eve.key()),
      text('2', "#dev", "Eve", "not a member", eve.key()),
      text('2', "#ops", "Eve", "not joined", eve.key()),
      eve.frame(Wire('2').text("#Main").text("Eve").text("unsigned")),
      eve.frame(CraftedPeer::signedLast(Wire('B').text("#Main").text("sync x(Eve)"), eve.key())),
      text('2', "#Main", "Eve", "marker", eve.key()),
  };
  for (const std::string& datagram : crafted) {
    ASSERT_TRUE(peer.send(kGroup, kPort, datagram));
    // The gap keeps the datagrams in the order they were sent, which the expected diagnostics list
    // depends on.
    std::this_thread::sleep_for(50ms);
  }
  // The marker was sent last, so seeing it on both hosts means the earlier datagrams have been
  // handled.
  ASSERT_TRUE(a.waitForLine(event("<Eve> marker"), 5s)) << a.transcript();
  ASSERT_TRUE(b.waitForLine(event("<Eve> marker"), 5s)) << b.transcript();
  // The unsigned datagram prints nothing at all, which is why nothing appears between the #ops
  // block and the NewTopic block.
  const std::vector<std::string> diagnostics = {
      "ChannelMsg", "Channel: #Main", "From: Eve", "Message: forged", "Digital signature is NOT valid",
      "ChannelMsg", "Channel: #Main", "From: Zed", "Message: who", "Sender is NOT in the list of users",
      "ChannelMsg", "Channel: #dev", "From: Eve", "Message: not a member", "Sender is NOT joined to channel",
      "ChannelMsg", "Channel: #ops", "From: Eve", "Message: not joined", "You are NOT joined to channel",
      "NewTopic", "Channel: #Main", "Topic: sync x(Eve)", "From by IP: Eve", "Sender is NOT in the list of users",
      "ChannelMsg", "Channel: #Main", "From: Eve", "Message: marker", "Digital signature is valid",
      "[HH:MM] <Eve> marker",
  };
  EXPECT_EQ(linesAfter(a, aFrom), diagnostics) << a.transcript();
  // Without /d1, Bob drops every faulty datagram silently and shows only the valid marker line.
  EXPECT_EQ(linesAfter(b, bFrom), std::vector<std::string>{"[HH:MM] <Eve> marker"}) << b.transcript();
}

TEST_F(LabTest, TypedInputWithinAndBeyondTheLimits) {
  Lab lab(2);
  ASSERT_TRUE(lab.ok()) << lab.error();
  Program& a = lab.start(0, chat("Ann"));
  ASSERT_TRUE(networkStarted(a)) << a.transcript();
  Program& b = lab.start(1, chat("Bob"));
  ASSERT_TRUE(networkStarted(b)) << b.transcript();
  a.send("/join\n");
  b.send("/join\n");
  ASSERT_TRUE(a.waitForLine(event("Bob has joined to #Main channel"), 5s)) << a.transcript();

  // 960 characters is the largest accepted line; the second line has 961 and must be refused
  // locally.
  const std::string longest(960, 'm');
  a.send(longest + "\n" + longest + "m\n");
  ASSERT_TRUE(b.waitForLine(event("<Ann> " + longest), 5s)) << b.transcript();
  ASSERT_TRUE(a.waitForLine(exactly("Message length is limited to 960 characters"), 5s)) << a.transcript();
  // The refused line never leaves Ann, so Bob must not see it.
  EXPECT_TRUE(b.noLineFor(longest + "m", 500ms));

  // 35 characters with the '#' are sent: the program's own Join comes back.
  const std::string name = "#" + std::string(34, 'c');
  // '#' plus 34 letters is 35 characters and is accepted; one more letter is refused by the
  // 34-character limit on the name.
  a.send("/join " + name + "\n");
  ASSERT_TRUE(a.waitForLine(event("Ann has joined to " + name + " channel"), 5s)) << a.transcript();
  a.send("/join " + name + "c\n");
  ASSERT_TRUE(a.waitForLine(exactly("Channel name length is limited to 34 characters"), 5s)) << a.transcript();
  EXPECT_TRUE(a.noLineFor("has joined to " + name + "c", 500ms));
}

// The program knows 200 users; one List from each comes in a burst. The
// replies are spread over half a second by the reply timer, not slept one
// after another, and a chat line typed in the middle of them leaves at once.
TEST_F(LabTest, RepliesToABurstOfListsComeWithinASecondAndTypedLinesAreNotHeldUp) {
  constexpr int kUsers = 200;
  Lab lab(2);
  ASSERT_TRUE(lab.ok()) << lab.error();
  // The defaults with the duplicate and flood filter off: every List comes
  // from the same peer socket.
  const std::string configuration =
      "<corvatel xmlns=\"http://corvatel.example/corvatel10\"><network>"
      "<interfaces><interface id=\"lan\" address=\"" + lab.address(0) + "\"/></interfaces>"
      "<binding><senders><sender interface=\"lan\" id=\"s\"/></senders>"
      "<receivers><receiver interface=\"lan\" bindport=\"8167\" mcastgroups=\"227.0.0.2\"/></receivers>"
      "<broadcast_destinations><destination address=\"227.0.0.2\" port=\"8167\" sender=\"s\"/>"
      "</broadcast_destinations></binding><flood_protection max_rate=\"0\"/></network></corvatel>";
  // A copy of the chat options with the configuration file added, which turns the flood filter
  // off.
  ProgramOptions options = chat("Ann");
  options.files.emplace_back("corvatel.xml", configuration);
  Program& program = lab.start(0, options);
  // Bound to the program's port on host 1 and joined to the group, so it receives the program's
  // multicast ReplyLists and chat lines.
  UdpEndpoint peer = lab.udp(1, kPort);
  ASSERT_TRUE(peer.valid() && peer.joinGroup(kGroup));
  program.send("/join\n");
  ASSERT_TRUE(program.waitForLine(event("Ann has joined to #Main channel"), 10s)) << program.transcript();

  // Shared by both bursts, so frame ids never repeat: 1 to 200 in the first burst and 201 to 400
  // in the second.
  int counter = 0;
  const auto list = [&counter](int user) {
    const std::string digits = std::to_string(++counter);
    // A List from a different user name each time, so after one burst the program knows all 200
    // users.
    const Bytes message = Wire('0').text("user" + std::to_string(user)).byte('1').zeros(1);
    return "X" + std::string(9 - digits.size(), '0') + digits + std::string(message.begin(), message.end());
  };
  // The recipient of a ReplyList: the text after the frame and the type byte.
  const auto isReplyList = [](const Datagram& datagram) {
    // Index 10 is the type byte after 'X' and the nine-digit id; requiring more than 11 bytes
    // makes sure some text follows it.
    return datagram.bytes.size() > 11 && datagram.bytes[10] == '1';
  };
  // The recipient text begins at byte 11 and is read up to the first zero byte.
  const auto recipient = [](const Datagram& datagram) { return std::string(datagram.bytes.c_str() + 11); };

  // Burst of Lists; returns when every user has had its ReplyList, the
  // arrival time of the last, and when the chat line arrived (if sent).
  struct Burst {
    std::set<std::string> answered;
    Clock::time_point lastReply;
    // The reference point for the chat line's delay, taken after the whole burst has been sent.
    Clock::time_point typed;  // when the chat line was written to the program
    std::optional<Clock::time_point> chatLine;
  };
  const auto burst = [&](const std::string& line) {
    Burst result;
    // All 200 Lists go unicast to Ann's address before any line is typed.
    for (int user = 0; user < kUsers; ++user) EXPECT_TRUE(peer.send(lab.address(0), kPort, list(user)));
    result.typed = Clock::now();
    if (!line.empty()) program.send(line + "\n");
    const auto deadline = Clock::now() + 10s;
    // Stops once every user has been answered and, if a line was typed, the chat line has arrived,
    // or when the 10 s deadline passes.
    while (static_cast<int>(result.answered.size()) < kUsers || (!line.empty() && !result.chatLine)) {
      // The wait is clamped at zero so that it never becomes negative once the deadline has
      // passed.
      const auto datagram = peer.receive(std::max<Clock::duration>(deadline - Clock::now(), 0s));
      if (!datagram) break;
      if (isReplyList(*datagram)) {
        result.answered.insert(recipient(*datagram));
        result.lastReply = Clock::now();
      } else if (!line.empty() && datagram->bytes.find(line) != std::string::npos) {
        result.chatLine = Clock::now();
      }
    }
    return result;
  };

  // First the program learns the users.
  EXPECT_EQ(burst("").answered.size(), static_cast<std::size_t>(kUsers));
  // Drains the leftovers of the first burst so that they are not counted in the second.
  while (peer.receive(100ms)) {
  }

  // Taken before the Lists are sent, so the bound below includes the time spent sending the burst.
  const auto sent = Clock::now();
  const Burst second = burst("right after the burst");
  EXPECT_EQ(second.answered.size(), static_cast<std::size_t>(kUsers));
  const auto ms = [](Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
  };
  // Each reply waits at most 500 ms; sending them one after another would take far longer.
  const auto lastReply = ms(sent, second.lastReply);
  // Replies spread by the 500 ms reply timer should all arrive well within 1.5 s.
  EXPECT_LT(lastReply, 1500) << "the last ReplyList came " << lastReply << " ms after the burst began";
  ASSERT_TRUE(second.chatLine) << program.transcript();
  const auto chatLine = ms(second.typed, *second.chatLine);
  // A chat line that waited behind the replies would take far longer than 150 ms.
  EXPECT_LT(chatLine, 150) << "the chat line came " << chatLine << " ms after it was typed";
  // Records both delays in the test report, so they can be followed even when the checks pass.
  RecordProperty("last_reply_list_ms", static_cast<int>(lastReply));
  RecordProperty("chat_line_ms", static_cast<int>(chatLine));
  program.send("/exit\n");
  // Exiting with /exit after the load gives exit status 0.
  EXPECT_EQ(program.waitForExit(10s), 0) << program.transcript();
}

}  // namespace
}  // namespace corvatel::lab
