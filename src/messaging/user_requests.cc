/*
 * Carries out the requests the local user makes to one other user, and handles their answers. A
 * command resolves the nick through findRecipient, fills the fields in the order of the type's
 * field table and sends to that user alone. Only when the send returns 0 does it raise the user's
 * pending counter (pendingBeeps, pendingPings, pendingInfo). The handlers read the same tables and
 * silently drop a message with any field missing. They check the to and from nicks through
 * checkSenderAndChannel, and they show an answer only while its counter is above zero, lowering it
 * by one. Flood differs from the others: sending it sets ignoreSeconds, while receiving one only
 * prints.
 */
#include "messaging/user_requests.h"

#include <array>
#include <optional>
#include <span>
#include <string>

#include "config/user_profile.h"
#include "console/output.h"
#include "messaging/chat_context.h"
#include "messaging/dispatch.h"
#include "messaging/handler_checks.h"
#include "messaging/outbox.h"
#include "messaging/source.h"
#include "protocol/request_fields.h"
#include "roster/registry.h"
#include "secure/crypto.h"

namespace corvatel {
namespace {

const char* const kConfirmedBeepLine = "[%ls] %ls confirmed beep";
const char* const kPingedLine = "[%ls] %ls was pinged successfully at %ls";
const char* const kInformationLine = "[%ls] Information about %ls";
const char* const kIgnoringLine = "[%ls] [Flood protection] Ignoring %ls's messages for %ls seconds...";
const char* const kIgnoredLine = "[%ls] [Flood protection notification] %ls is ignoring our messages for %ls seconds";

// The information lines of a ReplyInfo, each with the field it shows.
struct InformationLine {
  // A printf-style line with one %ls, which takes the text of the field.
  const char* format;
  // Index into the ReplyInfo fields as sendReplyInfo fills them.
  std::size_t field;
};
// Example: "Full name" shows field 10, the eleventh value sendReplyInfo passes (info.fullName).
// Fields 0 and 1 are the to and from nicks, 5 is the joined channel list and 4 and 6 are empty, so
// none of these five is shown.
constexpr std::array<InformationLine, 13> kInformationLines{{
    {"Full name: %ls", 10},
    {"User name: %ls", 3},
    {"Computer name: %ls", 2},
    {"Domain name: %ls", 7},
    {"OS: %ls", 8},
    {"Chat software: %ls", 9},
    {"Job: %ls", 11},
    {"Department: %ls", 12},
    {"Work phone number: %ls", 13},
    {"Mobile phone number: %ls", 14},
    {"Web address: %ls", 15},
    {"E-mail address: %ls", 16},
    {"Post address: %ls", 17},
}};

// Keeps the low four bits, so the colour index is always 0 to 15.
int userColor(const User& user) { return user.colorIndex & 0x0F; }

// Reads a message by `table`: nothing when not a single field could be read,
// else the fields and the bytes they took. A field missing shows as not
// present.
template <std::size_t N>
struct Read {
  std::array<FieldSpec, N> fields;
  // The bytes the fields took, so later data can be read from that offset.
  std::size_t size = 0;
  // A message counts as complete only if every field in the table was present; one missing field
  // is enough to make it incomplete.
  bool complete() const {
    for (const FieldSpec& field : fields) {
      if (!field.present) return false;
    }
    return true;
  }
};
template <std::size_t N>
std::optional<Read<N>> readMessage(const IncomingMessage& message, const std::array<FieldDescriptor, N>& table) {
  Read<N> read{expectFields(table)};
  read.size = readFields(message.fields(), read.fields);
  // Zero bytes read means not a single field could be read. Each handler then returns false, and
  // true in every other case, even when it refuses the message.
  if (read.size == 0) return std::nullopt;
  return read;
}

// Beep: '0' asks the recipient to sound a beep, '1' confirms one.
bool handleBeep(ChatContext& chat, const IncomingMessage& message) {
  const auto read = readMessage(message, kBeepFields);
  if (!read) return false;
  // An incomplete message is consumed with no trace, diagnostics or answer.
  if (!read->complete()) return true;
  const auto& [parameter, to, from] = read->fields;
  traceMessageHeading(message.type);
  printFieldDiagnostics(kBeepFields, read->fields);
  const CheckedSender checked = checkSenderAndChannel(chat.registry, to.text, from.text, std::nullopt);
  // A refused sender or recipient ends handling, and nothing is answered.
  if (!checked.passed) return true;
  User& sender = *checked.sender;
  switch (static_cast<char>(parameter.character())) {
    case kRequestParameter:
      // Only a beep that sounded is confirmed.
      if (soundBeep()) sendBeepConfirm(chat, sender);
      break;
    case kAnswerParameter:
      // The counter keeps an unasked-for confirmation silent and never lets it go below zero.
      if (sender.pendingBeeps > 0) {
        --sender.pendingBeeps;
        printColoredLine(userColor(sender), false, kConfirmedBeepLine, currentTimeText(false), sender.nick);
      }
      break;
    default:
      break;
  }
  return true;
}

// After the time a PingPong may carry the sender's public key; a length that
// reaches past the end of the datagram leaves the known key alone.
void takePingPongKey(const CryptoContext& crypto, User& sender, std::span<const std::uint8_t> rest) {
  if (rest.empty()) return;
  auto fields = expectFields(kPingPongKeyFields);
  // Only the first three key fields are read as fields: the third is the key's length, and the key
  // bytes are taken raw from what follows.
  const std::size_t taken = readFields(rest, std::span(fields).first(3));
  const FieldSpec& keyLength = fields[2];
  if (!keyLength.present) return;
  const std::size_t length = keyLength.integer();
  const std::span<const std::uint8_t> key = rest.subspan(taken);
  // Example: a length of 140 with 100 bytes left, or a length of 0, keeps the key already known
  // for the sender.
  if (length == 0 || key.size() < length) return;
  sender.publicKey = crypto.importPublicKey(key.first(length));
}

// PingPong: '0' asks for a reply, '1' is one; either may hand over the
// sender's public key.
bool handlePingPong(ChatContext& chat, const IncomingMessage& message) {
  const auto read = readMessage(message, kPingPongFields);
  if (!read) return false;
  if (!read->complete()) return true;
  const auto& [parameter, to, from, time] = read->fields;
  traceMessageHeading(message.type);
  printFieldDiagnostics(kPingPongFields, read->fields);
  const CheckedSender checked = checkSenderAndChannel(chat.registry, to.text, from.text, std::nullopt);
  if (!checked.passed) return true;
  User& sender = *checked.sender;
  switch (static_cast<char>(parameter.character())) {
    case kRequestParameter:
      // A request is answered before the key it carries is taken, so the reply does not depend on
      // that key.
      sendPingPong(chat, sender, true);
      break;
    case kAnswerParameter:
      if (sender.pendingPings > 0) {
        --sender.pendingPings;
        if (verbose().messages) {
          printColoredLine(userColor(sender), false, kPingedLine, currentTimeText(true), sender.nick, time.text);
        }
      }
      break;
    default:
      break;
  }
  // Runs for every parameter value, including unknown ones. read->size skips the named fields so
  // the key data starts right after the time.
  takePingPongKey(chat.crypto, sender, message.fields().subspan(read->size));
  return true;
}

// Info: the sender asks for the local user's information.
bool handleInfo(ChatContext& chat, const IncomingMessage& message) {
  const auto read = readMessage(message, kInfoFields);
  if (!read) return false;
  if (!read->complete()) return true;
  const auto& [to, from] = read->fields;
  traceMessageHeading(message.type);
  printFieldDiagnostics(kInfoFields, read->fields, kInfoDiagnosticOrder);
  const CheckedSender checked = checkSenderAndChannel(chat.registry, to.text, from.text, std::nullopt);
  if (!checked.passed) return true;
  sendReplyInfo(chat, *checked.sender);
  return true;
}

// ReplyInfo: shown only as the answer to an Info of the local user.
bool handleReplyInfo(ChatContext& chat, const IncomingMessage& message) {
  const auto read = readMessage(message, kReplyInfoFields);
  if (!read) return false;
  if (!read->complete()) return true;
  const auto& fields = read->fields;
  traceMessageHeading(message.type);
  printFieldDiagnostics(kReplyInfoFields, fields, kReplyInfoDiagnosticOrder);
  const CheckedSender checked = checkSenderAndChannel(chat.registry, fields[0].text, fields[1].text, std::nullopt);
  if (!checked.passed) return true;
  User& sender = *checked.sender;
  // A ReplyInfo nobody asked for, or more answers than requests, prints nothing.
  if (sender.pendingInfo <= 0) return true;
  --sender.pendingInfo;
  const int color = userColor(sender);
  printColoredLine(color, false, kInformationLine, currentTimeText(false), sender.nick);
  // Prints the thirteen lines of kInformationLines in table order, each in the sender's colour
  // under the heading line.
  for (const InformationLine& line : kInformationLines) printColoredLine(color, false, line.format, fields[line.field].text);
  return true;
}

// Flood: the sender ignores the local user for a while. Only shown: nobody is
// blocked here because of it.
bool handleFlood(ChatContext& chat, const IncomingMessage& message) {
  const auto read = readMessage(message, kFloodFields);
  if (!read) return false;
  if (!read->complete()) return true;
  const auto& [to, from, seconds] = read->fields;
  traceMessageHeading(message.type);
  printFieldDiagnostics(kFloodFields, read->fields);
  const CheckedSender checked = checkSenderAndChannel(chat.registry, to.text, from.text, std::nullopt);
  if (!checked.passed) return true;
  const User& sender = *checked.sender;
  printColoredLine(userColor(sender), false, kIgnoredLine, currentTimeText(false), sender.nick, seconds.text);
  return true;
}

}  // namespace

User* findRecipient(Registry& roster, std::string_view nick) {
  // The empty nick is refused before any lookup, so it never counts as hearing from a user.
  if (nick.empty()) {
    printLine("Recipient is not specified");
    return nullptr;
  }
  const UserLookup found = roster.lookupUser(nick);
  if (!found.user) {
    printLine("Recipient is not in the list of users");
    return nullptr;
  }
  if (!found.usable) {
    printLine("Recipient is temporary blocked");
    return nullptr;
  }
  return found.user;
}

int beepUser(ChatContext& chat, std::string_view nick) {
  User* user = findRecipient(chat.registry, nick);
  if (!user) return 0;
  auto fields = makeFields(kBeepFields, {kRequestParameter, nick, chat.registry.localUser().nick});
  const int sent = chat.outbox.sendToUser(*user, chat.outbox.build(MessageType::Beep, fields));
  // Only a send that returned 0 counts as an outstanding beep; handleBeep lowers the count when
  // the confirmation arrives.
  if (sent == 0) ++user->pendingBeeps;
  return sent;
}

int pingUser(ChatContext& chat, std::string_view nick) {
  User* user = findRecipient(chat.registry, nick);
  if (!user) return 0;
  return sendPingPong(chat, *user, false);
}

int requestInfo(ChatContext& chat, std::string_view nick) {
  User* user = findRecipient(chat.registry, nick);
  if (!user) return 0;
  auto fields = makeFields(kInfoFields, {nick, chat.registry.localUser().nick});
  const int sent = chat.outbox.sendToUser(*user, chat.outbox.build(MessageType::Info, fields));
  if (sent == 0) ++user->pendingInfo;
  return sent;
}

int ignoreUser(ChatContext& chat, std::string_view nick, long long seconds) {
  // The timeout is checked before the lookup, so a bad value refuses the command without touching
  // the roster.
  if (seconds <= 0) {
    printLine("Incorrect timeout value specified");
    return 0;
  }
  User* user = findRecipient(chat.registry, nick);
  if (!user) return 0;
  // Refused after the lookup, since only the roster knows whether the nick is the local one.
  if (chat.registry.isLocal(*user)) {
    printLine("It is impossible to block yourself");
    return 0;
  }
  return sendFlood(chat, *user, seconds);
}

int sendPingPong(ChatContext& chat, User& user, bool reply) {
  const User& local = chat.registry.localUser();
  auto fields = makeFields(kPingPongFields, {reply ? kAnswerParameter : kRequestParameter, user.nick, local.nick,
                                             currentTimeText(true)});
  // Key fields in the order takePingPongKey reads them: an empty first field, an empty text, the
  // key's length as 32 bits, then the key bytes.
  appendFields(fields, kPingPongKeyFields,
               {{}, "", static_cast<std::uint32_t>(local.publicKey.blob().size()), local.publicKey.blob()});
  const int sent = chat.outbox.sendToUser(user, chat.outbox.build(MessageType::PingPong, fields));
  // Only requests await an answer, so replies never raise pendingPings.
  if (sent == 0 && !reply) ++user.pendingPings;
  return sent;
}

int sendFlood(ChatContext& chat, User& user, long long seconds) {
  // The same digits go into the datagram and the printed line, so both show for example "30" for
  // 30 seconds.
  const std::string digits = std::to_string(seconds);
  auto fields = makeFields(kFloodFields, {user.nick, chat.registry.localUser().nick, digits});
  const int sent = chat.outbox.sendToUser(user, chat.outbox.build(MessageType::Flood, fields));
  // A failed send leaves ignoreSeconds untouched and prints nothing.
  if (sent != 0) return sent;
  user.ignoreSeconds = static_cast<double>(seconds);
  printColoredLine(userColor(user), false, kIgnoringLine, currentTimeText(false), user.nick, digits);
  return 0;
}

int sendBeepConfirm(ChatContext& chat, const User& user) {
  const User& local = chat.registry.localUser();
  auto fields = makeFields(kBeepFields, {kAnswerParameter, user.nick, local.nick});
  // The confirmation carries the local gender after the beep fields; handleBeep reads only the
  // beep fields and so ignores it.
  appendFields(fields, kBeepConfirmFields, {local.gender});
  return chat.outbox.sendToUser(user, chat.outbox.build(MessageType::Beep, fields));
}

int sendReplyInfo(ChatContext& chat, const User& user) {
  const User& local = chat.registry.localUser();
  const PersonalInfo none;
  // Without personal information, a default PersonalInfo supplies every field, so the reply still
  // has all its fields.
  const PersonalInfo& info = local.personalInfo ? *local.personalInfo : none;
  const std::string channels = chat.registry.joinedChannelList();
  auto fields = makeFields(kReplyInfoFields,
                           {user.nick, local.nick, info.computerName, info.userName, "", channels, "",
                            info.domainName, info.osName, info.chatSoftware, info.fullName, info.job,
                            info.department, info.workPhone, info.mobilePhone, info.webAddress, info.email,
                            info.postAddress});
  return chat.outbox.sendToUser(user, chat.outbox.build(MessageType::ReplyInfo, fields));
}

void blockFloodingSource(ChatContext& chat, const MessageOrigin& origin, long long seconds) {
  Registry& roster = chat.registry;
  for (User* user : usersAtSource(roster, origin)) {
    // Skipping users already ignored (ignoreSeconds at least 1) keeps a continuing flood from
    // sending a new Flood for each dropped datagram.
    if (roster.isLocal(*user) || user->ignoreSeconds >= 1) continue;
    // The period counts from lastHeard. A flooder need not send anything that
    // refreshes it, and a stale lastHeard would end the block at once: the
    // flood is heard from the user now.
    roster.lookupUser(user->nick);
    // sendFlood sets ignoreSeconds only if its send returned 0, so a user whose send failed is
    // tried again on the next flood from the source.
    sendFlood(chat, *user, seconds);
  }
}

void installUserRequestHandlers(Dispatcher& dispatcher) {
  // One handler per message type; each returns false only when not a single field of its table
  // could be read.
  dispatcher.setHandler(MessageType::Beep, handleBeep);
  dispatcher.setHandler(MessageType::PingPong, handlePingPong);
  dispatcher.setHandler(MessageType::Info, handleInfo);
  dispatcher.setHandler(MessageType::ReplyInfo, handleReplyInfo);
  dispatcher.setHandler(MessageType::Flood, handleFlood);
}

}  // namespace corvatel
