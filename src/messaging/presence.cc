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
#include "messaging/conversation_lines.h"
#include "messaging/dispatch.h"
#include "messaging/handler_checks.h"
#include "messaging/key_recovery.h"
#include "messaging/outbox.h"
#include "messaging/reply_scheduler.h"
#include "messaging/secure_channels.h"
#include "messaging/shared_nick.h"
#include "messaging/source.h"
#include "protocol/presence_fields.h"
#include "roster/registry.h"
#include "secure/crypto.h"

namespace corvatel {
namespace {

using Bytes = std::span<const std::uint8_t>;

// A Join carries the identity extension when more bytes than this follow its
// fourth field.
constexpr std::size_t kJoinExtensionThreshold = 27;
// The channel state this program announces in ReplyHere.
constexpr char kReplyHereChannelState = '2';

// Where the version sits in the fields of ReplyList and of the identity of a
// Join of #Main; both end with the length of the public key.
constexpr std::size_t kReplyListVersion = 5;
constexpr std::size_t kJoinIdentityVersion = 1;
static_assert(kReplyListFields[kReplyListVersion].label == "Version: %08X");
static_assert(kJoinIdentityFields[kJoinIdentityVersion].label == "Version: %08X");

bool isMainChannel(std::string_view name) { return equalNoCase(name, kMainChannelName); }

int userColor(const User& user) { return user.colorIndex & 0x0F; }

// A UUID field as read (present, so of its full 16 bytes).
Uuid uuidOf(const FieldSpec& field) {
  return Uuid::fromWire(std::span<const std::uint8_t, Uuid::kSize>(field.bytes.data(), Uuid::kSize));
}

std::uint32_t keyLengthOf(const User& user) { return static_cast<std::uint32_t>(user.publicKey.blob().size()); }

// The identity tail of a ReplyList or Join of #Main as read: the public key
// (imported once: it checks this message's signature and, when taken, every
// later one of its sender), the icon, and what the signature check found.
// Unsigned: a message that carries no signature to check; its key is empty
// and its icon 0.
struct IdentityTail {
  enum class State { Unsigned, Valid, NotValid, Malformed } state = State::Unsigned;
  std::array<FieldSpec, kIdentityTailFields.size()> fields{};
  PublicKey key;

  bool passed() const { return state == State::Unsigned || state == State::Valid; }
  std::uint8_t icon() const { return fields[1].character(); }
};

// `message` runs from the type byte; `fieldBytes` were taken by the fields
// before the tail, whose last one announced `keyLength`. The message ends in
// the signature and its 2-byte length L; the signature covers everything
// before it. An empty tail has no signature to speak of: not valid. A tail too
// short for the key it announces (or a length reaching before it) is malformed.
IdentityTail readIdentityTail(const CryptoContext& crypto, Bytes message, std::size_t fieldBytes,
                              std::size_t keyLength) {
  IdentityTail tail;
  tail.state = IdentityTail::State::Malformed;
  const std::optional<TrailingSignature> signature = splitTrailingSignature(message);
  if (!signature) return tail;
  const std::size_t tailStart = 1 + fieldBytes;
  if (signature->covered.size() == tailStart) {
    reportSignatureMissing();
    tail.state = IdentityTail::State::NotValid;
    return tail;
  }
  if (signature->covered.size() < tailStart + keyLength + 1) return tail;
  // The key and the icon, which the size check has shown to be there.
  tail.fields = expectFields(kIdentityTailFields);
  tail.fields[0].length = keyLength;
  readFields(signature->covered.subspan(tailStart), std::span(tail.fields).first(2));
  printFieldDiagnostics(kIdentityTailFields, tail.fields);
  tail.key = crypto.importPublicKey(tail.fields[0].bytes);
  const bool valid = checkSignature(crypto, signature->covered, signature->signature, tail.key);
  tail.state = valid ? IdentityTail::State::Valid : IdentityTail::State::NotValid;
  return tail;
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

// List: the sender's nick, its codepage, a zero byte.
bool handleList(ChatContext& chat, const IncomingMessage& message) {
  auto fields = expectFields(kListFields);
  if (readFields(message.fields(), fields) == 0) return false;
  const FieldSpec& nick = fields[0];
  traceMessageHeading(message.type);
  printFieldDiagnostics(kListFields, fields);

  Registry& roster = chat.registry;
  User* user = roster.lookupUser(nick.text).user;
  if (user && roster.isLocal(*user)) return true;  // the program's own List
  if (user) {
    recordSource(*user, message);
  } else if (!(user = keep(roster, newUser(nick.text, message)))) {
    return true;
  }
  chat.replies.schedule(randomReplyDelay(), [&chat, to = recipientOf(*user)] { sendReplyList(chat, to); });
  return true;
}

using ReplyListFields = std::array<FieldSpec, kReplyListFields.size()>;

// Above version 0x00020000 a ReplyList is signed, with the sender's public key
// in its tail.
IdentityTail verifyReplyList(const CryptoContext& crypto, const IncomingMessage& message,
                             const ReplyListFields& fields, std::size_t fieldBytes) {
  if (fields[kReplyListVersion].integer() <= kLastUnsignedVersion) return {};
  return readIdentityTail(crypto, message.message, fieldBytes, fields.back().integer());
}

// The sender's identity replaces what was known of it (its key and personal
// information too); fields cut off by the end of the datagram leave what the
// user had. Everybody who answers a List is on the network, that is in #Main.
void applyReplyList(Registry& roster, const IncomingMessage& message, const ReplyListFields& fields,
                    const IdentityTail& tail) {
  const auto& [to, from, status, windowState, zero5, version, gender, uuid, zero9, opaqueId, codepage, color, zero13,
               reserved, empty, keyLength] = fields;
  User* user = roster.lookupUser(from.text).user;
  if (user && roster.isLocal(*user)) return;
  std::unique_ptr<User> created;
  if (user) {
    user->publicKey = PublicKey();
    user->personalInfo.reset();
  } else {
    created = std::make_unique<User>();
    user = created.get();
  }
  setNick(*user, from.text);
  if (status.present) user->status = static_cast<char>(status.character());
  if (windowState.present) user->windowState = static_cast<char>(windowState.character());
  if (version.present) user->version = version.integer();
  if (gender.present) user->gender = static_cast<char>(gender.character());
  if (uuid.present) user->uuid = uuidOf(uuid);
  if (opaqueId.present) user->opaqueId = opaqueId.integer();
  if (codepage.present) user->codepage = static_cast<char>(codepage.character());
  if (color.present) user->colorIndex = colorFromWire(color.integer());
  user->publicKey = tail.key;
  user->icon = tail.icon();
  recordSource(*user, message);
  if (created && !(user = keep(roster, std::move(created)))) return;
  roster.addToChannel(kMainChannelName, *user, false);
}

// ReplyList: the answer to List, with the sender's whole identity.
bool handleReplyList(ChatContext& chat, const IncomingMessage& message) {
  ReplyListFields fields = expectFields(kReplyListFields);
  const std::size_t fieldBytes = readFields(message.fields(), fields);
  if (fieldBytes == 0) return false;
  traceMessageHeading(message.type);
  printFieldDiagnostics(kReplyListFields, fields);
  warnIfSharedNick(chat, message, fields[1].text);

  const IdentityTail tail = verifyReplyList(chat.crypto, message, fields, fieldBytes);
  if (tail.state == IdentityTail::State::Malformed) return false;
  if (tail.state == IdentityTail::State::NotValid) return true;
  applyReplyList(chat.registry, message, fields, tail);
  return true;
}

// A Join as read: its four fields and, when more than 27 bytes follow them
// (the Join of #Main), the sender's identity.
struct JoinRead {
  std::array<FieldSpec, kJoinFields.size()> fields = expectFields(kJoinFields);
  std::array<FieldSpec, kJoinIdentityFields.size()> identity = expectFields(kJoinIdentityFields);
  bool extended = false;
  std::size_t fieldBytes = 0;  // taken by both

  std::uint32_t version() const { return identity[kJoinIdentityVersion].integer(); }
};

// Nothing when not even the first field is there.
std::optional<JoinRead> readJoin(const IncomingMessage& message) {
  JoinRead join;
  join.fieldBytes = readFields(message.fields(), join.fields);
  if (join.fieldBytes == 0) return std::nullopt;
  const Bytes rest = message.fields().subspan(join.fieldBytes);
  join.extended = rest.size() > kJoinExtensionThreshold;
  if (join.extended) join.fieldBytes += readFields(rest, join.identity);
  return join;
}

// The Join of #Main is signed from version 0x00020001 on, with the sender's
// public key in its tail; any other Join is taken as it is.
IdentityTail verifyJoin(const CryptoContext& crypto, const IncomingMessage& message, const JoinRead& join) {
  if (!join.extended || join.version() < kProtocolVersion) return {};
  return readIdentityTail(crypto, message.message, join.fieldBytes, join.identity.back().integer());
}

// The identity of a Join of #Main, as far as the datagram holds it. From
// version 0x00020000 on the icon is replaced (0 without a signed tail).
void takeJoinIdentity(User& user, const JoinRead& join, const IdentityTail& tail) {
  const auto& [zero5, version, uuid, zero8, codepage, color, zero11, reserved, empty, keyLength] = join.identity;
  if (version.present) user.version = version.integer();
  if (uuid.present) user.uuid = uuidOf(uuid);
  if (codepage.present) user.codepage = static_cast<char>(codepage.character());
  if (color.present) user.colorIndex = colorFromWire(color.integer());
  if (join.version() >= kProtocolVersion && !tail.key.empty()) user.publicKey = tail.key;
  if (join.version() >= kLastUnsignedVersion) user.icon = tail.icon();
}

// The sender joins the channel: it is learned or updated, becomes a member,
// learns the channel's topic from whoever answers first, and the join is
// shown when the channel is joined here. The program's own Join coming back
// asks the channel's members to announce themselves and shows the channel as
// joined.
void applyJoin(ChatContext& chat, const IncomingMessage& message, const JoinRead& join, const IdentityTail& tail) {
  const auto& [nick, channelName, status, gender] = join.fields;
  Registry& roster = chat.registry;
  User* user = roster.lookupUser(nick.text).user;
  if (user && roster.isLocal(*user)) {
    sendHere(chat, channelName.text);
    if (roster.selectCurrentChannel(channelName.text)) showJoinLine(roster, nick.text, channelName.text, userColor(*user));
    return;
  }
  std::unique_ptr<User> created;
  if (!user) {
    created = std::make_unique<User>();
    user = created.get();
  }
  if (join.extended) takeJoinIdentity(*user, join, tail);
  if (!nick.text.empty()) setNick(*user, nick.text);
  recordSource(*user, message);
  if (status.present) user->status = static_cast<char>(status.character());
  if (gender.present) user->gender = static_cast<char>(gender.character());
  if (created && !(user = keep(roster, std::move(created)))) return;

  Channel* channel = roster.addToChannel(channelName.text, *user, false);
  if (!channel) return;
  if (channel->topic) {
    chat.replies.schedule(randomReplyDelay(), [&chat, name = channelName.text, topic = *channel->topic,
                                               to = recipientOf(*user)] { sendTopic(chat, name, topic, to); });
  }
  if (channel->joined) showJoinLine(roster, nick.text, channelName.text, userColor(*user));
}

// Join: the sender's nick, the channel, its status and gender; for #Main also
// its identity.
bool handleJoin(ChatContext& chat, const IncomingMessage& message) {
  const std::optional<JoinRead> join = readJoin(message);
  if (!join) return false;
  traceMessageHeading(message.type);
  printFieldDiagnostics(kJoinFields, join->fields);
  if (join->extended) printFieldDiagnostics(kJoinIdentityFields, join->identity);
  warnIfSharedNick(chat, message, join->fields[0].text);

  const IdentityTail tail = verifyJoin(chat.crypto, message, *join);
  if (!tail.passed()) return true;
  applyJoin(chat, message, *join, tail);
  return true;
}

// Leave: the sender's nick, the channel, its gender, and the signature over
// all of that.
bool handleLeave(ChatContext& chat, const IncomingMessage& message) {
  auto fields = expectFields(kLeaveFields);
  const std::size_t fieldBytes = readFields(message.fields(), fields);
  if (fieldBytes == 0) return false;
  const auto& [nick, channelName, gender, signature] = fields;
  traceMessageHeading(message.type);
  printFieldDiagnostics(kLeaveFields, fields);

  const CheckedSender checked = checkSenderAndChannel(chat.registry, std::nullopt, nick.text, std::nullopt);
  if (!checked.passed) return true;
  User& user = *checked.sender;
  if (heldForMissingKey(chat, message, user)) return true;
  const Bytes covered = message.message.first(1 + fieldBytes - signature.bytes.size());
  if (!checkSignature(chat.crypto, covered, signature.bytes, user.publicKey)) return true;

  Registry& roster = chat.registry;
  if (roster.isLocal(user)) {
    // leaveChannel has already updated the registry.
    showLeaveLine(roster, nick.text, channelName.text, userColor(user));
    return true;
  }
  Channel* channel = roster.findJoinedChannel(channelName.text);
  if (channel) {
    showLeaveLine(roster, nick.text, channelName.text, userColor(user));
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
  auto fields = expectFields(kHereFields);
  if (readFields(message.fields(), fields) == 0) return false;
  const auto& [nick, channelName] = fields;
  traceMessageHeading(message.type);
  printFieldDiagnostics(kHereFields, fields, kHereDiagnosticOrder);
  warnIfSharedNick(chat, message, nick.text);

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
  auto fields = expectFields(kReplyHereFields);
  if (readFields(message.fields(), fields) == 0) return false;
  const auto& [to, channelName, nick, state] = fields;
  traceMessageHeading(message.type);
  printFieldDiagnostics(kReplyHereFields, fields);
  warnIfSharedNick(chat, message, nick.text);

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
  auto fields = makeFields(kListFields, {local.nick, local.codepage, {}});
  return chat.outbox.sendToAll(chat.outbox.build(MessageType::List, fields));
}

int sendReplyList(ChatContext& chat, const Recipient& recipient) {
  const User& local = chat.registry.localUser();
  const Uuid::Bytes uuid = local.uuid.toWire();
  auto fields = makeFields(kReplyListFields, {recipient.nick, local.nick, local.status, local.windowState, {},
                                              local.version, local.gender, uuid, {}, local.opaqueId, local.codepage,
                                              colorToWire(local.colorIndex), {}, {}, "", keyLengthOf(local)});
  appendFields(fields, kIdentityTailFields, {local.publicKey.blob(), local.icon, {}, {}});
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
  enterChannel(chat, name);
  printLine("");  // the prompt shows the channel
  return 0;
}

void enterChannel(ChatContext& chat, std::string_view name) {
  Registry& roster = chat.registry;
  User& local = roster.localUser();
  // #Main is the network itself: its Join introduces the local user, key
  // included, under the channel's own spelling.
  const bool main = isMainChannel(name);
  auto fields = makeFields(kJoinFields, {local.nick, main ? kMainChannelName : name, local.status, local.gender});
  const Uuid::Bytes uuid = local.uuid.toWire();
  if (main) {
    appendFields(fields, kJoinIdentityFields, {{}, local.version, uuid, {}, local.codepage,
                                               colorToWire(local.colorIndex), {}, {}, "", keyLengthOf(local)});
    appendFields(fields, kIdentityTailFields, {local.publicKey.blob(), local.icon, {}, {}});
  }
  chat.outbox.sendToAll(chat.outbox.build(MessageType::Join, fields));
  roster.addToChannel(name, local, false);
}

int sendLeave(ChatContext& chat, const Channel& channel) {
  const User& local = chat.registry.localUser();
  auto fields = makeFields(kLeaveFields, {local.nick, channel.name, local.gender, {}});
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
  auto fields = makeFields(kHereFields, {roster.localUser().nick, name});
  return chat.outbox.sendToAll(chat.outbox.build(MessageType::Here, fields));
}

int sendReplyHere(ChatContext& chat, std::string_view channelName, const Recipient& recipient) {
  auto fields = makeFields(kReplyHereFields,
                           {recipient.nick, channelName, chat.registry.localUser().nick, kReplyHereChannelState});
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
