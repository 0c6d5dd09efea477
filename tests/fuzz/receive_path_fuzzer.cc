// The whole receive path of one datagram, after the socket: the trace, the
// frame check, the own-datagram check, the duplicate and flood window, and
// the dispatch to every handler the program installs, with every diagnostic
// switch on. The world it lands in is built afresh for each input: a roster of
// known users (some with keys) in ordinary and secure channels, an outbox
// whose sends go nowhere, and replies sent at once.
//
// Each input is one datagram. It arrives in turn
// - as it is, from a known user's address;
// - again, as a copy (the duplicate window);
// - signed with the known users' key (when its type is signed), under another
//   id, so that mutated messages also get past the signature check;
// - as the program's own datagram come back;
// - under further ids from the same address, till they are too many (flood).
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/uuid.h"
#include "base/verbose.h"
#include "fuzz/fuzz_support.h"
#include "messaging/chat_context.h"
#include "messaging/dispatch.h"
#include "messaging/handlers.h"
#include "messaging/outbox.h"
#include "messaging/reply_scheduler.h"
#include "net/network.h"
#include "net/receive_thread.h"
#include "net/transport.h"
#include "protocol/datagram.h"
#include "protocol/message_type.h"
#include "roster/registry.h"
#include "secure/crypto.h"

namespace {

using namespace corvatel;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kReceivePort = 8167;
constexpr std::uint16_t kSendPort = 40000;

class NowhereTransport : public Transport {
 public:
  int sendToAll(std::span<const std::uint8_t> datagram) override { return static_cast<int>(datagram.size()); }
  int sendTo(ReceiverId, const SocketAddress&, std::span<const std::uint8_t> datagram) override {
    return static_cast<int>(datagram.size());
  }
};

SocketAddress ipv4(std::uint32_t address, std::uint16_t port) {
  return SocketAddress::fromIpv4(in_addr{htonl(address)}, port);
}

// Key generation is slow: one pair for the local user and one that every
// known remote user signs with, for the life of the process.
struct Keys {
  CryptoContext local;
  CryptoContext peer;
  Keys() {
    std::string missing;
    if (!local.acquire(missing) || local.createKeyPair() != 0) __builtin_trap();
    if (!peer.acquire(missing) || peer.createKeyPair() != 0) __builtin_trap();
  }
};

const Keys& keys() {
  static const Keys made;
  return made;
}

// Everything one input is received into.
class World {
 public:
  static constexpr std::uint32_t kPeerAddress = 0x0A000002;   // 10.0.0.2, where Ann is heard
  static constexpr std::uint32_t kLocalAddress = 0x0A000001;  // 10.0.0.1, this machine

  World() : chat_{registry_, outbox_, keys().local, replies_} {
    outbox_.setTransport(std::make_shared<NowhereTransport>());
    installMessageHandlers(dispatcher_);
    // Small enough that the last datagrams of an input are a flood.
    flood_.maxRate = 2;
    flood_.ignoreTime = 30;
    buildNetwork();
    buildRoster();
  }

  void receive(std::span<const std::uint8_t> datagram, const SocketAddress& source) {
    receiver_->lastSource = source;
    onDatagram(*receiver_, datagram, receiveClockSeconds());
    replies_.runPending();
  }
  SocketAddress ownAddress() const { return ipv4(kLocalAddress, kSendPort); }

 private:
  void buildNetwork() {
    NetInterface& interface = network_.addInterface({ipv4(kLocalAddress, 0), 2});
    Sender& sender = network_.addSender(std::make_unique<Sender>(Sender{&interface, kSendPort, {}, 2}));
    auto receiver = std::make_unique<Receiver>();
    receiver->interface = &interface;
    receiver->linkedSender = &sender;
    receiver->port = kReceivePort;
    receiver->interfaceIndex = 2;
    receiver_ = &network_.addReceiver(std::move(receiver));
    network_.setSink(&dispatcher_);
  }

  void buildRoster() {
    User& me = registry_.localUser();
    setNick(me, "Me");
    me.uuid = *Uuid::parse("00112233-4455-6677-8899-aabbccddeeff");
    me.publicKey = keys().local.importPublicKey(keys().local.publicKeyBlob());
    registry_.addLocalUser();
    User& ann = addRemote("Ann", kPeerAddress, true);
    User& bob = addRemote("Bob", 0x0A000003, false);
    User& cat = addRemote("Cat", kPeerAddress, true);
    for (User* user : {&me, &ann, &bob, &cat}) registry_.addToChannel(kMainChannelName, *user, false);
    for (User* user : {&me, &ann}) registry_.addToChannel("#Talk", *user, false);
    Channel* secret = nullptr;
    for (User* user : {&me, &cat}) secret = registry_.addToChannel("@Secret", *user, true);
    if (auto derived = keys().local.deriveChannelKey("secret"); derived && secret) {
      secret->passwordDigest = derived->digest;
      secret->key = std::make_shared<ChannelKey>(std::move(derived->key));
    }
    registry_.setCurrentChannel(registry_.findJoinedChannel(kMainChannelName));
  }

  User& addRemote(std::string_view nick, std::uint32_t address, bool withKey) {
    auto user = std::make_unique<User>();
    setNick(*user, nick);
    if (withKey) user->publicKey = keys().local.importPublicKey(keys().peer.publicKeyBlob());
    user->heardOn = receiver_->id;
    user->replyAddress = ipv4(address, kReceivePort);
    User* added = registry_.addUser(std::move(user));
    if (!added) __builtin_trap();
    return *added;
  }

  Registry registry_;
  Outbox outbox_{&keys().local, 1};
  ReplyScheduler replies_{registry_.lock()};
  ChatContext chat_;
  FloodProtection flood_;
  Dispatcher dispatcher_{chat_, flood_};
  Network network_{flood_};
  Receiver* receiver_ = nullptr;
};

// The datagram with `digit` as the last id digit (when it has an id).
Bytes withId(std::span<const std::uint8_t> datagram, std::uint8_t digit) {
  Bytes copy(datagram.begin(), datagram.end());
  if (copy.size() > kDatagramIdDigits) copy[kDatagramIdDigits] = digit;
  return copy;
}

// Where a signature sits at the end of a datagram and what it covers.
struct SignaturePlace {
  std::size_t coveredFrom;  // offset of the first covered byte
  std::size_t lengthAfter;  // bytes of the length field after the signature (0 or 2)
  std::size_t lengthBefore;  // bytes of the length field right before it, not covered
};

std::optional<SignaturePlace> signaturePlace(MessageType type) {
  // NewStatus, received only, ends like the signed ReplyList.
  if (type == MessageType::NewStatus) return SignaturePlace{kTypeByteOffset, 2, 0};
  switch (messageTypeInfo(type).signature) {
    case SignatureLayout::SignatureLast:
      return SignaturePlace{kTypeByteOffset, 0, 0};
    case SignatureLayout::SignatureThenLength:
      return SignaturePlace{kTypeByteOffset, 2, 0};
    case SignatureLayout::FieldsSignatureThenLength:
      return SignaturePlace{kTypeByteOffset + 1, 2, 0};
    case SignatureLayout::LengthThenFieldsSignature:
      return SignaturePlace{kTypeByteOffset + 1, 0, 2};
    case SignatureLayout::None:
      break;
  }
  return std::nullopt;
}

// Signs the datagram in place with the remote users' key where its type
// carries a signature. The secure texts and topics are signed over their
// plain text, so their signature still fails once encrypted bytes changed.
// False when the type carries none or the datagram is too short for one.
bool signInPlace(Bytes& datagram) {
  if (datagram.size() <= kFrameHeaderSize) return false;
  const auto type = messageTypeOf(std::span(datagram).subspan(kTypeByteOffset));
  if (!type) return false;
  const std::optional<SignaturePlace> place = signaturePlace(*type);
  if (!place) return false;
  const std::size_t tail = place->lengthAfter + kSignatureSize + place->lengthBefore;
  if (datagram.size() < place->coveredFrom + tail) return false;
  const std::size_t slot = datagram.size() - place->lengthAfter - kSignatureSize;
  const std::span covered(datagram.data() + place->coveredFrom, slot - place->lengthBefore - place->coveredFrom);
  return keys().peer.signData(covered, std::span<std::uint8_t, kSignatureSize>(datagram.data() + slot,
                                                                              kSignatureSize)) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::useCheckingConsole();
  verbose() = {true, true, true, true};
  const std::span<const std::uint8_t> datagram(data, size);
  World world;
  const SocketAddress peer = ipv4(World::kPeerAddress, 50000);
  world.receive(datagram, peer);
  world.receive(datagram, peer);
  Bytes signedCopy = withId(datagram, 'S');
  if (signInPlace(signedCopy)) world.receive(signedCopy, peer);
  world.receive(datagram, world.ownAddress());
  for (const std::uint8_t digit : {'F', 'G', 'H'}) world.receive(withId(datagram, digit), peer);
  return 0;
}
