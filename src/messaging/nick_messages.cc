#include "messaging/nick_messages.h"

#include <mutex>
#include <optional>
#include <span>

#include "base/nick.h"
#include "base/utf8.h"
#include "console/output.h"
#include "messaging/chat_context.h"
#include "messaging/dispatch.h"
#include "messaging/handler_checks.h"
#include "messaging/key_recovery.h"
#include "messaging/mass_messages.h"
#include "messaging/outbox.h"
#include "messaging/shared_nick.h"
#include "messaging/source.h"
#include "messaging/user_requests.h"
#include "net/interfaces.h"
#include "protocol/nick_fields.h"
#include "roster/registry.h"

namespace corvatel {
namespace {

using Bytes = std::span<const std::uint8_t>;

// The shortest NewStatus: its type byte and at least three more.
constexpr std::size_t kSmallestNewStatus = 4;

const char* const kNickChangedHerLine = "%ls has changed her nickname to %ls";
const char* const kNickChangedHisLine = "%ls has changed his nickname to %ls";
const char* const kChangeDemandedLine = "[%ls] %ls (%ls) requires you to change nickname.";
const char* const kStatusChangedHerLine = "[%ls] %ls has changed her status to %ls ('%ls')";
const char* const kStatusChangedHisLine = "[%ls] %ls has changed his status to %ls ('%ls')";
const char* const kChannelListHeading = "[%ls] %ls's channels:";

int userColor(const User& user) { return user.colorIndex & 0x0F; }

std::string replyAddressText(const User& user) { return addressText(user.replyAddress).value_or(""); }


// NickName: the sender's nick before and after, its gender, and the signature
// over them, which takes every byte after the gender.
bool handleNickName(ChatContext& chat, const IncomingMessage& message) {
  auto fields = expectFields(kNickNameFields);
  const std::size_t fieldBytes = readFields(message.fields(), fields);
  if (fieldBytes == 0) return false;
  const auto& [from, newNick, gender, signature] = fields;
  traceMessageHeading(message.type);
  printFieldDiagnostics(kNickNameFields, fields);
  warnIfSharedNick(chat, message, from.text);
  warnIfSharedNick(chat, message, newNick.text);

  // A flood-ignored sender may still change its nick.
  Registry& roster = chat.registry;
  User* user = roster.lookupUser(from.text).user;
  if (!user) {
    printDiagnostic("Sender is NOT in the list of users");
    return true;
  }
  if (heldForMissingKey(chat, message, *user)) return true;
  const Bytes covered = message.message.first(1 + fieldBytes - signature.bytes.size());
  if (!checkSignature(chat.crypto, covered, signature.bytes, user->publicKey)) return true;
  // Two users with one nick could not be told apart: whoever holds the nick
  // keeps it, as when a user is added.
  if (roster.nickHeldByAnother(*user, newNick.text)) return true;

  printColoredLine(userColor(*user), false, user->isFemale() ? kNickChangedHerLine : kNickChangedHisLine, user->nick,
                   newNick.text);
  // Renamed in place: the user keeps its place in the list.
  roster.renameUser(*user, newNick.text);
  if (gender.present) user->gender = static_cast<char>(gender.character());
  return true;
}

// ChangeNickName: a peer asks the local user to change nick. Only shown;
// changing it is left to the nick command.
bool handleChangeNickName(ChatContext& chat, const IncomingMessage& message) {
  auto fields = expectFields(kChangeNickNameFields);
  if (readFields(message.fields(), fields) == 0) return false;
  const auto& [from, codepage] = fields;
  traceMessageHeading(message.type);
  printFieldDiagnostics(kChangeNickNameFields, fields);

  const CheckedSender checked = checkSenderAndChannel(chat.registry, std::nullopt, from.text, std::nullopt);
  if (!checked.passed) return true;
  const User& sender = *checked.sender;
  printColoredLine(userColor(sender), false, kChangeDemandedLine, currentTimeText(false), sender.nick,
                   replyAddressText(sender));
  return true;
}

// NewStatus: the sender's status, gender and auto-answer text, then the
// signature over them and its 2-byte length, found from the end.
bool handleNewStatus(ChatContext& chat, const IncomingMessage& message) {
  if (message.message.size() < kSmallestNewStatus) return false;
  const std::optional<TrailingSignature> signature = splitTrailingSignature(message.message);
  // The signature's length must leave room for at least one byte of fields.
  if (!signature || signature->covered.size() <= 1) return false;
  auto fields = expectFields(kNewStatusFields);
  if (readFields(signature->covered.subspan(1), fields) == 0) return false;
  const auto& [from, status, gender, autoAnswer] = fields;
  traceMessageHeading(message.type);
  printFieldDiagnostics(kNewStatusFields, fields);

  const CheckedSender checked = checkSenderAndChannel(chat.registry, std::nullopt, from.text, std::nullopt);
  if (!checked.passed) return true;
  if (heldForMissingKey(chat, message, *checked.sender)) return true;
  const User& sender = *checked.sender;
  if (!checkSignature(chat.crypto, signature->covered, signature->signature, sender.publicKey)) return true;
  printColoredLine(userColor(sender), false, sender.isFemale() ? kStatusChangedHerLine : kStatusChangedHisLine,
                   currentTimeText(false), sender.nick, statusName(static_cast<char>(status.character())),
                   autoAnswer.text);
  return true;
}

// WndState: the sender's window state, recorded silently.
bool handleWndState(ChatContext& chat, const IncomingMessage& message) {
  auto fields = expectFields(kWndStateFields);
  if (readFields(message.fields(), fields) == 0) return false;
  const auto& [from, state] = fields;
  traceMessageHeading(message.type);
  printFieldDiagnostics(kWndStateFields, fields);

  const CheckedSender checked = checkSenderAndChannel(chat.registry, std::nullopt, from.text, std::nullopt);
  if (!checked.passed) return true;
  if (state.present) checked.sender->windowState = static_cast<char>(state.character());
  return true;
}

// Channels: the sender asks for the local user's joined channels, answered at
// once.
bool handleChannels(ChatContext& chat, const IncomingMessage& message) {
  auto fields = expectFields(kChannelsFields);
  if (readFields(message.fields(), fields) == 0) return false;
  const auto& [from] = fields;
  traceMessageHeading(message.type);
  printFieldDiagnostics(kChannelsFields, fields);

  const CheckedSender checked = checkSenderAndChannel(chat.registry, std::nullopt, from.text, std::nullopt);
  if (!checked.passed) return true;
  sendReplyChannels(chat, *checked.sender);
  return true;
}

// ReplyChannels: a user's joined channels for the local user. It names no
// sender: every user known at its source address is shown with the list.
bool handleReplyChannels(ChatContext& chat, const IncomingMessage& message) {
  auto fields = expectFields(kReplyChannelsFields);
  if (readFields(message.fields(), fields) == 0) return false;
  const auto& [to, list] = fields;
  traceMessageHeading(message.type);
  printFieldDiagnostics(kReplyChannelsFields, fields);

  Registry& roster = chat.registry;
  const std::vector<User*> senders = usersAtSource(roster, message);
  if (senders.empty()) {
    printDiagnostic("Sender is NOT in the list of users");
    return true;
  }
  if (!equalNoCase(to.text, roster.localUser().nick)) return true;
  const std::vector<std::string_view> pieces = channelListPieces(list.text);
  for (const User* sender : senders) {
    printDiagnostic("From by IP: %ls", sender->nick);
    const int color = userColor(*sender);
    printColoredLine(color, false, kChannelListHeading, currentTimeText(false), sender->nick);
    for (const std::string_view piece : pieces) printColoredLine(color, false, "%ls", piece);
  }
  return true;
}

}  // namespace

int sendNickName(ChatContext& chat, std::string_view newNick) {
  if (newNick.empty()) {
    printLine("New nick name is not specified");
    return 0;
  }
  if (utf16Length(newNick) > kMaxNickUnits) {
    printLine("Nick name length is limited to %d characters", static_cast<int>(kMaxNickUnits));
    return 0;
  }
  // A NickName of the local user coming back may rename it meanwhile.
  std::lock_guard roster(chat.registry.lock());
  const User& local = chat.registry.localUser();
  auto fields = makeFields(kNickNameFields, {local.nick, newNick, local.gender, {}});
  return chat.outbox.sendToAll(chat.outbox.build(MessageType::NickName, fields));
}

int requestChannels(ChatContext& chat, std::string_view nick) {
  User* user = findRecipient(chat.registry, nick);
  if (!user) return 0;
  auto fields = makeFields(kChannelsFields, {chat.registry.localUser().nick});
  return chat.outbox.sendToUser(*user, chat.outbox.build(MessageType::Channels, fields));
}

int sendReplyChannels(ChatContext& chat, const User& user) {
  auto fields = makeFields(kReplyChannelsFields, {user.nick, chat.registry.joinedChannelList()});
  return chat.outbox.sendToUser(user, chat.outbox.build(MessageType::ReplyChannels, fields));
}

std::vector<std::string_view> channelListPieces(std::string_view list) {
  std::vector<std::string_view> pieces;
  std::size_t p = 0;
  while (p < list.size()) {
    const std::size_t hash = list.find('#', p + 1);
    if (hash == std::string_view::npos) break;
    // The prefix of a secure channel's name stands alone: "#@sec" is "@sec".
    if (list[p + 1] == '#' || list[p + 1] == '@') ++p;
    pieces.push_back(list.substr(p, hash - p));
    p = hash;
  }
  return pieces;
}

void installNickMessageHandlers(Dispatcher& dispatcher) {
  dispatcher.setHandler(MessageType::NickName, handleNickName);
  dispatcher.setHandler(MessageType::ChangeNickName, handleChangeNickName);
  dispatcher.setHandler(MessageType::NewStatus, handleNewStatus);
  dispatcher.setHandler(MessageType::WndState, handleWndState);
  dispatcher.setHandler(MessageType::Channels, handleChannels);
  dispatcher.setHandler(MessageType::ReplyChannels, handleReplyChannels);
}

}  // namespace corvatel
