// Password-protected channels between programs on one LAN: joining with the
// right and a wrong password, encrypted lines, activity lines and topics (read
// off the wire and decrypted here with an RC4 of the test's own), the topic
// for a later joiner, and the goodbyes of /leave and /exit.
#include <algorithm>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "lab/chat_program.h"
#include "lab/lab.h"
#include "secure/crypto.h"
#include "support/rc4.h"

namespace corvatel::lab {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::channelKeyOf;
using testing::kSecretDigest;
using testing::rc4;

constexpr const char* kGroup = "227.0.0.2";
constexpr std::uint16_t kPort = 8167;

std::vector<std::string> linesAfter(const Program& program, std::size_t from) {
  std::vector<std::string> out;
  const std::vector<Line> lines = program.lines();
  for (std::size_t i = from; i < lines.size(); ++i) out.push_back(lines[i].text);
  return out;
}

// What a program prints for "/users" with its current channel: `count`
// lines, in order.
std::vector<std::string> users(Program& program, std::size_t count) {
  const std::size_t from = program.lines().size();
  program.send("/users\n");
  const auto deadline = Clock::now() + 5s;
  while (program.lines().size() < from + count && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
  std::this_thread::sleep_for(100ms);  // and nothing more
  return linesAfter(program, from);
}

// Every datagram a host with no program hears on the chat's group, in order.
class Sniffer {
 public:
  explicit Sniffer(UdpEndpoint socket) : socket_(std::move(socket)) {}
  bool ok() { return socket_.valid() && socket_.joinGroup(kGroup); }
  // Takes in what arrived, waiting until nothing came for 300 ms.
  const std::vector<Bytes>& drain() {
    while (const auto datagram = socket_.receive(300ms)) seen_.emplace_back(datagram->bytes.begin(), datagram->bytes.end());
    return seen_;
  }

 private:
  UdpEndpoint socket_;
  std::vector<Bytes> seen_;
};

// Reads zero-terminated texts and fixed fields off a datagram, never past its end.
struct Cursor {
  const Bytes& bytes;
  std::size_t at;
  std::optional<std::string> text() {
    const auto zero = std::find(bytes.begin() + static_cast<std::ptrdiff_t>(std::min(at, bytes.size())), bytes.end(), 0);
    if (zero == bytes.end()) return std::nullopt;
    std::string out(bytes.begin() + static_cast<std::ptrdiff_t>(at), zero);
    at = static_cast<std::size_t>(zero - bytes.begin()) + 1;
    return out;
  }
  std::optional<std::size_t> number16() {
    if (at + 2 > bytes.size()) return std::nullopt;
    const std::size_t value = bytes[at] | static_cast<std::size_t>(bytes[at + 1]) << 8;
    at += 2;
    return value;
  }
};

// A secure text or topic as it travelled, decrypted here.
struct SecureText {
  char subType;
  std::string channel;
  std::string nick;  // empty for topics
  Bytes cipher;      // the text field as sent
  std::string plain;  // decrypted, without its zero byte
  bool verified;     // the signature checks out over the plain form
};

// The public key a program's Join of #Main carries: 148 bytes before the icon,
// the signature and its length.
std::optional<Bytes> joinKeyOf(const std::vector<Bytes>& datagrams, const std::string& nick) {
  constexpr std::size_t kTail = 1 + 128 + 2;
  constexpr std::size_t kBlob = 148;
  for (const Bytes& d : datagrams) {
    if (d.size() < 11 + kTail + kBlob || d[10] != '4') continue;
    Cursor cursor{d, 11};
    if (cursor.text() != nick || cursor.text() != "#Main") continue;
    return Bytes(d.end() - static_cast<std::ptrdiff_t>(kTail + kBlob), d.end() - static_cast<std::ptrdiff_t>(kTail));
  }
  return std::nullopt;
}

std::vector<SecureText> secureTexts(const std::vector<Bytes>& datagrams, const CryptoContext& verifier,
                                    const Bytes& senderKey) {
  std::vector<SecureText> out;
  for (const Bytes& d : datagrams) {
    if (d.size() < 13 || d[10] != 'Q' || d[11] < '0' || d[11] > '3') continue;
    SecureText text{static_cast<char>(d[11])};
    Cursor cursor{d, 12};
    const auto channel = cursor.text();
    const bool withNick = text.subType <= '1';
    const auto nick = withNick ? cursor.text() : std::optional<std::string>("");
    const auto length = cursor.number16();
    if (!channel || !nick || !length || *length == 0 || cursor.at + *length + 2 + 128 > d.size()) continue;
    text.channel = *channel;
    text.nick = *nick;
    text.cipher.assign(d.begin() + static_cast<std::ptrdiff_t>(cursor.at),
                       d.begin() + static_cast<std::ptrdiff_t>(cursor.at + *length));
    const Bytes plain = rc4(channelKeyOf(kSecretDigest), text.cipher);
    text.plain.assign(plain.begin(), plain.end() - 1);
    // Signed from the sub-type byte through the text in its plain form.
    Bytes covered(d.begin() + 11, d.begin() + static_cast<std::ptrdiff_t>(cursor.at));
    covered.insert(covered.end(), plain.begin(), plain.end());
    const std::size_t signature = cursor.at + *length + 2;
    text.verified = d[cursor.at + *length] == 0x80 && d[cursor.at + *length + 1] == 0x00 &&
                    verifier.verifySignature(covered, Bytes(d.begin() + static_cast<std::ptrdiff_t>(signature), d.end()),
                                             senderKey);
    out.push_back(std::move(text));
  }
  return out;
}

// The goodbyes on the wire, in order: "SecureLeave @room by Bob", "Leave #Main by Bob".
std::vector<std::string> leaves(const std::vector<Bytes>& datagrams) {
  std::vector<std::string> out;
  for (const Bytes& d : datagrams) {
    const bool secure = d.size() > 12 && d[10] == 'Q' && d[11] == '7';
    const bool plain = d.size() > 11 && d[10] == '5';
    if (!secure && !plain) continue;
    Cursor cursor{d, secure ? 12u : 11u};
    const auto nick = cursor.text();
    const auto channel = cursor.text();
    if (nick && channel) out.push_back((secure ? "SecureLeave " : "Leave ") + *channel + " by " + *nick);
  }
  return out;
}

TEST_F(LabTest, SecureChannelsJoinTalkAndLeave) {
  Lab lab(5);
  ASSERT_TRUE(lab.ok()) << lab.error();
  CryptoContext verifier;
  std::string missing;
  ASSERT_TRUE(verifier.acquire(missing)) << missing;
  Sniffer sniffer(lab.udp(4, kPort));
  ASSERT_TRUE(sniffer.ok());

  const std::string nicks[] = {"Ann", "Bob", "Cid", "Dan"};
  std::vector<Program*> programs;
  for (int host = 0; host < 4; ++host) programs.push_back(&lab.start(host, chat(nicks[host])));
  Program& a = *programs[0];
  Program& b = *programs[1];
  Program& c = *programs[2];
  Program& d = *programs[3];
  for (Program* program : programs) ASSERT_TRUE(networkStarted(*program)) << program->transcript();
  // One after another into #Main, so that everybody has everybody's key.
  for (int host = 0; host < 4; ++host) {
    programs[host]->send("/join\n");
    for (int seen = 0; seen <= host; ++seen) {
      ASSERT_TRUE(programs[seen]->waitForLine(event(nicks[host] + " has joined to #Main channel"), 5s))
          << programs[seen]->transcript();
    }
  }
  std::this_thread::sleep_for(1s);

  // Ann and Bob with the right password: each lists the other.
  a.send("/sjoin 'secret' room\n");
  ASSERT_TRUE(a.waitForLine(event("Ann has joined to @room channel"), 5s)) << a.transcript();
  b.send("/sjoin 'secret' room\n");
  ASSERT_TRUE(b.waitForLine(event("Bob has joined to @room channel"), 5s)) << b.transcript();
  ASSERT_TRUE(a.waitForLine(event("Bob has joined to @room channel"), 5s)) << a.transcript();
  std::this_thread::sleep_for(1s);  // the answers come within half a second
  EXPECT_EQ(users(a, 2), (std::vector<std::string>{"Ann", "Bob"})) << a.transcript();
  EXPECT_EQ(users(b, 2), (std::vector<std::string>{"Bob", "Ann"})) << b.transcript();

  // Cid with a wrong one: both members refuse, nobody takes him in.
  c.send("/sjoin 'wrong' room\n");
  for (int refusal = 0; refusal < 2; ++refusal) {
    ASSERT_TRUE(c.waitForLine(exactly("Secured channel password is wrong; You have to leave the channel"), 5s))
        << c.transcript();
  }
  EXPECT_TRUE(a.noLineFor("Cid has joined to @room", 1s)) << a.transcript();
  EXPECT_TRUE(b.noLineFor("Cid has joined to @room", 10ms)) << b.transcript();

  // Lines, activity lines and the topic reach Bob and not Cid.
  sniffer.drain();
  a.send("hello secret world\n/me whispers\n/topic the plan\n");
  ASSERT_TRUE(b.waitForLine(event("<Ann> hello secret world"), 5s)) << b.transcript();
  ASSERT_TRUE(b.waitForLine(event("* Ann whispers"), 5s)) << b.transcript();
  ASSERT_TRUE(b.waitForLine(event("Ann has set new topic"), 5s)) << b.transcript();
  ASSERT_TRUE(b.waitForLine(exactly("The channel topic is 'the plan (Ann)'"), 5s)) << b.transcript();
  ASSERT_TRUE(a.waitForLine(exactly("The channel topic is 'the plan (Ann)'"), 5s)) << a.transcript();
  EXPECT_TRUE(c.noLineFor("hello secret|whispers|the plan", 1s)) << c.transcript();

  // On the wire the texts are RC4 cipher text under the password's key, and
  // the signatures hold over the plain texts.
  const std::vector<Bytes>& wire = sniffer.drain();
  const auto annKey = joinKeyOf(wire, "Ann");
  ASSERT_TRUE(annKey);
  std::vector<std::string> seen;
  for (const SecureText& text : secureTexts(wire, verifier, *annKey)) {
    if (text.channel != "@room") continue;
    seen.push_back(std::string(1, text.subType) + " " + text.nick + ": " + text.plain);
    EXPECT_TRUE(text.verified) << text.plain;
    EXPECT_EQ(std::search(text.cipher.begin(), text.cipher.end(), text.plain.begin(), text.plain.end()),
              text.cipher.end())
        << "the plain text is not on the wire";
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"0 Ann: hello secret world", "1 Ann: whispers", "3 : the plan (Ann)"}));

  // Dan joins later with the right password and is told the topic by Ann, who set it.
  d.send("/sjoin 'secret' room\n");
  ASSERT_TRUE(d.waitForLine(event("Dan has joined to @room channel"), 5s)) << d.transcript();
  ASSERT_TRUE(d.waitForLine(exactly("The channel topic is 'the plan (Ann)'"), 5s)) << d.transcript();
  EXPECT_TRUE(d.noLineFor("The channel topic is", 1s)) << "Bob's answer names a setter who did not sign it";
  std::vector<std::string> members = users(d, 3);
  std::sort(members.begin() + 1, members.end());  // the answers of Ann and Bob come in either order
  EXPECT_EQ(members, (std::vector<std::string>{"Dan", "Ann", "Bob"})) << d.transcript();

  // /leave of @room, then Bob's /exit: SecureLeave before the Leave of #Main.
  sniffer.drain();
  a.send("/leave\n");
  ASSERT_TRUE(b.waitForLine(event("Ann has left @room channel"), 5s)) << b.transcript();
  ASSERT_TRUE(d.waitForLine(event("Ann has left @room channel"), 5s)) << d.transcript();
  EXPECT_EQ(users(b, 2), (std::vector<std::string>{"Bob", "Dan"})) << b.transcript();
  b.send("/exit\n");
  EXPECT_EQ(b.waitForExit(10s), 0) << b.transcript();
  ASSERT_TRUE(d.waitForLine(event("Bob has left @room channel"), 5s)) << d.transcript();
  ASSERT_TRUE(d.waitForLine(event("Bob has left #Main channel"), 5s)) << d.transcript();
  EXPECT_EQ(leaves(sniffer.drain()),
            (std::vector<std::string>{"SecureLeave @room by Ann", "SecureLeave @room by Bob", "Leave #Main by Bob"}));
  EXPECT_EQ(users(d, 1), std::vector<std::string>{"Dan"}) << d.transcript();
}

}  // namespace
}  // namespace corvatel::lab
