#include "messaging/secure_texts.h"

#include <array>
#include <span>
#include <string>
#include <vector>

#include "console/output.h"
#include "messaging/channel_messages.h"
#include "messaging/chat_context.h"
#include "messaging/dispatch.h"
#include "messaging/handler_checks.h"
#include "messaging/key_recovery.h"
#include "messaging/outbox.h"
#include "messaging/secure_trailer.h"
#include "messaging/source.h"
#include "net/sockets.h"
#include "protocol/secure_fields.h"
#include "roster/registry.h"
#include "secure/crypto.h"

namespace corvatel {
namespace {

using Bytes = std::span<const std::uint8_t>;

int userColor(const User& user) { return user.colorIndex & 0x0F; }

// The key of a joined secure channel; none for any other channel.
const ChannelKey* channelKey(Registry& registry, std::string_view name) {
  const Channel* channel = registry.findJoinedChannel(name);
  return channel && channel->secure ? channel->key.get() : nullptr;
}

// A secure text ready to send, or why it is not.
struct EncryptedMessage {
  enum class State { Ready, TooLong, NotEncrypted } state = State::NotEncrypted;
  std::vector<std::uint8_t> datagram;
};

// Builds the message (signed over the plain text), then encrypts its text
// field in place. A datagram longer than receivers take in is refused before
// anything is encrypted: a peer's receiver gives up on such a datagram. When
// encryption fails the plain text is wiped and nothing may be sent.
EncryptedMessage buildEncrypted(ChatContext& chat, MessageType type, std::span<FieldSpec> fields,
                                std::size_t textIndex, const ChannelKey* key) {
  EncryptedMessage message{EncryptedMessage::State::NotEncrypted, chat.outbox.build(type, fields)};
  if (message.datagram.size() > kMaxDatagram) {
    message.state = EncryptedMessage::State::TooLong;
    return message;
  }
  const auto text = std::span(message.datagram).subspan(fieldOffset(type, fields, textIndex), fields[textIndex].length);
  if (!key || !chat.crypto.encryptText(*key, text)) {
    wipeSecret(message.datagram);
    return message;
  }
  message.state = EncryptedMessage::State::Ready;
  return message;
}

// Sends a message made by buildEncrypted to everybody; one too long is refused
// with `tooLongLine`, one that could not be encrypted fails the command.
int sendEncryptedToAll(ChatContext& chat, const EncryptedMessage& message, const char* tooLongLine) {
  switch (message.state) {
    case EncryptedMessage::State::TooLong:
      printLine(tooLongLine);
      return 0;
    case EncryptedMessage::State::NotEncrypted:
      return -1;
    case EncryptedMessage::State::Ready:
      break;
  }
  return chat.outbox.sendToAll(message.datagram);
}

enum class Decryption { Done, Ignored, Failed };

// Decrypts, in `plain` (a copy of the message from its sub-type byte), the
// `length` bytes at `textStart`. A length reaching beyond the message is
// ignored without decrypting anything.
Decryption decryptInPlace(const CryptoContext& crypto, const Channel& channel, std::vector<std::uint8_t>& plain,
                          std::size_t textStart, std::size_t length) {
  if (textStart > plain.size() || length > plain.size() - textStart) return Decryption::Ignored;
  if (!channel.key || !crypto.decryptText(*channel.key, std::span(plain).subspan(textStart, length))) {
    return Decryption::Failed;
  }
  return Decryption::Done;
}

// The decrypted text (at most the announced length, up to its zero byte) and
// the signature's length after it.
struct PlainText {
  std::array<FieldSpec, 2> fields;
  std::size_t end = 0;  // where the text ends in the message: the signature covers everything before
  bool read = false;

  const std::string& text() const { return fields[0].text; }
};

PlainText readPlainText(Bytes plain, std::size_t textStart, std::size_t length) {
  PlainText out{{expectField(FieldKind::Text, length), expectField(FieldKind::SignatureLength, 2)}};
  out.read = readFields(plain.subspan(textStart), out.fields) != 0;
  out.end = textStart + out.fields[0].length;
  return out;
}

// The signature is the S bytes after its length S; bytes that would lie beyond
// the message make it not valid. It covers the sub-type byte through the end
// of the plain text.
bool plainSignatureValid(const CryptoContext& crypto, Bytes plain, const PlainText& text, const PublicKey& publicKey) {
  const FieldSpec& signatureLength = text.fields[1];
  if (!signatureLength.present || !publicKey.usable()) return false;
  const std::size_t start = text.end + signatureLength.length;
  const std::size_t length = signatureLength.integer();
  if (start > plain.size() || length > plain.size() - start) return false;
  return crypto.verifySignature(plain.first(text.end), plain.subspan(start, length), publicKey);
}

// SecureChannelMsg and SecureChannelMeMsg: the channel, the sender, the length
// and the encrypted text, then the signature over the plain form.
bool handleSecureText(ChatContext& chat, const IncomingMessage& message, bool action) {
  auto fields = expectFields(kSecureTextFields);
  const auto header = std::span(fields).first(kSecureTextIndex);
  const std::size_t headerBytes = readFields(message.fields(), header);
  if (headerBytes == 0) return false;
  const FieldSpec& channelName = fields[0];
  const FieldSpec& nick = fields[1];
  traceMessageHeading(message.type);
  printFieldDiagnostics(kSecureTextFields, header);
  const std::size_t length = fields[2].integer();
  if (length == 0) {
    printDiagnostic("Text of a secured message is empty");
    return true;
  }
  const CheckedSender checked = checkSenderAndChannel(chat.registry, std::nullopt, nick.text, channelName.text);
  if (!checked.passed || !checked.channel->secure) return true;
  // Held as it came, encrypted: it is decrypted afresh when handled again.
  if (heldForMissingKey(chat, message, *checked.sender)) return true;
  const int color = userColor(*checked.sender);

  std::vector<std::uint8_t> plain(message.message.begin(), message.message.end());
  const std::size_t textStart = 1 + headerBytes;
  switch (decryptInPlace(chat.crypto, *checked.channel, plain, textStart, length)) {
    case Decryption::Ignored:
      return true;
    case Decryption::Failed:
      printColoredLine(color, false, "Unable to decrypt a message from %ls on channel %ls", nick.text, channelName.text);
      return true;
    case Decryption::Done:
      break;
  }
  const PlainText text = readPlainText(plain, textStart, length);
  if (!text.read) return false;
  const std::string body = normalizeLineBreaks(text.text());
  printDiagnostic("Message: %ls", body);
  const bool valid = plainSignatureValid(chat.crypto, plain, text, checked.sender->publicKey);
  reportSignature(valid);
  if (!valid) return true;
  printChannelText(chat.registry, channelName.text, nick.text, body, action, color);
  return true;
}

bool handleSecureChannelMsg(ChatContext& chat, const IncomingMessage& message) {
  return handleSecureText(chat, message, false);
}
bool handleSecureChannelMeMsg(ChatContext& chat, const IncomingMessage& message) {
  return handleSecureText(chat, message, true);
}

void printUndecryptable(const std::vector<User*>& senders, std::string_view channelName) {
  for (const User* user : senders) {
    printColoredLine(userColor(*user), false, "Unable to decrypt a message from %ls on channel %ls", user->nick,
                     channelName);
  }
  if (senders.empty()) printLine("Unable to decrypt a message on channel %ls", channelName);
}

// SecureTopic (a member's answer to an accepted join) and SecureNewTopic: the
// channel, the length and the encrypted topic, signed by the member the topic
// names as its setter.
bool handleSecureTopicMessage(ChatContext& chat, const IncomingMessage& message, bool isNew) {
  auto fields = expectFields(kSecureTopicFields);
  const auto header = std::span(fields).first(kSecureTopicIndex);
  const std::size_t headerBytes = readFields(message.fields(), header);
  if (headerBytes == 0) return false;
  const FieldSpec& channelName = fields[0];
  traceMessageHeading(message.type);
  printFieldDiagnostics(kSecureTopicFields, header);
  Registry& roster = chat.registry;
  const std::vector<User*> senders = usersAtSource(roster, message);
  if (verbose().messages) {
    for (const User* user : senders) printLine("From by IP: %ls", user->nick);
    if (senders.empty()) printLine("Sender is NOT in the list of users");
  }
  const std::size_t length = fields[1].integer();
  if (length == 0) {
    printDiagnostic("Text of a secured message is empty");
    return true;
  }
  Channel* channel = roster.findJoinedChannel(channelName.text);
  if (!channel) {
    printDiagnostic("You are NOT joined to channel");
    return true;
  }
  if (!channel->secure) return true;

  std::vector<std::uint8_t> plain(message.message.begin(), message.message.end());
  const std::size_t textStart = 1 + headerBytes;
  switch (decryptInPlace(chat.crypto, *channel, plain, textStart, length)) {
    case Decryption::Ignored:
      return true;
    case Decryption::Failed:
      printUndecryptable(senders, channelName.text);
      return true;
    case Decryption::Done:
      break;
  }
  const PlainText topic = readPlainText(plain, textStart, length);
  if (!topic.read) return false;
  printDiagnostic("Topic: %ls", topic.text());
  const std::string setter = topicSetterNick(topic.text());
  const CheckedSender checked = checkSenderAndChannel(roster, std::nullopt, setter, channelName.text);
  if (!checked.passed) return true;
  if (heldForMissingKey(chat, message, *checked.sender)) return true;
  const bool valid = plainSignatureValid(chat.crypto, plain, topic, checked.sender->publicKey);
  reportSignature(valid);
  if (!valid) return true;
  // An answer to a join only fills in a topic not known yet.
  if (!isNew && channel->topic) return true;
  channel->topic = topic.text();
  if (isNew) printTopicSet(roster, *channel, setter, userColor(*checked.sender));
  printTopicText(roster, *channel, topic.text(), kDefaultColor);
  return true;
}

bool handleSecureTopic(ChatContext& chat, const IncomingMessage& message) {
  return handleSecureTopicMessage(chat, message, false);
}
bool handleSecureNewTopic(ChatContext& chat, const IncomingMessage& message) {
  return handleSecureTopicMessage(chat, message, true);
}

}  // namespace

int sendSecureChannelMsg(ChatContext& chat, std::string_view channelName, std::string_view text, bool action) {
  if (text.empty()) {
    printLine("Message text is not specified");
    return 0;
  }
  Registry& roster = chat.registry;
  auto fields = makeFields(kSecureTextFields, {channelName, roster.localUser().nick, {}, text, {}, {}});
  const MessageType type = action ? MessageType::SecureChannelMeMsg : MessageType::SecureChannelMsg;
  const EncryptedMessage message = buildEncrypted(chat, type, fields, kSecureTextIndex, channelKey(roster, channelName));
  // Nothing is shown now: the line appears when the datagram comes back.
  return sendEncryptedToAll(chat, message, "Message is too long for one datagram");
}

int sendSecureNewTopic(ChatContext& chat, std::string_view channelName, std::string_view topic) {
  if (topic.empty()) {
    printLine("New topic is not specified");
    return 0;
  }
  auto fields = makeFields(kSecureTopicFields, {channelName, {}, topic, {}, {}});
  const EncryptedMessage message = buildEncrypted(chat, MessageType::SecureNewTopic, fields, kSecureTopicIndex,
                                                  channelKey(chat.registry, channelName));
  return sendEncryptedToAll(chat, message, "Channel topic is too long for one datagram");
}

int sendSecureTopic(ChatContext& chat, std::string_view channelName, std::string_view topic, const Recipient& recipient) {
  // The answer is sent a moment after the join was accepted: the channel may
  // have been left meanwhile, and its key with it.
  const ChannelKey* key = channelKey(chat.registry, channelName);
  if (!key) return 0;
  auto fields = makeFields(kSecureTopicFields, {channelName, {}, topic, {}, {}});
  const EncryptedMessage message = buildEncrypted(chat, MessageType::SecureTopic, fields, kSecureTopicIndex, key);
  switch (message.state) {
    case EncryptedMessage::State::TooLong:
      return 0;
    case EncryptedMessage::State::NotEncrypted:
      return -1;
    case EncryptedMessage::State::Ready:
      break;
  }
  return chat.outbox.sendTo(recipient, message.datagram);
}

void installSecureTextHandlers(Dispatcher& dispatcher) {
  dispatcher.setHandler(MessageType::SecureChannelMsg, handleSecureChannelMsg);
  dispatcher.setHandler(MessageType::SecureChannelMeMsg, handleSecureChannelMeMsg);
  dispatcher.setHandler(MessageType::SecureTopic, handleSecureTopic);
  dispatcher.setHandler(MessageType::SecureNewTopic, handleSecureNewTopic);
}

}  // namespace corvatel
