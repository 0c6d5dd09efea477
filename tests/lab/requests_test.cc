// Requests between users on one LAN: ping with the key it hands over, info,
// beep without a terminal, the flood command, a host that floods, and a user
// who types fast.
#include <algorithm>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "lab/chat_program.h"
#include "lab/lab.h"
#include "support/wire_bytes.h"

namespace corvatel::lab {
namespace {

using testing::Wire;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kPort = 8167;

// Times of day made "HH:MM:SS" and "HH:MM", so that lines compare exactly.
std::string withoutTimes(const std::string& line) {
  static const std::regex seconds("[0-9]{2}:[0-9]{2}:[0-9]{2}");
  static const std::regex minutes("[0-9]{2}:[0-9]{2}");
  return std::regex_replace(std::regex_replace(line, seconds, "HH:MM:SS"), minutes, "HH:MM");
}

// The lines printed after the first `from` lines, their times made general.
std::vector<std::string> linesAfter(const Program& program, std::size_t from) {
  std::vector<std::string> out;
  const std::vector<Line> lines = program.lines();
  for (std::size_t i = from; i < lines.size(); ++i) out.push_back(withoutTimes(lines[i].text));
  return out;
}

// The `count` lines that follow the last line equal to `heading`.
std::vector<std::string> linesFollowing(const Program& program, const std::string& heading, std::size_t count) {
  const std::vector<Line> lines = program.lines();
  const auto at = std::find_if(lines.rbegin(), lines.rend(), [&](const Line& line) { return line.text == heading; });
  if (at == lines.rend()) return {};
  std::vector<std::string> out;
  for (auto it = at.base(); it != lines.end() && out.size() < count; ++it) out.push_back(it->text);
  return out;
}

// "X", nine id digits, then the message.
std::string frame(int id, const Bytes& message) {
  const std::string digits = std::to_string(id);
  return "X" + std::string(9 - digits.size(), '0') + digits + std::string(message.begin(), message.end());
}

// A datagram's message: what follows the "X" and the nine id digits.
std::string messageOf(const Datagram& datagram) { return datagram.bytes.size() > 10 ? datagram.bytes.substr(10) : ""; }
std::string asText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Two users who know each other only from the Join and Here of #dev, which
// carry no key: their signed lines do not verify until a ping exchanged the
// keys. Then info, beep without a terminal, and the flood command.
TEST_F(LabTest, PingExchangesKeysAndInfoBeepAndFloodReachTheOtherUser) {
  Lab lab(2);
  ASSERT_TRUE(lab.ok()) << lab.error();
  const PersonalTexts bobTexts{"Bob Stone", "Tester", "Quality", "+1 555 0100", "+1 555 0199",
                               "https://bob.example", "bob@bob.example", "2 Example Road"};
  Program& a = lab.start(0, chat("Ann", {.arguments = {"/d1"}}));
  Program& b = lab.start(1, chat("Bob", {.texts = bobTexts}));
  ASSERT_TRUE(networkStarted(a) && networkStarted(b)) << a.transcript() << b.transcript();
  a.send("/join #dev\n");
  ASSERT_TRUE(a.waitForLine(event("Ann has joined to #dev channel"), 5s)) << a.transcript();
  b.send("/join #dev\n");
  ASSERT_TRUE(a.waitForLine(event("Bob has joined to #dev channel"), 5s)) << a.transcript();
  ASSERT_TRUE(b.waitForLine(event("Bob has joined to #dev channel"), 5s)) << b.transcript();
  std::this_thread::sleep_for(1s);  // Bob's Here is answered within half a second

  // Without each other's keys a signed line waits for the key that a
  // PingPong request asks its sender for (unless a drop pass's ping has
  // brought it already), and is shown once it came; so is the answer's.
  b.send("before the ping\n");
  ASSERT_TRUE(b.waitForLine(event("<Bob> before the ping"), 5s)) << b.transcript();
  ASSERT_TRUE(a.waitForLine(exactly("Message: before the ping"), 5s)) << a.transcript();
  ASSERT_TRUE(a.waitForLine(event("<Bob> before the ping"), 5s)) << a.transcript();
  a.send("from Ann before\n");
  ASSERT_TRUE(a.waitForLine(event("<Ann> from Ann before"), 5s)) << a.transcript();
  ASSERT_TRUE(b.waitForLine(event("<Ann> from Ann before"), 5s)) << b.transcript();

  // Ann pings: the pinged line with diagnostics on; each side takes the
  // other's key from the request and the reply.
  std::size_t aFrom = a.lines().size();
  a.send("/ping Bob\n");
  ASSERT_TRUE(a.waitForLine("was pinged successfully", 5s)) << a.transcript();
  EXPECT_EQ(linesAfter(a, aFrom), (std::vector<std::string>{"PingPong", "Parameter: 1", "To: Ann", "From: Bob",
                                                           "CurrentTime: HH:MM:SS",
                                                           "[HH:MM:SS] Bob was pinged successfully at HH:MM:SS"}))
      << a.transcript();
  // Bob, without diagnostics, is answered and prints nothing.
  b.send("/ping Ann\n");
  ASSERT_TRUE(a.waitForLine(exactly("Parameter: 0"), 5s)) << a.transcript();
  EXPECT_TRUE(b.noLineFor("pinged", 1s)) << b.transcript();

  b.send("after the ping\n");
  ASSERT_TRUE(a.waitForLine(exactly("Digital signature is valid"), 5s)) << a.transcript();
  ASSERT_TRUE(a.waitForLine(event("<Bob> after the ping"), 2s)) << a.transcript();
  a.send("from Ann after\n");
  ASSERT_TRUE(b.waitForLine(event("<Ann> from Ann after"), 5s)) << b.transcript();

  // Info: Bob's profile and system texts, the same thirteen lines as his whoim.
  a.send("/info Bob\n");
  ASSERT_TRUE(a.waitForLine(exactly("List of channels: #dev#"), 5s)) << a.transcript();
  const auto heading = a.waitForLine(event("Information about Bob"), 5s);
  ASSERT_TRUE(heading) << a.transcript();
  ASSERT_TRUE(a.waitForLine("^Post address: ", 2s)) << a.transcript();
  const std::vector<std::string> shown = linesFollowing(a, heading->text, 13);
  b.send("/whoim\n");
  ASSERT_TRUE(b.waitForLine("^Post address: ", 5s)) << b.transcript();
  // After the nick: gender, UUID and the thirteen texts.
  const std::vector<std::string> own = linesFollowing(b, "Bob", 15);
  ASSERT_EQ(own.size(), 15u) << b.transcript();
  EXPECT_EQ(shown, std::vector<std::string>(own.begin() + 2, own.end())) << a.transcript() << b.transcript();
  for (const char* line :
       {"Full name: Bob Stone", "Job: Tester", "Department: Quality", "Work phone number: +1 555 0100",
        "Mobile phone number: +1 555 0199", "Web address: https://bob.example", "E-mail address: bob@bob.example",
        "Post address: 2 Example Road", "Chat software: Corvatel 0.8 beta"}) {
    EXPECT_NE(std::find(shown.begin(), shown.end(), line), shown.end()) << line << "\n" << a.transcript();
  }
  ASSERT_EQ(shown.size(), 13u) << a.transcript();
  EXPECT_TRUE(std::regex_match(shown[2], std::regex("Computer name: .+"))) << shown[2];
  EXPECT_TRUE(std::regex_match(shown[4], std::regex("OS: .+"))) << shown[4];

  // Bob has no terminal: his bell cannot ring, so the beep is not confirmed.
  // The ping after it is answered only once Bob has handled the beep.
  a.send("/beep Bob\n/ping Bob\n");
  ASSERT_TRUE(a.waitForLine("Bob was pinged successfully", 5s)) << a.transcript();
  EXPECT_TRUE(a.noLineFor("confirmed beep", 1s)) << a.transcript();

  // The flood command: without a timeout it can read it is refused (the nick
  // must be enclosed, or the split finds no timeout); a good one tells Bob.
  a.send("/flood 'Bob'\n/flood 'Bob' x\n/flood Bob 30\n");
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(a.waitForLine(exactly("Incorrect timeout value specified"), 5s)) << a.transcript();
  }
  a.send("/flood 'Bob' 30\n");
  ASSERT_TRUE(a.waitForLine(event("[Flood protection] Ignoring Bob's messages for 30 seconds..."), 5s))
      << a.transcript();
  ASSERT_TRUE(b.waitForLine(event("[Flood protection notification] Ann is ignoring our messages for 30 seconds"), 5s))
      << b.transcript();
  aFrom = a.lines().size();
  b.send("while ignored\n");
  ASSERT_TRUE(a.waitForLine(exactly("Sender is NOT in the list of users"), 5s)) << a.transcript();
  a.send("/msg 'Bob' hello\n");
  ASSERT_TRUE(a.waitForLine(exactly("Recipient is temporary blocked"), 5s)) << a.transcript();
  EXPECT_EQ(linesAfter(a, aFrom),
            (std::vector<std::string>{"ChannelMsg", "Channel: #dev", "From: Bob", "Message: while ignored",
                                      "Sender is NOT in the list of users", "Recipient is temporary blocked"}))
      << a.transcript();

  for (Program* host : {&a, &b}) {
    host->send("/exit\n");
    EXPECT_EQ(host->waitForExit(10s), 0) << host->transcript();
  }
}

// The crafted requests a peer at `probe` sends to `me`, in order, each
// introduced by the ReplyHere that makes "Probe" a known user. `other` is a
// nick that is not `me`.
std::vector<Bytes> craftedRequests(const std::string& me, const std::string& other) {
  Wire pingWithLyingKey('P');
  pingWithLyingKey.byte('0').text(me).text("Probe").text("10:00:00").zeros(18).text("").number(148, 2).zeros(20);
  Wire shortReplyInfo('G');
  shortReplyInfo.text(me).text("Probe");
  for (int field = 3; field <= 17; ++field) shortReplyInfo.text("x");
  return {
      Wire('K').text(me).text("#Main").text("Probe").byte('0'),
      Wire('H').byte('0').text(me).text("Zed"),                // unknown sender
      Wire('F').text(other).text("Probe"),                     // not the recipient
      Wire('Z').text(me).text("Probe"),                        // the seconds are missing
      shortReplyInfo,                                          // the post address is missing
      pingWithLyingKey,                                        // a key length beyond the datagram
      Wire('H').byte('1').text(me).text("Probe"),              // a confirmation nobody asked for
      Wire('Z').text(me).text("Probe").text("60"),
  };
}

// A host sends A seventeen datagrams within a minute (max_rate 15): the first
// sixteen are crafted requests and messages, handled with exactly their
// diagnostics; the seventeenth is a flood, answered with one Flood message.
// The host's user is then ignored for ignore_time (30 s). A second program
// without diagnostics prints nothing for the same crafted requests.
TEST_F(LabTest, FloodingHostIsToldOnceAndIgnoredForTheIgnoreTime) {
  Lab lab(3);
  ASSERT_TRUE(lab.ok()) << lab.error();
  Program& a = lab.start(0, chat("Ann", {.arguments = {"/d1"}}));
  Program& b = lab.start(1, chat("Bob"));
  ASSERT_TRUE(networkStarted(a) && networkStarted(b)) << a.transcript() << b.transcript();
  UdpEndpoint probe = lab.udp(2, kPort);  // where Probe is heard and answered
  UdpEndpoint elsewhere = lab.udp(2);     // the same host on another port: a source of its own
  ASSERT_TRUE(probe.valid() && elsewhere.valid());
  int id = 100;

  const std::size_t aFrom = a.lines().size();
  const std::size_t bFrom = b.lines().size();
  for (const Bytes& message : craftedRequests("Bob", "Ann")) {
    ASSERT_TRUE(probe.send(lab.address(1), kPort, frame(++id, message)));
    std::this_thread::sleep_for(50ms);
  }
  for (const Bytes& message : craftedRequests("Ann", "Bob")) {
    ASSERT_TRUE(probe.send(lab.address(0), kPort, frame(++id, message)));
    std::this_thread::sleep_for(50ms);
  }
  const auto message = [&](const std::string& text) {
    return frame(++id, Wire('E').text("Probe").text("Ann").text(text));
  };
  for (int n = 9; n <= 18; ++n) {
    ASSERT_TRUE(probe.send(lab.address(0), kPort, message("message " + std::to_string(n))));
    std::this_thread::sleep_for(50ms);
  }
  const auto flooded = a.waitForLine(event("[Flood protection] Ignoring Probe's messages for 30 seconds..."), 5s);
  ASSERT_TRUE(flooded) << a.transcript();
  ASSERT_TRUE(b.waitForLine(event("[Flood protection notification] Probe is ignoring our messages for 60 seconds"), 5s))
      << b.transcript();

  // Everything that reached the probe: answers to both programs' pings, the
  // confirmations of the messages shown, and a single Flood.
  std::vector<std::string> received;
  while (const auto datagram = probe.receive(1500ms)) {
    received.push_back(messageOf(*datagram));
    if (received.back()[0] == 'Z') {
      EXPECT_TRUE(std::regex_match(datagram->bytes.substr(0, 10), std::regex("X[0-9]{9}")));
      EXPECT_EQ(received.back(), asText(Wire('Z').text("Probe").text("Ann").text("30")));
    }
  }
  const auto count = [&](char type) {
    return std::count_if(received.begin(), received.end(), [type](const std::string& m) { return m[0] == type; });
  };
  EXPECT_EQ(count('Z'), 1);
  EXPECT_EQ(count('7'), 8) << "messages 9 to 16 are confirmed";
  EXPECT_EQ(count('P'), 2) << "both programs answer the ping";
  EXPECT_EQ(received.size(), 11u);
  for (const std::string& message : received) {
    if (message[0] == 'P') {
      EXPECT_EQ(message.substr(0, 2), "P1");
    }
  }

  std::vector<std::string> diagnostics = {
      "ReplyHere", "To: Ann", "Channel: #Main", "From: Probe", "Channel state: 0",
      "Beep", "Parameter: 0", "To: Ann", "From: Zed", "Sender is NOT in the list of users",
      "Info", "From: Probe", "To: Bob", "You are NOT a recipient of the message",
      "PingPong", "Parameter: 0", "To: Ann", "From: Probe", "CurrentTime: HH:MM:SS",
      "Beep", "Parameter: 1", "To: Ann", "From: Probe",
      "Flood", "To: Ann", "From: Probe", "Seconds: 60",
      "[HH:MM] [Flood protection notification] Probe is ignoring our messages for 60 seconds",
  };
  for (int n = 9; n <= 16; ++n) {
    const std::string text = "message " + std::to_string(n);
    diagnostics.insert(diagnostics.end(), {"MassTextMsg", "From: Probe", "To: Ann", "Message: " + text,
                                           "[HH:MM] Message from Probe: '" + text + "'"});
  }
  diagnostics.push_back("[HH:MM] [Flood protection] Ignoring Probe's messages for 30 seconds...");
  EXPECT_EQ(linesAfter(a, aFrom), diagnostics) << a.transcript();
  const std::vector<std::string> notice{
      "[HH:MM] [Flood protection notification] Probe is ignoring our messages for 60 seconds"};
  EXPECT_EQ(linesAfter(b, bFrom), notice) << b.transcript();

  // From another port of that host: Probe is ignored until ignore_time has
  // passed since the flood, then shown again.
  ASSERT_TRUE(elsewhere.send(lab.address(0), kPort, message("while ignored")));
  ASSERT_TRUE(a.waitForLine(exactly("Message: while ignored"), 5s)) << a.transcript();
  ASSERT_TRUE(a.waitForLine(exactly("Sender is NOT in the list of users"), 2s)) << a.transcript();
  std::this_thread::sleep_until(flooded->time + 25s);
  ASSERT_TRUE(elsewhere.send(lab.address(0), kPort, message("still ignored")));
  ASSERT_TRUE(a.waitForLine(exactly("Message: still ignored"), 5s)) << a.transcript();
  ASSERT_TRUE(a.waitForLine(exactly("Sender is NOT in the list of users"), 2s)) << a.transcript();
  std::this_thread::sleep_until(flooded->time + 32s);
  ASSERT_TRUE(elsewhere.send(lab.address(0), kPort, message("heard again")));
  ASSERT_TRUE(a.waitForLine(event("Message from Probe: 'heard again'"), 5s)) << a.transcript();
  while (const auto datagram = probe.receive(1s)) {
    EXPECT_NE(messageOf(*datagram)[0], 'Z') << "one Flood per block";
  }

  for (Program* host : {&a, &b}) {
    host->send("/exit\n");
    EXPECT_EQ(host->waitForExit(10s), 0) << host->transcript();
  }
}

// Own datagrams do not count towards the own flood limit: a user typing 25
// lines at ten a second sees all of them. The other program protects itself
// and says so.
TEST_F(LabTest, FastTypistSeesAllOwnLines) {
  Lab lab(2);
  ASSERT_TRUE(lab.ok()) << lab.error();
  Program& a = lab.start(0, chat("Ann"));
  Program& b = lab.start(1, chat("Bob"));
  ASSERT_TRUE(networkStarted(a) && networkStarted(b)) << a.transcript() << b.transcript();
  a.send("/join\n");
  ASSERT_TRUE(a.waitForLine(event("Ann has joined to #Main channel"), 5s)) << a.transcript();
  b.send("/join\n");
  ASSERT_TRUE(a.waitForLine(event("Bob has joined to #Main channel"), 5s)) << a.transcript();
  std::this_thread::sleep_for(1s);
  a.send("/list\n");
  std::this_thread::sleep_for(1s);

  for (int n = 1; n <= 25; ++n) {
    ASSERT_TRUE(a.send("line " + std::to_string(n) + "\n"));
    std::this_thread::sleep_for(100ms);
  }
  for (int n = 1; n <= 25; ++n) {
    ASSERT_TRUE(a.waitForLine(event("<Ann> line " + std::to_string(n)), 5s)) << n << "\n" << a.transcript();
  }
  ASSERT_TRUE(b.waitForLine(event("[Flood protection] Ignoring Ann's messages for 30 seconds..."), 5s))
      << b.transcript();
  // Bob's notice comes somewhere among Ann's lines.
  const std::string output = a.output();
  EXPECT_TRUE(std::regex_search(
      output, std::regex(event("[Flood protection notification] Bob is ignoring our messages for 30 seconds"),
                         std::regex::multiline)))
      << a.transcript();
  EXPECT_EQ(output.find("[Flood protection] Ignoring"), std::string::npos) << a.transcript();
  EXPECT_EQ(output.find("Ann is ignoring"), std::string::npos) << a.transcript();

  for (Program* host : {&a, &b}) {
    host->send("/exit\n");
    EXPECT_EQ(host->waitForExit(10s), 0) << host->transcript();
  }
}

}  // namespace
}  // namespace corvatel::lab
