#include "messaging/presence.h"

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "base/utf8.h"
#include "console/output.h"
#include "messaging/channel_messages.h"
#include "messaging/chat_context.h"
#include "messaging/dispatch.h"
#include "messaging/handler_checks.h"
#include "messaging/outbox.h"
#include "messaging/reply_scheduler.h"
#include "messaging/secure_channels.h"
#include "messaging/source.h"
#include "roster/registry.h"

namespace corvatel {
namespace {

using Bytes = std::span<const std::uint8_t>;

// Widths of the fixed fields of the identity that ReplyList and the Join of
// #Main carry.
constexpr std::size_t kZeroWidth = 1;
constexpr std::size_t kReservedWidth = 18;
constexpr std::size_t kVersionWidth = 4;
constexpr std::size_t kOpaqueIdWidth = 4;
constexpr std::size_t kColorWidth = 4;
constexpr std::size_t kKeyLengthWidth = 2;
constexpr std::size_t kSignatureLengthWidth = 2;

// A Join carries the identity extension when more bytes than this follow its
// fourth field.
constexpr std::size_t kJoinExtensionThreshold = 27;
// The channel state this program announces in ReplyHere.
constexpr char kReplyHereChannelState = '2';

const char* const kJoinLine = "[%ls] %ls has joined to %ls channel";
const char* const kLeaveLine = "[%ls] %ls has left %ls channel";

bool isMainChannel(std::string_view name) { return equalNoCase(name, kMainChannelName); }

int userColor(const User& user) { return user.colorIndex & 0x0F; }

// A UUID field as read (present, so of its full 16 bytes).
Uuid uuidOf(const FieldSpec& field) {
  return Uuid::fromWire(std::span<const std::uint8_t, Uuid::kSize>(field.bytes.data(), Uuid::kSize));
}

FieldSpec iconField(const std::uint8_t& icon) { return bytesField(Bytes(&icon, 1)); }

// The identity fields of a Join of #Main, after its first four.
void appendJoinIdentity(std::vector<FieldSpec>& fields, const User& local, const Uuid::Bytes& uuid) {
  fields.push_back(zeroField(kZeroWidth));
  fields.push_back(integerField(local.version, kVersionWidth));
  fields.push_back(bytesField(uuid));
  fields.push_back(zeroField(kZeroWidth));
  fields.push_back(charField(static_cast<std::uint8_t>(local.codepage)));
  fields.push_back(integerField(colorToWire(local.colorIndex), kColorWidth));
  fields.push_back(zeroField(kZeroWidth));
  fields.push_back(zeroField(kReservedWidth));
  fields.push_back(textField(""));
  fields.push_back(integerField(static_cast<std::uint32_t>(local.publicKey.size()), kKeyLengthWidth));
  fields.push_back(bytesField(local.publicKey));
  fields.push_back(iconField(local.icon));
  fields.push_back(signatureField());
  fields.push_back(signatureLengthField(kSignatureLengthWidth));
}

// The public key and icon that follow the identity of a signed ReplyList or
// Join of #Main, between its last field and its signature.
struct SignedTail {
  enum class State { Valid, NotValid, Malformed } state = State::Malformed;
  Bytes key;
  std::uint8_t icon = 0;
};

// `message` runs from the type byte; `fieldBytes` were taken by the fields
// before the tail, whose last one announced `keyLength`. The message ends in
// the signature and its 2-byte length L; the signature covers everything
// before it. An empty tail has no signature to speak of: not valid. A tail too
// short for the key it announces (or a length reaching before it) is malformed.
SignedTail readSignedTail(const CryptoContext& crypto, Bytes message, std::size_t fieldBytes, std::size_t keyLength) {
  SignedTail result;
  if (message.size() < kSignatureLengthWidth) return result;
  const std::size_t signatureLength = message[message.size() - 2] | std::size_t{message[message.size() - 1]} << 8;
  const long long tail = static_cast<long long>(message.size()) - 1 - static_cast<long long>(fieldBytes) -
                         static_cast<long long>(signatureLength) - static_cast<long long>(kSignatureLengthWidth);
  if (tail == 0) {
    reportSignatureMissing();
    result.state = SignedTail::State::NotValid;
    return result;
  }
  if (tail < static_cast<long long>(keyLength) + 1) return result;
  const std::size_t tailStart = 1 + fieldBytes;
  result.key = message.subspan(tailStart, keyLength);
  result.icon = message[tailStart + keyLength];
  printDiagnostic("Icon: %d", result.icon);
  const std::size_t signatureStart = message.size() - kSignatureLengthWidth - signatureLength;
  const bool valid =
      checkSignature(crypto, message.first(signatureStart), message.subspan(signatureStart, signatureLength), result.key);
  result.state = valid ? SignedTail::State::Valid : SignedTail::State::NotValid;
  return result;
}

// A user the registry does not know yet, named by a received nick; it is
// added once its nick is set.
std::unique_ptr<User> newUser(std::string_view nick, const IncomingMessage& message) {
  auto user = std::make_unique<User>();
  setNick(*user, nick);
  recordSource(*user, message);
  return user;
}

// Adds a user made by newUser. A user without a nick could never be found
// again: it is not kept, and none is returned.
User* keep(Registry& registry, std::unique_ptr<User> user) { return registry.addUser(std::move(user)); }

void printJoinLine(const User& user, std::string_view nick, std::string_view channel) {
  printColoredLine(userColor(user), false, kJoinLine, currentTimeText(false), nick, channel);
}

// List: the sender's nick, its codepage, a zero byte.
bool handleList(ChatContext& chat, const IncomingMessage& message) {
  std::array fields{expectField(FieldKind::Text), expectField(FieldKind::Char),
                    expectField(FieldKind::Bytes, kZeroWidth)};
  if (readFields(message.fields(), fields) == 0) return false;
  traceMessageHeading(message.type);
  printDiagnostic("From: %ls", fields[0].text);
  printDiagnostic("Codepage: %c", charDiagnostic(fields[1]));

  Registry& roster = chat.registry;
  User* user = roster.lookupUser(fields[0].text).user;
  if (user && roster.isLocal(*user)) return true;  // the program's own List
  if (user) {
    recordSource(*user, message);
  } else if (!(user = keep(roster, newUser(fields[0].text, message)))) {
    return true;
  }
  chat.replies.schedule(randomReplyDelay(), [&chat, to = recipientOf(*user)] { sendReplyList(chat, to); });
  return true;
}

// ReplyList: the answer to List, with the sender's whole identity; signed
// (with its public key in the tail) above version 0x00020000.
bool handleReplyList(ChatContext& chat, const IncomingMessage& message) {
  std::array fields{
      expectField(FieldKind::Text),                       // 1 recipient
      expectField(FieldKind::Text),                       // 2 sender
      expectField(FieldKind::Char),                       // 3 status
      expectField(FieldKind::Char),                       // 4 window state
      expectField(FieldKind::Bytes, kZeroWidth),          // 5
      expectField(FieldKind::Integer, kVersionWidth),     // 6 version
      expectField(FieldKind::Char),                       // 7 gender
      expectField(FieldKind::Bytes, Uuid::kSize),         // 8 UUID
      expectField(FieldKind::Bytes, kZeroWidth),          // 9
      expectField(FieldKind::Integer, kOpaqueIdWidth),    // 10 opaque identifier
      expectField(FieldKind::Char),                       // 11 codepage
      expectField(FieldKind::Integer, kColorWidth),       // 12 colour
      expectField(FieldKind::Bytes, kZeroWidth),          // 13
      expectField(FieldKind::Bytes, kReservedWidth),      // 14
      expectField(FieldKind::Text),                       // 15
      expectField(FieldKind::Integer, kKeyLengthWidth),   // 16 public key length
  };
  const std::size_t consumed = readFields(message.fields(), fields);
  if (consumed == 0) return false;
  const auto& [to, from, status, windowState, zero5, version, gender, uuid, zero9, opaqueId, codepage, color, zero13,
               reserved, empty, keyLength] = fields;
  traceMessageHeading(message.type);
  printDiagnostic("To: %ls", to.text);
  printDiagnostic("From: %ls", from.text);
  printDiagnostic("Status: %c", charDiagnostic(status));
  printDiagnostic("Window state: %c", charDiagnostic(windowState));
  printDiagnostic("Version: %08X", version.integer());
  printDiagnostic("Gender: %c", charDiagnostic(gender));
  printDiagnostic("UUID: %ls", uuidDiagnostic(uuid));
  printDiagnostic("Identifier: %08X", opaqueId.integer());
  printDiagnostic("Codepage: %c", charDiagnostic(codepage));
  printDiagnostic("Color: %08X", color.integer());

  SignedTail tail;
  if (version.integer() > kLastUnsignedVersion) {
    tail = readSignedTail(chat.crypto, message.message, consumed, keyLength.integer());
    if (tail.state == SignedTail::State::Malformed) return false;
    if (tail.state == SignedTail::State::NotValid) return true;
  }

  Registry& roster = chat.registry;
  User* user = roster.lookupUser(from.text).user;
  if (user && roster.isLocal(*user)) return true;
  std::unique_ptr<User> created;
  if (user) {
    user->publicKey.clear();
    user->personalInfo.reset();
  } else {
    created = std::make_unique<User>();
    user = created.get();
  }
  // Fields cut off by the end of the datagram leave what the user had.
  setNick(*user, from.text);
  if (status.present) user->status = static_cast<char>(status.character());
  if (windowState.present) user->windowState = static_cast<char>(windowState.character());
  if (version.present) user->version = version.integer();
  if (gender.present) user->gender = static_cast<char>(gender.character());
  if (uuid.present) user->uuid = uuidOf(uuid);
  if (opaqueId.present) user->opaqueId = opaqueId.integer();
  if (codepage.present) user->codepage = static_cast<char>(codepage.character());
  if (color.present) user->colorIndex = colorFromWire(color.integer());
  user->publicKey.assign(tail.key.begin(), tail.key.end());
  user->icon = tail.icon;
  recordSource(*user, message);
  if (created && !(user = keep(roster, std::move(created)))) return true;
  // Everybody who answers a List is on the network, that is in #Main.
  roster.addToChannel(kMainChannelName, *user, false);
  return true;
}

// Join: the sender's nick, the channel, its status and gender; for #Main also
// its identity, signed from version 0x00020001 on.
bool handleJoin(ChatContext& chat, const IncomingMessage& message) {
  std::array fields{expectField(FieldKind::Text), expectField(FieldKind::Text), expectField(FieldKind::Char),
                    expectField(FieldKind::Char)};
  const std::size_t consumed = readFields(message.fields(), fields);
  if (consumed == 0) return false;
  const auto& [nick, channelName, status, gender] = fields;
  traceMessageHeading(message.type);
  printDiagnostic("From: %ls", nick.text);
  printDiagnostic("Channel: %ls", channelName.text);
  printDiagnostic("Status: %c", charDiagnostic(status));
  printDiagnostic("Gender: %c", charDiagnostic(gender));

  std::array identity{
      expectField(FieldKind::Bytes, kZeroWidth),          // 5
      expectField(FieldKind::Integer, kVersionWidth),     // 6 version
      expectField(FieldKind::Bytes, Uuid::kSize),         // 7 UUID
      expectField(FieldKind::Bytes, kZeroWidth),          // 8
      expectField(FieldKind::Char),                       // 9 codepage
      expectField(FieldKind::Integer, kColorWidth),       // 10 colour
      expectField(FieldKind::Bytes, kZeroWidth),          // 11
      expectField(FieldKind::Bytes, kReservedWidth),      // 12
      expectField(FieldKind::Text),                       // 13
      expectField(FieldKind::Integer, kKeyLengthWidth),   // 14 public key length
  };
  const auto& version = identity[1];
  const auto& uuid = identity[2];
  const auto& codepage = identity[4];
  const auto& color = identity[5];
  const bool extended = message.fields().size() - consumed > kJoinExtensionThreshold;
  SignedTail tail;
  bool tailRead = false;
  if (extended) {
    const std::size_t identityBytes = readFields(message.fields().subspan(consumed), identity);
    printDiagnostic("Version: %08X", version.integer());
    printDiagnostic("UUID: %ls", uuidDiagnostic(uuid));
    printDiagnostic("Codepage: %c", charDiagnostic(codepage));
    printDiagnostic("Color: %08X", color.integer());
    if (version.integer() >= kProtocolVersion) {
      tail = readSignedTail(chat.crypto, message.message, consumed + identityBytes, identity[9].integer());
      if (tail.state != SignedTail::State::Valid) return true;
      tailRead = true;
    }
  }

  Registry& roster = chat.registry;
  User* user = roster.lookupUser(nick.text).user;
  if (user && roster.isLocal(*user)) {
    // The program's own Join came back: ask the channel's members to announce
    // themselves, and show the channel as joined.
    sendHere(chat, channelName.text);
    if (roster.selectCurrentChannel(channelName.text)) printJoinLine(*user, nick.text, channelName.text);
    return true;
  }
  std::unique_ptr<User> created;
  if (!user) {
    created = std::make_unique<User>();
    user = created.get();
  }
  if (extended) {
    if (version.present) user->version = version.integer();
    if (uuid.present) user->uuid = uuidOf(uuid);
    if (codepage.present) user->codepage = static_cast<char>(codepage.character());
    if (color.present) user->colorIndex = colorFromWire(color.integer());
    if (version.integer() >= kProtocolVersion && !tail.key.empty()) {
      user->publicKey.assign(tail.key.begin(), tail.key.end());
    }
    if (version.integer() >= kLastUnsignedVersion) user->icon = tailRead ? tail.icon : 0;
  }
  if (!nick.text.empty()) setNick(*user, nick.text);
  recordSource(*user, message);
  if (status.present) user->status = static_cast<char>(status.character());
  if (gender.present) user->gender = static_cast<char>(gender.character());
  if (created && !(user = keep(roster, std::move(created)))) return true;

  Channel* channel = roster.addToChannel(channelName.text, *user, false);
  if (!channel) return true;
  if (channel->topic) {
    // The newcomer learns the topic from whoever answers first.
    chat.replies.schedule(randomReplyDelay(), [&chat, name = channelName.text, topic = *channel->topic,
                                               to = recipientOf(*user)] { sendTopic(chat, name, topic, to); });
  }
  if (channel->joined) printJoinLine(*user, nick.text, channelName.text);
  return true;
}

// Leave: the sender's nick, the channel, its gender, and the signature over
// all of that.
bool handleLeave(ChatContext& chat, const IncomingMessage& message) {
  std::array fields{expectField(FieldKind::Text), expectField(FieldKind::Text), expectField(FieldKind::Char),
                    expectField(FieldKind::Signature)};
  const std::size_t consumed = readFields(message.fields(), fields);
  if (consumed == 0) return false;
  const auto& [nick, channelName, gender, signature] = fields;
  traceMessageHeading(message.type);
  printDiagnostic("From: %ls", nick.text);
  printDiagnostic("Channel: %ls", channelName.text);
  printDiagnostic("Gender: %c", charDiagnostic(gender));

  const CheckedSender checked = checkSenderAndChannel(chat.registry, std::nullopt, nick.text, std::nullopt);
  if (!checked.passed) return true;
  User& user = *checked.sender;
  const Bytes covered = message.message.first(1 + consumed - signature.bytes.size());
  if (!checkSignature(chat.crypto, covered, signature.bytes, user.publicKey)) return true;

  Registry& roster = chat.registry;
  if (roster.isLocal(user)) {
    // leaveChannel has already updated the registry.
    printColoredLine(userColor(user), false, kLeaveLine, currentTimeText(false), nick.text, channelName.text);
    return true;
  }
  Channel* channel = roster.findJoinedChannel(channelName.text);
  if (channel) {
    printColoredLine(userColor(user), false, kLeaveLine, currentTimeText(false), nick.text, channelName.text);
  }
  if (isMainChannel(channelName.text)) {
    // Leaving #Main is leaving the network.
    roster.removeUserByNick(nick.text);
  } else if (channel) {
    roster.removeMember(*channel, user);
  }
  return true;
}

// Here: somebody asks the members of a channel to announce themselves.
bool handleHere(ChatContext& chat, const IncomingMessage& message) {
  std::array fields{expectField(FieldKind::Text), expectField(FieldKind::Text)};
  if (readFields(message.fields(), fields) == 0) return false;
  const auto& [nick, channelName] = fields;
  traceMessageHeading(message.type);
  printDiagnostic("Channel: %ls", channelName.text);
  printDiagnostic("From: %ls", nick.text);

  Registry& roster = chat.registry;
  if (!roster.findJoinedChannel(channelName.text)) {
    printDiagnostic("You are NOT joined to channel");
    return true;
  }
  User* user = roster.lookupUser(nick.text).user;
  if (user && roster.isLocal(*user)) return true;
  if (!user && !(user = keep(roster, newUser(nick.text, message)))) return true;
  chat.replies.schedule(randomReplyDelay(), [&chat, name = channelName.text, to = recipientOf(*user)] {
    sendReplyHere(chat, name, to);
  });
  return true;
}

// ReplyHere: a member of a channel announces itself.
bool handleReplyHere(ChatContext& chat, const IncomingMessage& message) {
  std::array fields{expectField(FieldKind::Text), expectField(FieldKind::Text), expectField(FieldKind::Text),
                    expectField(FieldKind::Char)};
  if (readFields(message.fields(), fields) == 0) return false;
  const auto& [to, channelName, nick, state] = fields;
  traceMessageHeading(message.type);
  printDiagnostic("To: %ls", to.text);
  printDiagnostic("Channel: %ls", channelName.text);
  printDiagnostic("From: %ls", nick.text);
  printDiagnostic("Channel state: %c", charDiagnostic(state));

  Registry& roster = chat.registry;
  User* user = roster.lookupUser(nick.text).user;
  if (user && roster.isLocal(*user)) return true;
  if (!user && !(user = keep(roster, newUser(nick.text, message)))) return true;
  roster.addToChannel(channelName.text, *user, false);
  return true;
}

}  // namespace

int sendList(ChatContext& chat) {
  const User& local = chat.registry.localUser();
  std::array fields{textField(local.nick), charField(static_cast<std::uint8_t>(local.codepage)), zeroField(kZeroWidth)};
  return chat.outbox.sendToAll(chat.outbox.build(MessageType::List, fields));
}

int sendReplyList(ChatContext& chat, const Recipient& recipient) {
  const User& local = chat.registry.localUser();
  const Uuid::Bytes uuid = local.uuid.toWire();
  std::array fields{
      textField(recipient.nick),
      textField(local.nick),
      charField(static_cast<std::uint8_t>(local.status)),
      charField(static_cast<std::uint8_t>(local.windowState)),
      zeroField(kZeroWidth),
      integerField(local.version, kVersionWidth),
      charField(static_cast<std::uint8_t>(local.gender)),
      bytesField(uuid),
      zeroField(kZeroWidth),
      integerField(local.opaqueId, kOpaqueIdWidth),
      charField(static_cast<std::uint8_t>(local.codepage)),
      integerField(colorToWire(local.colorIndex), kColorWidth),
      zeroField(kZeroWidth),
      zeroField(kReservedWidth),
      textField(""),
      integerField(static_cast<std::uint32_t>(local.publicKey.size()), kKeyLengthWidth),
      bytesField(local.publicKey),
      iconField(local.icon),
      signatureField(),
      signatureLengthField(kSignatureLengthWidth),
  };
  return chat.outbox.sendTo(recipient, chat.outbox.build(MessageType::ReplyList, fields));
}

int joinChannel(ChatContext& chat, std::string_view name) {
  if (name.empty()) {
    printLine("Channel is not specified");
    return 0;
  }
  if (utf16Length(name) > kMaxChannelNameUnits) {
    printLine("Channel name length is limited to %d characters", kMaxChannelNameShown);
    return 0;
  }
  Registry& roster = chat.registry;
  User& local = roster.localUser();
  std::vector<FieldSpec> fields{textField(local.nick), textField(name),
                                charField(static_cast<std::uint8_t>(local.status)),
                                charField(static_cast<std::uint8_t>(local.gender))};
  const Uuid::Bytes uuid = local.uuid.toWire();
  if (isMainChannel(name)) {
    // #Main is the network itself: its Join introduces the local user, key
    // included, under the channel's own spelling.
    fields[1] = textField(kMainChannelName);
    appendJoinIdentity(fields, local, uuid);
  }
  chat.outbox.sendToAll(chat.outbox.build(MessageType::Join, fields));
  roster.addToChannel(name, local, false);
  printLine("");  // the prompt shows the channel
  return 0;
}

int sendLeave(ChatContext& chat, const Channel& channel) {
  const User& local = chat.registry.localUser();
  std::array fields{textField(local.nick), textField(channel.name), charField(static_cast<std::uint8_t>(local.gender)),
                    signatureField()};
  return chat.outbox.sendToAll(chat.outbox.build(MessageType::Leave, fields));
}

int leaveChannel(ChatContext& chat, std::string_view name) {
  if (name.empty()) {
    printLine("Channel is not specified");
    return 0;
  }
  Registry& roster = chat.registry;
  Channel* channel = roster.findJoinedChannel(name);
  if (!channel) {
    printLine("You are NOT joined to channel '%ls'", name);
    return 0;
  }
  sendLeave(chat, *channel);
  roster.removeMember(*channel, roster.localUser());  // may free the channel
  printLine("");  // the prompt shows the new current channel
  return 0;
}

int sendHere(ChatContext& chat, std::string_view name) {
  if (name.empty()) {
    printLine("Channel is not specified");
    return 0;
  }
  Registry& roster = chat.registry;
  if (!roster.findJoinedChannel(name)) {
    printLine("You are NOT joined to channel '%ls'", name);
    return 0;
  }
  std::array fields{textField(roster.localUser().nick), textField(name)};
  return chat.outbox.sendToAll(chat.outbox.build(MessageType::Here, fields));
}

int sendReplyHere(ChatContext& chat, std::string_view channelName, const Recipient& recipient) {
  std::array fields{textField(recipient.nick), textField(channelName), textField(chat.registry.localUser().nick),
                    charField(static_cast<std::uint8_t>(kReplyHereChannelState))};
  return chat.outbox.sendTo(recipient, chat.outbox.build(MessageType::ReplyHere, fields));
}

void leaveAllChannels(ChatContext& chat) {
  Registry& registered = chat.registry;
  std::lock_guard roster(registered.lock());
  const Channel* main = nullptr;
  for (const auto& channel : registered.channels()) {
    if (!channel->joined || channel->name.empty()) continue;
    if (!main && isMainChannel(channel->name)) {
      main = channel.get();  // leaving #Main leaves the network: last of all
    } else if (channel->secure) {
      sendSecureLeave(chat, *channel);
    } else {
      sendLeave(chat, *channel);
    }
  }
  if (main) sendLeave(chat, *main);
  registered.clearAllButLocalUser();
}

void installPresenceHandlers(Dispatcher& dispatcher) {
  dispatcher.setHandler(MessageType::List, handleList);
  dispatcher.setHandler(MessageType::ReplyList, handleReplyList);
  dispatcher.setHandler(MessageType::Join, handleJoin);
  dispatcher.setHandler(MessageType::Leave, handleLeave);
  dispatcher.setHandler(MessageType::Here, handleHere);
  dispatcher.setHandler(MessageType::ReplyHere, handleReplyHere);
}

}  // namespace corvatel
