// Never missing a line: signed messages from a peer whose key is not known yet
// wait for the key instead of being dropped, and the channels come back by
// themselves after the host's addresses change.
#include <algorithm>
#include <string>
#include <vector>

#include "lab/chat_program.h"
#include "lab/lab.h"
#include "messaging/held_messages.h"
#include "secure/crypto.h"
#include "support/wire_bytes.h"

namespace corvatel::lab {
namespace {

using testing::Wire;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kPort = 8167;

std::size_t linesWith(const Program& program, const std::string& part) {
  const std::vector<Line> lines = program.lines();
  return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&part](const Line& line) {
    return line.text.find(part) != std::string::npos;
  }));
}

// Ann has just started and typed only "/join": she knows Bob from his
// ReplyHere, which carries no key. Bob's lines wait on her side for the key
// her PingPong asks him for, and show at once and in order.
TEST_F(LabTest, LateJoinerSeesTheNextLinesAtOnceInOrder) {
  Lab lab(2);
  ASSERT_TRUE(lab.ok()) << lab.error();
  Program& b = lab.start(1, chat("Bob"));
  ASSERT_TRUE(networkStarted(b)) << b.transcript();
  b.send("/join\n");
  ASSERT_TRUE(b.waitForLine(event("Bob has joined to #Main channel"), 5s)) << b.transcript();

  Program& a = lab.start(0, chat("Ann", {.arguments = {"/d1"}}));
  ASSERT_TRUE(networkStarted(a)) << a.transcript();
  a.send("/join\n");
  ASSERT_TRUE(a.waitForLine(event("Ann has joined to #Main channel"), 5s)) << a.transcript();
  ASSERT_TRUE(b.waitForLine(event("Ann has joined to #Main channel"), 5s)) << b.transcript();
  ASSERT_TRUE(a.waitForLine(exactly("ReplyHere"), 5s)) << a.transcript();
  ASSERT_TRUE(a.waitForLine(exactly("From: Bob"), 5s)) << a.transcript();

  const auto typed = Clock::now();
  b.send("first\nsecond\nthird\n");
  // (Her first drop pass, should it run only now, pings Bob and so gets his
  // key without a request: the lines show all the same.)
  const auto first = a.waitForLine(event("<Bob> first"), 5s);
  ASSERT_TRUE(first) << a.transcript();
  // The answer comes straight back: well before a held line would be given up.
  EXPECT_LT(first->time - typed, HeldMessages::kHoldTime - 1s) << a.transcript();
  ASSERT_TRUE(a.waitForLine(event("<Bob> second"), 5s)) << a.transcript();
  ASSERT_TRUE(a.waitForLine(event("<Bob> third"), 5s)) << a.transcript();
  // Bob answered the request with his key, and Ann's later lines need no wait on his side.
  a.send("hello Bob\n");
  ASSERT_TRUE(b.waitForLine(event("<Ann> hello Bob"), 5s)) << b.transcript();
  b.send("done\n");
  ASSERT_TRUE(a.waitForLine(event("<Bob> done"), 5s)) << a.transcript();
  for (const char* text : {"<Bob> first", "<Bob> second", "<Bob> third"}) {
    EXPECT_EQ(linesWith(a, text), 1u) << text << "\n" << a.transcript();
  }
  EXPECT_LE(linesWith(a, "Public key of Bob asked for"), 1u) << a.transcript();
  EXPECT_EQ(linesWith(a, "did not arrive"), 0u) << a.transcript();
}

// A peer known without a key that never answers the request: its line is
// never shown, and the diagnostics say it was held, asked for and dropped.
TEST_F(LabTest, LineOfAPeerThatNeverSendsItsKeyIsDropped) {
  Lab lab(2);
  ASSERT_TRUE(lab.ok()) << lab.error();
  CryptoContext eveKey;
  std::string missing;
  ASSERT_TRUE(eveKey.acquire(missing) && eveKey.createKeyPair() == 0) << missing;
  Program& a = lab.start(0, chat("Ann", {.arguments = {"/d1"}}));
  ASSERT_TRUE(networkStarted(a)) << a.transcript();
  a.send("/join\n");
  ASSERT_TRUE(a.waitForLine(event("Ann has joined to #Main channel"), 5s)) << a.transcript();

  UdpEndpoint eve = lab.udp(1, kPort);
  ASSERT_TRUE(eve.valid());
  int id = 500;
  const auto frame = [&id](const Bytes& message) {
    const std::string digits = std::to_string(++id);
    return "X" + std::string(9 - digits.size(), '0') + digits + std::string(message.begin(), message.end());
  };
  ASSERT_TRUE(eve.send(lab.address(0), kPort, frame(Wire('K').text("Ann").text("#Main").text("Eve").byte('2'))));
  const Bytes line = Wire('2').text("#Main").text("Eve").text("can you see me");
  Bytes signature(kSignatureSize, 0);
  ASSERT_EQ(eveKey.signData(line, std::span<std::uint8_t, kSignatureSize>(signature.data(), kSignatureSize)), 0);
  Bytes signedLine = line;
  signedLine.insert(signedLine.end(), signature.begin(), signature.end());
  ASSERT_TRUE(eve.send(lab.address(0), kPort, frame(signedLine)));

  ASSERT_TRUE(a.waitForLine(exactly("Message: can you see me"), 5s)) << a.transcript();
  const auto held = a.waitForLine(exactly("Public key of Eve is not known: message held until it arrives"), 5s);
  ASSERT_TRUE(held) << a.transcript();
  ASSERT_TRUE(a.waitForLine(exactly("Public key of Eve asked for"), 5s)) << a.transcript();
  // The request: a PingPong '0' to Eve from Ann, carrying Ann's key.
  std::optional<Datagram> request;
  while (!request || request->bytes.size() < 12 || request->bytes[10] != 'P') {
    request = eve.receive(5s);
    ASSERT_TRUE(request) << "no PingPong came\n" << a.transcript();
  }
  const std::string expectedStart = std::string("P0Eve") + '\0' + "Ann" + '\0';
  EXPECT_EQ(request->bytes.substr(10, expectedStart.size()), expectedStart);
  const std::string keyLength{static_cast<char>(kPublicKeyBlobSize), '\0'};
  ASSERT_GT(request->bytes.size(), kPublicKeyBlobSize + 2);
  EXPECT_EQ(request->bytes.substr(request->bytes.size() - kPublicKeyBlobSize - 2, 2), keyLength);

  const auto dropped =
      a.waitForLine(exactly("Public key of Eve did not arrive in time: 1 held message(s) dropped"), 15s);
  ASSERT_TRUE(dropped) << a.transcript();
  EXPECT_GE(dropped->time - held->time, HeldMessages::kHoldTime - 500ms);
  EXPECT_EQ(linesWith(a, "<Eve>"), 0u) << a.transcript();
  a.send("/exit\n");
  EXPECT_EQ(a.waitForExit(10s), 0) << a.transcript();
}

// Ann's host gets another address: her network is rebuilt and she is back in
// #Main and #dev without typing anything, and sees Bob's next line in #dev.
TEST_F(LabTest, ChannelsComeBackAfterAnAddressChange) {
  Lab lab(2);
  ASSERT_TRUE(lab.ok()) << lab.error();
  Program& b = lab.start(1, chat("Bob"));
  ASSERT_TRUE(networkStarted(b)) << b.transcript();
  b.send("/join\n/join #dev\n");
  ASSERT_TRUE(b.waitForLine(event("Bob has joined to #dev channel"), 5s)) << b.transcript();

  Program& a = startInTerminal(lab, 0, "/u profile.xml", {.files = {{"profile.xml", profile("Ann")}}});
  ASSERT_TRUE(a.waitForLine(lineHas("Default network interface " + lab.address(0)), 10s)) << a.transcript();
  a.send("/join\r/join #dev\r");
  ASSERT_TRUE(a.waitForLine(lineHas("Ann has joined to #dev channel"), 5s)) << a.transcript();
  ASSERT_TRUE(b.waitForLine(event("Ann has joined to #dev channel"), 5s)) << b.transcript();

  ASSERT_TRUE(lab.addAddress(0, lab.subnet() + ".77/24"));
  for (const char* step : {"The list of local transport addresses was changed", "Leaving the network...",
                           "Initializing network configuration...",
                           "Network configuration has been reinitialized successfully", "Rejoined #Main, #dev",
                           "Ann has joined to #Main channel", "Ann has joined to #dev channel"}) {
    ASSERT_TRUE(a.waitForLine(lineHas(step), 15s)) << step << "\n" << a.transcript();
  }
  // Bob saw her leave and come back.
  for (const std::string& step : {event("Ann has left #dev channel"), event("Ann has left #Main channel"),
                                  event("Ann has joined to #Main channel"), event("Ann has joined to #dev channel")}) {
    ASSERT_TRUE(b.waitForLine(step, 10s)) << step << "\n" << b.transcript();
  }
  // Bob's answer to her Here makes him a member of #dev (her current channel) again.
  bool annKnowsBob = false;
  for (int attempt = 0; attempt < 50 && !annKnowsBob; ++attempt) {
    a.send("/users\r");
    annKnowsBob = a.waitForLine([](const std::string& line) { return line.ends_with("Bob") || line.ends_with("Bob\r"); },
                                200ms).has_value();
  }
  ASSERT_TRUE(annKnowsBob) << a.transcript();
  b.send("back in dev\n");
  ASSERT_TRUE(a.waitForLine(lineHas("<Bob> back in dev"), 5s)) << a.transcript();
  EXPECT_EQ(linesWith(a, "<Bob> back in dev"), 1u) << a.transcript();
  a.send("/exit\r");
  EXPECT_EQ(a.waitForExit(10s), 0) << a.transcript();
}

}  // namespace
}  // namespace corvatel::lab
