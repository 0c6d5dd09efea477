#include "messaging/secure_channels.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "console/output.h"
#include "messaging/chat_context.h"
#include "messaging/conversation_lines.h"
#include "messaging/dispatch.h"
#include "messaging/handler_checks.h"
#include "messaging/key_recovery.h"
#include "messaging/outbox.h"
#include "messaging/reply_scheduler.h"
#include "messaging/secure_trailer.h"
#include "messaging/source.h"
#include "protocol/secure_fields.h"
#include "roster/registry.h"
#include "secure/crypto.h"

namespace corvatel {
namespace {

// The channel state this program announces in ReplySecureHere.
constexpr char kReplySecureHereChannelState = '2';


int userColor(const User& user) { return user.colorIndex & 0x0F; }

// The fields a membership message names, read by its table less the trailer
// (the trailer is found from the end of the datagram).
template <std::size_t N>
std::span<FieldSpec> namedFields(std::array<FieldSpec, N>& fields) {
  return std::span(fields).first(N - kSecureTrailerFields);
}

// A SecureJoin whose signature is valid: every member answers whether the
// digest matched; an equal digest is accepted (the joiner becomes a member and
// is sent the topic), and the joiner, seeing its own come back, asks the
// members to announce themselves.
void answerSecureJoin(ChatContext& chat, Channel& channel, User& joiner, const FieldSpec& nick,
                      const FieldSpec& channelName, const FieldSpec& digest) {
  Registry& roster = chat.registry;
  const bool equal = channel.passwordDigest.matches(digest.bytes);
  const bool local = roster.isLocal(joiner);
  if (!local) {
    // The topic follows the answer in the same job, so the joiner has taken
    // the member in before the topic, which only a member may set, arrives.
    std::optional<std::string> topic;
    if (equal && !channel.name.empty() && channel.topic && !channel.topic->empty()) topic = channel.topic;
    const std::uint8_t result = equal ? kSecureJoinAccepted : kSecureJoinRefused;
    chat.replies.schedule(randomReplyDelay(),
                          [&chat, name = channelName.text, result, topic, to = recipientOf(joiner)] {
                            sendReplySecureJoin(chat, name, result, to);
                            if (topic) sendSecureTopic(chat, name, *topic, to);
                          });
  }
  if (!equal) return;
  showJoinLine(roster, nick.text, channelName.text, userColor(joiner));
  if (local) {
    sendSecureHere(chat, channelName.text);
    roster.setCurrentChannel(&channel);
  } else {
    roster.addMember(channel, joiner);
  }
}

// SecureJoin: somebody (the local user included) joins a secure channel with
// the digest of its password.
bool handleSecureJoin(ChatContext& chat, const IncomingMessage& message) {
  auto fields = expectFields(kSecureJoinFields);
  const auto named = namedFields(fields);
  const std::size_t fieldBytes = readFields(message.fields(), named);
  if (fieldBytes == 0) return false;
  const auto& [nick, channelName, status, gender, digest, signature, signatureLength] = fields;
  traceMessageHeading(message.type);
  printFieldDiagnostics(kSecureJoinFields, named);  // the digest has no line: it is never shown

  Registry& roster = chat.registry;
  const UserLookup sender = roster.lookupUser(nick.text);
  if (!sender.usable) {
    printDiagnostic("Sender is NOT in the list of users");
    return false;
  }
  Channel* channel = roster.findJoinedChannel(channelName.text);
  if (!channel) {
    printDiagnostic("You are NOT joined to channel");
    return false;
  }
  if (!channel->secure) return true;
  if (heldForMissingKey(chat, message, *sender.user)) return true;
  const bool valid = trailerSignatureValid(chat.crypto, message.message, fieldBytes, sender.user->publicKey);
  if (valid) answerSecureJoin(chat, *channel, *sender.user, nick, channelName, digest);
  reportSignature(valid);
  return true;
}

// ReplySecureJoin: a member's answer to the local user's SecureJoin. It names
// no sender; the users heard at its source address are tried in turn.
bool handleReplySecureJoin(ChatContext& chat, const IncomingMessage& message) {
  auto fields = expectFields(kReplySecureJoinFields);
  const auto named = namedFields(fields);
  const std::size_t fieldBytes = readFields(message.fields(), named);
  if (fieldBytes == 0) return false;
  const auto& [to, channelName, result, signature, signatureLength] = fields;
  traceMessageHeading(message.type);
  printFieldDiagnostics(kReplySecureJoinFields, named);

  Registry& roster = chat.registry;
  if (!equalNoCase(to.text, roster.localUser().nick)) {
    printDiagnostic("You are NOT a recipient of the message");
    return true;
  }
  Channel* channel = roster.findJoinedChannel(channelName.text);
  if (!channel) {
    printDiagnostic("You are NOT joined to channel");
    return true;
  }
  if (!channel->secure) return true;
  const std::vector<User*> senders = usersAtSource(roster, message);
  if (senders.empty()) {
    printLine("Sender is NOT in the list of users");
    return true;
  }
  bool valid = false;
  bool checkedAny = false;
  User* keyless = nullptr;  // a user at the source whose key is not known yet
  for (User* user : senders) {
    if (roster.isLocal(*user)) continue;
    printDiagnostic("From by IP: %ls", user->nick);
    if (!hasUsableKey(*user)) {
      if (!keyless) keyless = user;
      continue;
    }
    checkedAny = true;
    valid = trailerSignatureValid(chat.crypto, message.message, fieldBytes, user->publicKey);
    if (!valid) continue;
    if (result.present && result.character() == kSecureJoinAccepted) {
      roster.addMember(*channel, *user);
      break;
    }
    // The channel is not left by itself: the user decides.
    printLine("Secured channel password is wrong; You have to leave the channel");
  }
  // Nobody at the source could check it: it may be the keyless user's answer.
  if (!checkedAny && keyless && heldForMissingKey(chat, message, *keyless)) return true;
  reportSignature(valid);
  return true;
}

// SecureHere: a member asks the others to announce themselves. Every member
// answers; the digest is not asked for.
bool handleSecureHere(ChatContext& chat, const IncomingMessage& message) {
  auto fields = expectFields(kSecureHereFields);
  const auto named = namedFields(fields);
  const std::size_t fieldBytes = readFields(message.fields(), named);
  if (fieldBytes == 0) return false;
  const auto& [nick, channelName, signature, signatureLength] = fields;
  traceMessageHeading(message.type);
  printFieldDiagnostics(kSecureHereFields, named);

  Registry& roster = chat.registry;
  const Channel* channel = roster.findJoinedChannel(channelName.text);
  if (!channel) {
    printDiagnostic("You are NOT joined to channel");
    return true;
  }
  if (!channel->secure) return true;
  const UserLookup sender = roster.lookupUser(nick.text);
  if (!sender.usable) {
    printDiagnostic("Sender is NOT in the list of users");
    return true;
  }
  if (roster.isLocal(*sender.user)) return true;
  if (heldForMissingKey(chat, message, *sender.user)) return true;
  const bool valid = trailerSignatureValid(chat.crypto, message.message, fieldBytes, sender.user->publicKey);
  if (valid) {
    chat.replies.schedule(randomReplyDelay(), [&chat, name = channelName.text, to = recipientOf(*sender.user)] {
      sendReplySecureHere(chat, name, to);
    });
  }
  reportSignature(valid);
  return true;
}

// ReplySecureHere: a member of a secure channel announces itself.
bool handleReplySecureHere(ChatContext& chat, const IncomingMessage& message) {
  auto fields = expectFields(kReplySecureHereFields);
  const auto named = namedFields(fields);
  const std::size_t fieldBytes = readFields(message.fields(), named);
  if (fieldBytes == 0) return false;
  const auto& [to, channelName, nick, state, signature, signatureLength] = fields;
  traceMessageHeading(message.type);
  printFieldDiagnostics(kReplySecureHereFields, named);

  const CheckedSender checked = checkSenderAndChannel(chat.registry, std::nullopt, nick.text, channelName.text);
  if (!checked.passed) return true;
  if (!checked.channel->secure || chat.registry.isLocal(*checked.sender)) return true;
  if (heldForMissingKey(chat, message, *checked.sender)) return true;
  const bool valid = trailerSignatureValid(chat.crypto, message.message, fieldBytes, checked.sender->publicKey);
  if (valid) chat.registry.addMember(*checked.channel, *checked.sender);
  reportSignature(valid);
  return true;
}

// SecureLeave: a member leaves a secure channel.
bool handleSecureLeave(ChatContext& chat, const IncomingMessage& message) {
  auto fields = expectFields(kSecureLeaveFields);
  const auto named = namedFields(fields);
  const std::size_t fieldBytes = readFields(message.fields(), named);
  if (fieldBytes == 0) return false;
  const auto& [nick, channelName, gender, signature, signatureLength] = fields;
  traceMessageHeading(message.type);
  printFieldDiagnostics(kSecureLeaveFields, named);

  Registry& roster = chat.registry;
  const UserLookup sender = roster.lookupUser(nick.text);
  if (!sender.usable) {
    printDiagnostic("Sender is NOT in the list of users");
    return true;
  }
  User& user = *sender.user;
  if (heldForMissingKey(chat, message, user)) return true;
  const bool valid = trailerSignatureValid(chat.crypto, message.message, fieldBytes, user.publicKey);
  reportSignature(valid);
  if (!valid) return true;
  if (roster.isLocal(user)) {
    // leaveSecureChannel has already left the channel here.
    showLeaveLine(roster, nick.text, channelName.text, userColor(user));
    return true;
  }
  Channel* channel = roster.findJoinedChannel(channelName.text);
  if (!channel) return true;
  showLeaveLine(roster, nick.text, channelName.text, userColor(user));
  if (channel->secure) roster.removeMember(*channel, user);  // may free the channel
  return true;
}

}  // namespace

int joinSecureChannel(ChatContext& chat, std::string_view name, std::string_view password) {
  if (name.empty()) {
    printLine("Channel is not specified");
    return 0;
  }
  std::optional<DerivedChannelKey> derived = chat.crypto.deriveChannelKey(password);
  if (!derived) return -1;
  if (!enterSecureChannel(chat, name, derived->digest, std::make_shared<ChannelKey>(std::move(derived->key)))) {
    printLine("You are NOT joined to channel '%ls'", name);
    return 0;  // the new key is wiped as it goes
  }
  printLine("");  // the prompt shows the channel
  return 0;
}

bool enterSecureChannel(ChatContext& chat, std::string_view name, const PasswordDigest& digest,
                        std::shared_ptr<ChannelKey> key) {
  Registry& roster = chat.registry;
  User& local = roster.localUser();
  auto fields = makeFields(kSecureJoinFields, {local.nick, name, local.status, local.gender, digest.bytes(), {}, {}});
  std::vector<std::uint8_t> datagram = chat.outbox.build(MessageType::SecureJoin, fields);
  chat.outbox.sendToAll(datagram);
  // The digest is the channel's secret: no copy of it outlives this call but
  // the channel's own.
  wipeSecret(fields[4].bytes);
  wipeSecret(datagram);

  Channel* channel = roster.addToChannel(name, local, true);
  if (!channel || !channel->joined || !channel->secure) return false;
  // A channel joined again takes the new password; the old key is wiped.
  channel->passwordDigest = digest;
  channel->key = std::move(key);
  roster.setCurrentChannel(channel);
  return true;
}

int leaveSecureChannel(ChatContext& chat, std::string_view name) {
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
  if (sendSecureLeave(chat, *channel) == 0) {
    // The key and the digest are of no use once left; the channel itself may
    // stay known while others are in it.
    channel->key.reset();
    channel->passwordDigest = PasswordDigest();
    roster.removeMember(*channel, roster.localUser());  // may free the channel
    printLine("");  // the prompt shows the new current channel
  }
  return 0;
}

int sendSecureHere(ChatContext& chat, std::string_view name) {
  if (name.empty()) {
    printLine("Channel is not specified");
    return 0;
  }
  Registry& roster = chat.registry;
  if (!roster.findJoinedChannel(name)) {
    printLine("You are NOT joined to channel '%ls'", name);
    return 0;
  }
  auto fields = makeFields(kSecureHereFields, {roster.localUser().nick, name, {}, {}});
  return chat.outbox.sendToAll(chat.outbox.build(MessageType::SecureHere, fields));
}

int sendSecureLeave(ChatContext& chat, const Channel& channel) {
  const User& local = chat.registry.localUser();
  auto fields = makeFields(kSecureLeaveFields, {local.nick, channel.name, local.gender, {}, {}});
  return chat.outbox.sendToAll(chat.outbox.build(MessageType::SecureLeave, fields));
}

int sendReplySecureJoin(ChatContext& chat, std::string_view channelName, std::uint8_t result, const Recipient& recipient) {
  auto fields = makeFields(kReplySecureJoinFields, {recipient.nick, channelName, result, {}, {}});
  return chat.outbox.sendTo(recipient, chat.outbox.build(MessageType::ReplySecureJoin, fields));
}

int sendReplySecureHere(ChatContext& chat, std::string_view channelName, const Recipient& recipient) {
  auto fields = makeFields(kReplySecureHereFields, {recipient.nick, channelName, chat.registry.localUser().nick,
                                                    kReplySecureHereChannelState, {}, {}});
  return chat.outbox.sendTo(recipient, chat.outbox.build(MessageType::ReplySecureHere, fields));
}

void installSecureChannelHandlers(Dispatcher& dispatcher) {
  dispatcher.setHandler(MessageType::ReplySecureHere, handleReplySecureHere);
  dispatcher.setHandler(MessageType::SecureJoin, handleSecureJoin);
  dispatcher.setHandler(MessageType::ReplySecureJoin, handleReplySecureJoin);
  dispatcher.setHandler(MessageType::SecureLeave, handleSecureLeave);
  dispatcher.setHandler(MessageType::SecureHere, handleSecureHere);
  installSecureTextHandlers(dispatcher);
}

}  // namespace corvatel
