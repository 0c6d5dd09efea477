#include "messaging/mass_messages.h"

#include <optional>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "console/notifications.h"
#include "console/output.h"
#include "messaging/channel_messages.h"
#include "messaging/chat_context.h"
#include "messaging/conversation_lines.h"
#include "messaging/dispatch.h"
#include "messaging/handler_checks.h"
#include "messaging/outbox.h"
#include "messaging/reply_scheduler.h"
#include "protocol/mass_fields.h"
#include "roster/registry.h"

namespace corvatel {
namespace {

int userColor(const User& user) { return user.colorIndex & 0x0F; }

// The text of a mass message for `nick`, from the local user.
std::vector<std::uint8_t> buildMassTextMsg(ChatContext& chat, std::string_view nick, std::string_view text) {
  auto fields = makeFields(kMassTextMsgFields, {chat.registry.localUser().nick, nick, text});
  return chat.outbox.build(MessageType::MassTextMsg, fields);
}

// MassTextMsg: the sender's nick, the recipient's nick and the text. Shown only
// to its recipient, who confirms it to the sender after a random delay.
bool handleMassTextMsg(ChatContext& chat, const IncomingMessage& message) {
  auto fields = expectFields(kMassTextMsgFields);
  if (readFields(message.fields(), fields) == 0) return false;
  auto& [from, to, body] = fields;
  if (!body.present) return true;
  // The text is shown, in the diagnostics too, with its line breaks made line feeds.
  body.text = normalizeLineBreaks(body.text);
  traceMessageHeading(message.type);
  printFieldDiagnostics(kMassTextMsgFields, fields);

  const CheckedSender checked = checkSenderAndChannel(chat.registry, to.text, from.text, std::nullopt);
  if (!checked.passed) return true;
  const User& sender = *checked.sender;
  // The bell first: once the line is on the screen, the user has been told.
  if (!chat.registry.isLocal(sender)) notifyUser(shownText("Corvatel: message from %ls", from.text));
  showPrivateLine(sender.nick, userColor(sender),
                  shownText("[%ls] Message from %ls: '%ls'", currentTimeText(false), from.text, body.text));
  chat.replies.schedule(randomReplyDelay(), [&chat, id = std::string(message.id), to = recipientOf(sender)] {
    sendMassTextMsgConfirm(chat, id, to);
  });
  return true;
}

// MassTextMsgConfirm: a user tells in which status it was shown a mass message
// of the local user. Confirmations are printed as they come; the id of the
// confirmed datagram is only shown in the diagnostics.
bool handleMassTextMsgConfirm(ChatContext& chat, const IncomingMessage& message) {
  auto fields = expectFields(kMassTextMsgConfirmFields);
  if (readFields(message.fields(), fields) == 0) return false;
  const auto& [status, to, from, gender, autoAnswer, reserved, datagramId] = fields;
  if (!datagramId.present) return true;
  traceMessageHeading(message.type);
  printFieldDiagnostics(kMassTextMsgConfirmFields, fields);

  const CheckedSender checked = checkSenderAndChannel(chat.registry, to.text, from.text, std::nullopt);
  if (!checked.passed) return true;
  showPrivateLine(checked.sender->nick, userColor(*checked.sender),
                  shownText("%ls received the message in %ls mode", from.text,
                            statusName(static_cast<char>(status.character()))));
  return true;
}

}  // namespace

int sendMassTextMsg(ChatContext& chat, std::string_view nick, std::string_view text) {
  if (text.empty()) {
    printLine("Message text is not specified");
    return 0;
  }
  if (nick.empty()) {
    printLine("Recipient is not specified");
    return 0;
  }
  const UserLookup found = chat.registry.lookupUser(nick);
  if (!found.user) {
    printLine("Recipient is not in the list of users");
    return 0;
  }
  if (!found.usable) {
    printLine("Recipient is temporary blocked");
    return 0;
  }
  if (utf16Length(text) > kMaxMassTextUnits) {
    printLine("Mass message length is limited to %d characters", kMaxMassTextUnits);
    return 0;
  }
  const int sent = chat.outbox.sendToUser(*found.user, buildMassTextMsg(chat, nick, text));
  // The screen shows nothing of it; the conversation's log keeps both sides.
  if (sent == 0) logPrivateLine(found.user->nick, shownText("[%ls] Message to %ls: '%ls'", currentTimeText(false), nick, text));
  return sent;
}

int sendMassTextMsgToAll(ChatContext& chat, std::string_view text) {
  const Registry& roster = chat.registry;
  if (roster.users().empty()) {
    printLine("There are no users in chat");
    return 0;
  }
  if (text.empty()) {
    printLine("Message text is not specified");
    return 0;
  }
  if (utf16Length(text) > kMaxMassTextUnits) {
    printLine("Mass message length is limited to %d characters", kMaxMassTextUnits);
    return 0;
  }
  // Flood-blocked users and the local user get theirs too.
  for (const User* user : roster.users()) {
    if (const int failed = chat.outbox.sendToUser(*user, buildMassTextMsg(chat, user->nick, text))) return failed;
  }
  return 0;
}

int sendMassTextMsgConfirm(ChatContext& chat, std::string_view datagramId, const Recipient& recipient) {
  const User& local = chat.registry.localUser();
  auto fields = makeFields(kMassTextMsgConfirmFields,
                           {local.status, recipient.nick, local.nick, local.gender, "", {}, datagramId});
  return chat.outbox.sendTo(recipient, chat.outbox.build(MessageType::MassTextMsgConfirm, fields));
}

std::string statusName(char status) {
  switch (status) {
    case '0': return "Normal";
    case '1': return "DND";
    case '2': return "Away";
    case '3': return "Offline";
    default: {
      // Any other byte is shown as the one character it stands for.
      std::string name;
      appendUtf8(name, static_cast<char32_t>(static_cast<unsigned char>(status)));
      return name;
    }
  }
}

void installMassMessageHandlers(Dispatcher& dispatcher) {
  dispatcher.setHandler(MessageType::MassTextMsg, handleMassTextMsg);
  dispatcher.setHandler(MessageType::MassTextMsgConfirm, handleMassTextMsgConfirm);
}

}  // namespace corvatel
