/*
 * Checks and diagnostics shared by the message handlers. Field diagnostics print each field by its
 * descriptor row, either in table order or in a given order, and only when message diagnostics are
 * on. checkSenderAndChannel checks the sender, then the recipient, then the channel and
 * membership. It stops at the first failure with a diagnostic and fills in the sender and channel
 * it found. checkSignature verifies the covered bytes against a user's public key and always
 * reports the outcome.
 */
#include "messaging/handler_checks.h"

#include "base/utf8.h"
#include "base/uuid.h"
#include "roster/registry.h"
#include "secure/crypto.h"

namespace corvatel {

FormatArg charDiagnostic(const FieldSpec& field) {
  // A text where a character is expected prints nothing: the absent value.
  if (!field.present) return FormatArg(std::string_view());
  // A present field prints as the single character its value gives.
  return FormatArg(static_cast<char>(field.character()));
}

std::string uuidDiagnostic(const FieldSpec& field) {
  // A UUID field of any size but Uuid::kSize prints as empty text.
  if (!field.present || field.bytes.size() != Uuid::kSize) return {};
  return Uuid::fromWire(std::span<const std::uint8_t, Uuid::kSize>(field.bytes.data(), Uuid::kSize)).text();
}

namespace {

void printFieldDiagnostic(const FieldDescriptor& row, const FieldSpec& field) {
  switch (row.shown) {
    case Shown::None:
      return;
    case Shown::Text:
      printLine(row.label, field.text);
      return;
    case Shown::Character:
      printLine(row.label, charDiagnostic(field));
      return;
    case Shown::Number:
      printLine(row.label, field.integer());
      return;
    case Shown::Uuid:
      printLine(row.label, uuidDiagnostic(field));
      return;
  }
}

}  // namespace

void printFieldDiagnostics(std::span<const FieldDescriptor> table, std::span<const FieldSpec> fields) {
  if (!verbose().messages) return;
  // Stops at the end of the shorter span, so extra rows or fields are ignored.
  for (std::size_t i = 0; i < table.size() && i < fields.size(); ++i) printFieldDiagnostic(table[i], fields[i]);
}

void printFieldDiagnostics(std::span<const FieldDescriptor> table, std::span<const FieldSpec> fields,
                           std::span<const std::size_t> order) {
  if (!verbose().messages) return;
  // Order lists indices into both spans. An index beyond either span is skipped.
  for (const std::size_t i : order) {
    if (i < table.size() && i < fields.size()) printFieldDiagnostic(table[i], fields[i]);
  }
}

CheckedSender checkSenderAndChannel(Registry& roster, std::optional<std::string_view> recipient,
                                    std::optional<std::string_view> sender,
                                    std::optional<std::string_view> channel) {
  CheckedSender result;
  if (sender) {
    const UserLookup found = roster.lookupUser(*sender);
    // A nick that is found but not usable fails just like an unknown one.
    if (!found.usable) {
      printDiagnostic("Sender is NOT in the list of users");
      return result;
    }
    result.sender = found.user;
  }
  // The recipient is compared with the local nick without regard to case.
  if (recipient && !equalNoCase(*recipient, roster.localUser().nick)) {
    printDiagnostic("You are NOT a recipient of the message");
    return result;
  }
  // With no channel to check, passing needs only the sender and recipient checks.
  if (!channel) {
    result.passed = true;
    return result;
  }
  result.channel = roster.findJoinedChannel(*channel);
  if (!result.channel) {
    printDiagnostic("You are NOT joined to channel");
    return result;
  }
  // Membership is checked only when a sender was given, so handleTopic's check needs only a joined
  // channel.
  if (result.sender && !roster.isMember(*result.channel, *result.sender)) {
    printDiagnostic("Sender is NOT joined to channel");
    return result;
  }
  result.passed = true;
  return result;
}

bool checkSignature(const CryptoContext& crypto, std::span<const std::uint8_t> covered, std::span<const std::uint8_t> signature,
                    const PublicKey& publicKey) {
  // An empty signature or an unusable key is invalid without calling the crypto service.
  const bool valid = !signature.empty() && publicKey.usable() &&
                     crypto.verifySignature(covered, signature, publicKey);
  printDiagnostic(valid ? "Digital signature is valid" : "Digital signature is NOT valid");
  return valid;
}

void reportSignatureMissing() { printDiagnostic("Digital signature is NOT valid"); }

}  // namespace corvatel
