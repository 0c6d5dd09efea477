/*
 * Receives and sends the texts, "/me" lines and topics of ordinary channels. Each handler reads
 * its fields by the protocol's field table and prints diagnostics. It then checks the channel and
 * sender with checkSenderAndChannel and sets the message aside while the sender's key is unknown.
 * Next it verifies the signature over the raw bytes before it, and only then prints and logs
 * through conversation_lines. The send functions only build and send datagrams. The local user's
 * own lines appear when those datagrams come back through the same handlers.
 */
#include "messaging/channel_messages.h"

#include <array>
#include <optional>
#include <span>

#include "base/utf8.h"
#include "console/output.h"
#include "messaging/chat_context.h"
#include "messaging/conversation_lines.h"
#include "messaging/dispatch.h"
#include "messaging/handler_checks.h"
#include "messaging/key_recovery.h"
#include "messaging/outbox.h"
#include "messaging/source.h"
#include "protocol/channel_fields.h"
#include "roster/registry.h"

namespace corvatel {
namespace {

constexpr std::string_view kLineSeparator = "\xE2\x80\xA8";       // U+2028
// Both separators are three bytes long in UTF-8, which normalizeLineBreaks relies on when it skips
// either one by kLineSeparator's size.
constexpr std::string_view kParagraphSeparator = "\xE2\x80\xA9";  // U+2029

// Only the low four bits count, so the color is 0 to 15: a colorIndex of 0x1A gives 10.
int userColor(const User& user) { return user.colorIndex & 0x0F; }

// Compares addresses, so the channel must be the registry's own object, not one with an equal
// name.
bool isCurrent(const Registry& registry, const Channel& channel) { return registry.currentChannel() == &channel; }

// The bytes a received signature covers: the type byte and the fields before it.
std::span<const std::uint8_t> coveredBytes(const IncomingMessage& message, std::size_t fieldBytes) {
  // The span starts at the type byte. With fields of 5, 4 and 6 bytes, the first 16 bytes are
  // covered.
  return message.message.first(1 + fieldBytes);
}

// ChannelMsg and ChannelMeMsg: the channel, the sender's nick, the text and
// the signature over all of them.
bool handleChannelText(ChatContext& chat, const IncomingMessage& message, bool action) {
  auto fields = expectFields(kChannelMsgFields);
  // Too short to read at all: the dispatcher gets false.
  if (readFields(message.fields(), fields) == 0) return false;
  auto& [channelName, nick, body, signature] = fields;
  // A text without its signature field counts as handled and is shown nowhere.
  if (!signature.present) return true;
  // The text is shown, in the diagnostics too, with its line breaks made line feeds.
  body.text = normalizeLineBreaks(body.text);
  traceMessageHeading(message.type);
  printFieldDiagnostics(kChannelMsgFields, fields);

  // No recipient is checked. The nick must be a usable user who is a member of a channel the local
  // user has joined.
  const CheckedSender checked = checkSenderAndChannel(chat.registry, std::nullopt, nick.text, channelName.text);
  // A password channel takes its texts encrypted only: a text in clear naming
  // it comes from somebody who need not know the password.
  if (!checked.passed || checked.channel->secure) return true;
  // A message set aside for a missing key is handled again by the dispatcher once the key is
  // known, so it is neither verified nor shown now.
  if (heldForMissingKey(chat, message, *checked.sender)) return true;
  // Uses the received field lengths and the raw message, so the line-break rewrite above does not
  // change the bytes being verified.
  const auto covered = coveredBytes(message, channelName.length + nick.length + body.length);
  if (!checkSignature(chat.crypto, covered, signature.bytes, checked.sender->publicKey)) return true;
  // The channel name is passed as the sender spelled it, which decides whether the line counts as
  // the current channel's.
  printChannelText(chat.registry, channelName.text, nick.text, body.text, action, userColor(*checked.sender));
  return true;
}

// The two handlers differ only in the action flag passed on.
bool handleChannelMsg(ChatContext& chat, const IncomingMessage& message) {
  return handleChannelText(chat, message, false);
}
bool handleChannelMeMsg(ChatContext& chat, const IncomingMessage& message) {
  return handleChannelText(chat, message, true);
}

// NewTopic: the channel, the complete topic (naming its setter at its end)
// and the signature over both.
bool handleNewTopic(ChatContext& chat, const IncomingMessage& message) {
  auto fields = expectFields(kNewTopicFields);
  if (readFields(message.fields(), fields) == 0) return false;
  const auto& [channelName, topic, signature] = fields;
  if (!signature.present) return true;
  traceMessageHeading(message.type);
  printFieldDiagnostics(kNewTopicFields, fields);
  if (verbose().messages) {
    const std::vector<User*> senders = usersAtSource(chat.registry, message);
    for (const User* user : senders) printLine("From by IP: %ls", user->nick);
    if (senders.empty()) printLine("Sender is NOT in the list of users");
  }

  // The signer is the nick named at the topic's end, so the signature must match that user's key.
  const std::string setter = topicSetterNick(topic.text);
  const CheckedSender checked = checkSenderAndChannel(chat.registry, std::nullopt, setter, channelName.text);
  if (!checked.passed || checked.channel->secure) return true;  // a password channel's topic travels encrypted
  if (heldForMissingKey(chat, message, *checked.sender)) return true;
  const auto covered = coveredBytes(message, channelName.length + topic.length);
  if (!checkSignature(chat.crypto, covered, signature.bytes, checked.sender->publicKey)) return true;
  // The stored topic changes only after the sender, channel and signature checks have all passed.
  checked.channel->topic = topic.text;
  // Both the "has set" line and the topic line take the setter's color.
  const int color = userColor(*checked.sender);
  printTopicSet(chat.registry, *checked.channel, setter, color);
  printTopicText(chat.registry, *checked.channel, topic.text, color);
  return true;
}

// Topic: the recipient's nick, the channel and its topic, unsigned; taken only
// by a channel that has no topic yet.
bool handleTopic(ChatContext& chat, const IncomingMessage& message) {
  auto fields = expectFields(kTopicFields);
  if (readFields(message.fields(), fields) == 0) return false;
  const auto& [to, channelName, topic] = fields;
  // Topic has no signature field, so only the topic's presence is required.
  if (!topic.present) return true;
  traceMessageHeading(message.type);
  printFieldDiagnostics(kTopicFields, fields);

  // Only the channel is checked: it must be one the local user has joined.
  const CheckedSender checked = checkSenderAndChannel(chat.registry, std::nullopt, std::nullopt, channelName.text);
  // Taken only when the channel has no topic yet, so an unsigned Topic never replaces one set by a
  // verified NewTopic.
  if (!checked.passed || checked.channel->topic || checked.channel->secure) return true;
  checked.channel->topic = topic.text;
  // No sender is known, so the default color is used.
  printTopicText(chat.registry, *checked.channel, topic.text, kDefaultColor);
  return true;
}

}  // namespace

int sendChannelMsg(ChatContext& chat, std::string_view channelName, std::string_view text, bool action) {
  // Refusals print a reason and return 0, the same as a successful send.
  if (text.empty()) {
    printLine("Message text is not specified");
    return 0;
  }
  // Counted in UTF-16 code units: a character outside the Basic Multilingual Plane counts as two,
  // so 480 of them already reach 960.
  if (utf16Length(text) > kMaxChannelTextUnits) {
    printLine("Message length is limited to %d characters", kMaxChannelTextUnits);
    return 0;
  }
  // The fourth value, the signature slot, is left empty here.
  auto fields = makeFields(kChannelMsgFields, {channelName, chat.registry.localUser().nick, text, {}});
  // Nothing is shown now: the line appears when the datagram comes back.
  return chat.outbox.sendToAll(chat.outbox.build(action ? MessageType::ChannelMeMsg : MessageType::ChannelMsg, fields));
}

int sendNewTopic(ChatContext& chat, std::string_view channelName, std::string_view topic) {
  if (topic.empty()) {
    printLine("New topic is not specified");
    return 0;
  }
  // The limit covers the whole topic including the " (nick)" suffix, which is why it exceeds the
  // text limit by five.
  if (utf16Length(topic) > kMaxTopicUnits) {
    printLine("Channel topic length is limited to %d characters", kMaxTopicUnits);
    return 0;
  }
  auto fields = makeFields(kNewTopicFields, {channelName, topic, {}});
  return chat.outbox.sendToAll(chat.outbox.build(MessageType::NewTopic, fields));
}

// Goes to one recipient with no length check and no signature field.
int sendTopic(ChatContext& chat, std::string_view channelName, std::string_view topic, const Recipient& recipient) {
  auto fields = makeFields(kTopicFields, {recipient.nick, channelName, topic});
  return chat.outbox.sendTo(recipient, chat.outbox.build(MessageType::Topic, fields));
}

std::string normalizeLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Works byte by byte, so multi-byte UTF-8 characters other than the two separators are copied
  // unchanged.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::string_view rest = text.substr(i);
    if (rest.front() == '\r') {
      out.push_back('\n');
      // A CR followed by LF makes a single LF: "a\r\nb\rc" becomes "a\nb\nc".
      if (rest.size() > 1 && rest[1] == '\n') ++i;
    } else if (rest.front() == '\f') {
      out.push_back('\n');
    } else if (rest.starts_with(kLineSeparator) || rest.starts_with(kParagraphSeparator)) {
      out.push_back('\n');
      // Together with the loop's own increment, this skips all three bytes of either separator.
      i += kLineSeparator.size() - 1;
    } else {
      out.push_back(rest.front());
    }
  }
  return out;
}

std::string topicSetterNick(std::string_view topic) {
  // "Hello (Ann)" gives open 6, a space at 5 and close 10, so the result is "Ann".
  const std::size_t open = topic.rfind('(');
  // The last "(" must follow a space: in "x (a) b(c)" it follows 'b', so the result is empty.
  if (open == std::string_view::npos || open == 0 || topic[open - 1] != ' ') return {};
  const std::size_t close = topic.rfind(')');
  // The last ")" must come after that "(": "Hi (Ann" gives an empty nick.
  if (close == std::string_view::npos || close < open) return {};
  return std::string(topic.substr(open + 1, close - open - 1));
}

void printChannelText(Registry& registry, std::string_view channelName, std::string_view nick, std::string_view text, bool action,
                      int color) {
  const Channel* current = registry.currentChannel();
  // Messages name their channel as the sender spelled it; only the exact
  // spelling counts as the current channel.
  const bool inCurrent = current && current->name == channelName;
  const std::string time = currentTimeText(false);
  // Called before the line is built, and it may also raise a notification about the mention.
  const bool highlight = noticeMention(registry, channelName, nick, text);
  // The current channel's lines omit the channel prefix. Other channels' lines start with the name
  // as received.
  const std::string line =
      inCurrent ? shownText(action ? "[%ls] * %ls %ls" : "[%ls] <%ls> %ls", time, nick, text)
                : shownText(action ? "%ls: [%ls] * %ls %ls" : "%ls: [%ls] <%ls> %ls", channelName, time, nick, text);
  showChannelLine(registry, channelName, color, highlight, line);
}

void printTopicSet(Registry& registry, const Channel& channel, std::string_view nick, int color) {
  const std::string time = currentTimeText(false);
  showChannelLine(registry, channel.name, color, false,
                  isCurrent(registry, channel) ? shownText("[%ls] %ls has set new topic", time, nick)
                                               : shownText("%ls: [%ls] %ls has set new topic", channel.name, time, nick));
}

void printTopicText(Registry& registry, const Channel& channel, std::string_view topic, int color) {
  showChannelLine(registry, channel.name, color, false,
                  isCurrent(registry, channel) ? shownText("The channel topic is '%ls'", topic)
                                               : shownText("%ls: The channel topic is '%ls'", channel.name, topic));
}

void installChannelMessageHandlers(Dispatcher& dispatcher) {
  // Each call replaces any handler already installed for that type.
  dispatcher.setHandler(MessageType::ChannelMsg, handleChannelMsg);
  dispatcher.setHandler(MessageType::ChannelMeMsg, handleChannelMeMsg);
  dispatcher.setHandler(MessageType::NewTopic, handleNewTopic);
  dispatcher.setHandler(MessageType::Topic, handleTopic);
}

}  // namespace corvatel
