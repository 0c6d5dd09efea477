// The world of a message family's unit test: a captured console, a recording
// transport, the handlers installed, a local user "Me" with a key pair, and a
// peer key pair that remote users sign with.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "app/application.h"
#include "base/verbose.h"
#include "messaging/channel_messages.h"
#include "protocol/dispatch.h"
#include "roster/presence.h"
#include "roster/registry.h"
#include "secure/crypto.h"
#include "support/captured_console.h"
#include "support/recording_transport.h"
#include "support/wire_bytes.h"

namespace corvatel::testing {

using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;

class MessageTest : public ::testing::Test {
 protected:
  static constexpr std::string_view kLocalUuid = "00112233-4455-6677-8899-aabbccddeeff";
  // kLocalUuid as it travels: the first three groups little-endian.
  static Bytes localUuidOnWire() {
    return {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
  }

  static void SetUpTestSuite() {
    // Key generation is slow: one local pair (in the application, as at run
    // time) and one peer pair serve every test.
    std::string missing;
    ASSERT_TRUE(application().crypto().acquire(missing)) << missing;
    if (application().publicKeyBlob().empty()) {
      ASSERT_EQ(application().crypto().createKeyPair(), 0);
    }
    if (!peer_) {
      peer_ = new CryptoContext;
      ASSERT_TRUE(peer_->acquire(missing)) << missing;
      ASSERT_EQ(peer_->createKeyPair(), 0);
    }
    installPresenceHandlers();
    installChannelMessageHandlers();
  }
  static void TearDownTestSuite() {
    // Other tests of the binary expect no handler in place.
    for (int type = 0; type <= static_cast<int>(MessageType::Flood); ++type) {
      setMessageHandler(static_cast<MessageType>(type), nullptr);
    }
  }

  MessageTest() : savedLocalUser_(registry().localUser()) {
    verbose() = {};
    Registry& roster = registry();
    roster.clearAllButLocalUser();
    User& me = roster.localUser();
    me = User{};
    setNick(me, "Me");
    me.uuid = *Uuid::parse(kLocalUuid);
    me.gender = kGenderFemale;
    me.colorIndex = 11;  // light cyan
    me.icon = 5;
    me.publicKey = application().publicKeyBlob();
    roster.addLocalUser();
  }
  ~MessageTest() override {
    verbose() = {};
    registry().clearAllButLocalUser();
    registry().localUser() = savedLocalUser_;
  }

  static const CryptoContext& peer() { return *peer_; }
  static const CryptoContext& local() { return application().crypto(); }

  static Bytes signature(const CryptoContext& signer, const Bytes& covered) {
    Bytes out(kSignatureSize, 0);
    EXPECT_EQ(signer.signData(covered, std::span<std::uint8_t, kSignatureSize>(out.data(), kSignatureSize)), 0);
    return out;
  }
  // The message followed by its signature ("signature last").
  static Bytes signedLast(const Bytes& message, const CryptoContext& signer = peer()) {
    Bytes out = message;
    const Bytes sig = signature(signer, message);
    out.insert(out.end(), sig.begin(), sig.end());
    return out;
  }
  // The message followed by its signature and the signature's length.
  static Bytes signedWithLength(const Bytes& message, const CryptoContext& signer = peer()) {
    Bytes out = signedLast(message, signer);
    out.push_back(0x80);
    out.push_back(0x00);
    return out;
  }

  // A remote user known to the registry, with the peer's key unless told otherwise.
  User& addRemote(std::string_view nick, std::uint8_t color = 10, bool withKey = true) {
    auto user = std::make_unique<User>();
    setNick(*user, nick);
    user->colorIndex = color;
    if (withKey) user->publicKey = peer().publicKeyBlob();
    User* added = registry().addUser(std::move(user));
    EXPECT_NE(added, nullptr) << nick;
    return *added;
  }
  Channel& join(std::string_view name) { return *registry().addToChannel(name, registry().localUser(), false); }

  // Hands a received message (from its type byte on) to its handler.
  bool deliver(const Bytes& message) { return dispatchDatagram(message, receiver(), "000000042"); }

  // A stand-in for the receiving socket: only its address is compared.
  static Receiver* receiver() {
    static char place;
    return reinterpret_cast<Receiver*>(&place);
  }

  // What was printed, with the time of day of event lines made "HH:MM".
  Lines printed() const {
    static const std::regex time("\\[\\d\\d:\\d\\d\\]");
    Lines out;
    for (const std::string& line : console_.lines()) out.push_back(std::regex_replace(line, time, "[HH:MM]"));
    return out;
  }
  std::vector<SentDatagram>& sent() { return sends_.sent(); }
  void clearOutput() {
    console_.clear();
    sent().clear();
  }

  CapturedConsole console_;
  RecordedSends sends_;

 private:
  User savedLocalUser_;
  static inline CryptoContext* peer_ = nullptr;
};

}  // namespace corvatel::testing
