// What the handlers of received messages share beyond dispatch: diagnostics
// printed only with message diagnostics on, the check that a message comes
// from a known user and concerns the local user, and the signature check.
//
// Every handler reads its fields by its message's field table, prints their
// diagnostics by the same table, checks in a fixed order (dropping the
// datagram at the first failure, silently unless diagnostics are on), verifies
// the signature where there is one, then acts.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/text_format.h"
#include "base/verbose.h"
#include "console/output.h"
#include "protocol/datagram.h"
#include "protocol/field_table.h"

namespace corvatel {

struct User;
struct Channel;
class Registry;
class CryptoContext;
class PublicKey;

// A line of a handler's diagnostics: printed only with message diagnostics on.
template <typename... Args>
void printDiagnostic(std::string_view format, const Args&... args) {
  if (verbose().messages) printLine(format, args...);
}

// A Char field for a "%c" of a diagnostics line: its character, or nothing
// when the field is absent.
FormatArg charDiagnostic(const FieldSpec& field);
// A 16-byte UUID field in its text form; empty when absent.
std::string uuidDiagnostic(const FieldSpec& field);

// With message diagnostics on, the line of every labelled field of `table`
// (`fields` read by it), in table order or in the order of `order` (indexes
// into the table), each value shown as its row says.
void printFieldDiagnostics(std::span<const FieldDescriptor> table, std::span<const FieldSpec> fields);
void printFieldDiagnostics(std::span<const FieldDescriptor> table, std::span<const FieldSpec> fields,
                           std::span<const std::size_t> order);

struct CheckedSender {
  bool passed = false;
  User* sender = nullptr;      // the sender found (when a sender was given)
  Channel* channel = nullptr;  // the joined channel found (when a channel was given)
};

// The common check of a received message, items not given skipped, in this
// order: the sender must be a usable user of the registry ("Sender is NOT in
// the list of users"); the recipient must be the local user, ignoring case
// ("You are NOT a recipient of the message"); the channel must be joined
// ("You are NOT joined to channel") and have the sender among its members
// ("Sender is NOT joined to channel"). The first failure ends the check and
// prints its message with diagnostics on. The caller holds the registry's lock.
CheckedSender checkSenderAndChannel(Registry& registry, std::optional<std::string_view> recipient,
                                    std::optional<std::string_view> sender,
                                    std::optional<std::string_view> channel);

// Verifies a peer's signature over `covered` with the peer's public key;
// prints "Digital signature is valid" or "Digital signature is NOT valid" with
// diagnostics on. A key that is not usable, a missing or a zero-filled
// signature is not valid.
bool checkSignature(const CryptoContext& crypto, std::span<const std::uint8_t> covered, std::span<const std::uint8_t> signature,
                    const PublicKey& publicKey);
// The same line for a signature that could not even be located.
void reportSignatureMissing();

}  // namespace corvatel
