// The world of a message family's unit test, built afresh for every test: a
// captured console, a registry with a local user "Me", an outbox that records
// instead of sending, a reply timer whose replies the test sends when it
// wants, a dispatcher with every handler installed, and a peer key pair that
// remote users sign with.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "base/verbose.h"
#include "messaging/channel_messages.h"
#include "messaging/chat_context.h"
#include "messaging/dispatch.h"
#include "messaging/handlers.h"
#include "messaging/mass_messages.h"
#include "messaging/nick_messages.h"
#include "messaging/outbox.h"
#include "messaging/presence.h"
#include "messaging/reply_scheduler.h"
#include "messaging/user_requests.h"
#include "net/duplicate_window.h"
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
  // Where delivered messages come from, and the port peers receive on.
  static constexpr std::string_view kPeerAddress = "10.0.0.2";
  static constexpr std::uint16_t kPeerPort = 40000;
  static constexpr std::uint16_t kReceivePort = 8167;

  static void SetUpTestSuite() {
    // Key generation is slow: one local pair and one peer pair serve every test.
    if (!local_) local_ = makeKeyPair();
    if (!peer_) peer_ = makeKeyPair();
  }

  MessageTest() : chat_{registry_, outbox_, *local_, replies_} {
    installMessageHandlers(dispatcher_);
    outbox_.setTransport(transport_);
    verbose() = {};
    User& me = registry_.localUser();
    setNick(me, "Me");
    me.uuid = *Uuid::parse(kLocalUuid);
    me.gender = kGenderFemale;
    me.colorIndex = 11;  // light cyan
    me.icon = 5;
    me.publicKey = local_->importPublicKey(local_->publicKeyBlob());
    registry_.addLocalUser();
  }
  ~MessageTest() override { verbose() = {}; }

  static const CryptoContext& peer() { return *peer_; }
  static const CryptoContext& local() { return *local_; }
  Registry& registry() { return registry_; }
  ChatContext& chat() { return chat_; }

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

  // A remote user known to the registry, with the peer's key unless told
  // otherwise, heard on receiver() at an address of its own (10.0.1.N).
  User& addRemote(std::string_view nick, std::uint8_t color = 10, bool withKey = true) {
    auto user = std::make_unique<User>();
    setNick(*user, nick);
    user->colorIndex = color;
    if (withKey) user->publicKey = local().importPublicKey(peer().publicKeyBlob());
    user->heardOn = receiver();
    user->replyAddress = address("10.0.1." + std::to_string(++remotes_), kReceivePort);
    User* added = registry_.addUser(std::move(user));
    EXPECT_NE(added, nullptr) << nick;
    return *added;
  }
  Channel& join(std::string_view name) { return *registry_.addToChannel(name, registry_.localUser(), false); }

  // Hands a received message (from its type byte on) to its handler, from the
  // peer address or, with `fromSelf`, as the program's own datagram come back;
  // then sends the replies it scheduled.
  bool deliver(const Bytes& message, bool fromSelf = false) {
    bool handled;
    {
      std::lock_guard roster(registry_.lock());
      MessageOrigin origin{receiver(), address(kPeerAddress, kPeerPort), kReceivePort, fromSelf};
      handled = dispatcher_.dispatch(message, origin, "000000042");
    }
    replies_.runPending();
    return handled;
  }

  // The receiver every delivered message arrives on.
  static ReceiverId receiver() { return ReceiverId{1, 0}; }
  // Where a reply to a sender at `host` goes: its address with the receive port.
  static std::string replyTo(std::string_view host = kPeerAddress) {
    return std::string(host) + ":" + std::to_string(kReceivePort);
  }
  static SocketAddress address(std::string_view text, std::uint16_t port) {
    SocketAddress converted = numericAddress(text, AF_INET).value_or(SocketAddress());
    converted.setPort(port);
    return converted;
  }
  std::string replyTo(const User& user) { return addressText(user.replyAddress).value_or("(none)"); }

  // What was printed, with the time of day of event lines made "HH:MM".
  Lines printed() const {
    static const std::regex time("\\[\\d\\d:\\d\\d\\]");
    Lines out;
    for (const std::string& line : console_.lines()) out.push_back(std::regex_replace(line, time, "[HH:MM]"));
    return out;
  }
  std::vector<SentDatagram>& sent() { return transport_->sent; }
  RecordingTransport& recorder() { return *transport_; }
  void clearOutput() {
    console_.clear();
    sent().clear();
  }

  CapturedConsole console_;
  Registry registry_;
  std::shared_ptr<RecordingTransport> transport_ = std::make_shared<RecordingTransport>();
  Outbox outbox_{local_, 1};
  ReplyScheduler replies_{registry_.lock()};
  ChatContext chat_;
  FloodProtection flood_;
  Dispatcher dispatcher_{chat_, flood_};

 private:
  static const CryptoContext* makeKeyPair() {
    static std::vector<std::unique_ptr<CryptoContext>> pairs;
    auto context = std::make_unique<CryptoContext>();
    std::string missing;
    EXPECT_TRUE(context->acquire(missing)) << missing;
    EXPECT_EQ(context->createKeyPair(), 0);
    pairs.push_back(std::move(context));
    return pairs.back().get();
  }

  static inline const CryptoContext* local_ = nullptr;
  static inline const CryptoContext* peer_ = nullptr;
  int remotes_ = 0;
};

}  // namespace corvatel::testing
