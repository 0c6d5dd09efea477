// Field tables: the layout of a message type as data. A table lists the
// fields in wire order, each with its kind, its width and the diagnostics line
// printed for it, and everything that deals with the message takes its
// layout from there: the sender builds by it, the handler reads by it and
// prints its diagnostics by it.
//
//   inline constexpr std::array kListFields{
//       field::text("From: %ls"), field::character("Codepage: %c"), field::zeros(1)};
//
//   auto fields = makeFields(kListFields, {nick, codepage, {}});   // to build
//   auto fields = expectFields(kListFields);                       // to read
//   readFields(message.fields(), fields);
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/uuid.h"
#include "protocol/datagram.h"

namespace corvatel {

// How a field's diagnostics line shows its value.
enum class Shown : std::uint8_t {
  None,       // the field has no diagnostics line
  Text,       // the text ("%ls")
  Character,  // the byte as a character ("%c"); nothing when absent
  Number,     // the little-endian number ("%08X", "%d"); 0 when absent
  Uuid,       // 16 bytes as UUID text ("%ls"); empty when absent
};

struct FieldDescriptor {
  FieldKind kind;
  // As FieldSpec's length for reading: the exact width of Char (1), Bytes,
  // Integer, TextLength and SignatureLength; 0 for a Text without a maximum,
  // for a Signature that takes the rest of the message and for Bytes as long
  // as a field before them says.
  std::size_t width;
  std::string_view label = {};  // the diagnostics line's template; empty with Shown::None
  Shown shown = Shown::None;
};

// Rows of a table.
namespace field {
constexpr FieldDescriptor text(std::string_view label = {}) {
  return {FieldKind::Text, 0, label, label.empty() ? Shown::None : Shown::Text};
}
constexpr FieldDescriptor character(std::string_view label = {}) {
  return {FieldKind::Char, 1, label, label.empty() ? Shown::None : Shown::Character};
}
constexpr FieldDescriptor number(std::size_t width, std::string_view label = {}) {
  return {FieldKind::Integer, width, label, label.empty() ? Shown::None : Shown::Number};
}
// Bytes this program always sends as zeros; what a peer sends there is not used.
constexpr FieldDescriptor zeros(std::size_t width) { return {FieldKind::Bytes, width}; }
// Bytes of `width`, or with 0 as many as a field before them says.
constexpr FieldDescriptor bytes(std::size_t width) { return {FieldKind::Bytes, width}; }
constexpr FieldDescriptor uuid(std::string_view label) { return {FieldKind::Bytes, Uuid::kSize, label, Shown::Uuid}; }
constexpr FieldDescriptor signature() { return {FieldKind::Signature, 0}; }
constexpr FieldDescriptor signatureLength() { return {FieldKind::SignatureLength, 2}; }
// The 128 bytes signed over the fields from the sub-type byte on; reading takes nothing.
constexpr FieldDescriptor fieldsSignature() { return {FieldKind::FieldsSignature, 0}; }
// The 2-byte byte count of the Text right after it, written by the builder.
constexpr FieldDescriptor textLength(std::string_view label = {}) {
  return {FieldKind::TextLength, 2, label, label.empty() ? Shown::None : Shown::Number};
}
}  // namespace field

// The value of one field to build. It only looks at what it is given: build
// within the expression that makes the values.
// - none ({}): what the builder makes itself (zeros of a Bytes field's width,
//   a length, a signature slot);
// - a text for a Text; a character or byte for a Char; a number for an
//   Integer (little-endian, the table's width);
// - bytes for Bytes: of the table's width (padded with zeros or cut), or all
//   of them where the width is 0.
// A value of another sort than its field counts as none.
class FieldValue {
 public:
  FieldValue() = default;
  FieldValue(std::string_view text) : value_(text) {}
  FieldValue(const char* text) : value_(std::string_view(text)) {}
  FieldValue(const std::string& text) : value_(std::string_view(text)) {}
  FieldValue(char c) : value_(std::uint32_t{static_cast<std::uint8_t>(c)}) {}
  FieldValue(std::uint8_t byte) : value_(std::uint32_t{byte}) {}
  FieldValue(std::uint32_t number) : value_(number) {}
  template <std::ranges::contiguous_range Range>
    requires std::ranges::sized_range<Range> && std::same_as<std::ranges::range_value_t<Range>, std::uint8_t>
  FieldValue(const Range& bytes) : value_(std::span<const std::uint8_t>(std::ranges::data(bytes), std::ranges::size(bytes))) {}

  // The field of `descriptor` holding this value.
  FieldSpec fieldFor(const FieldDescriptor& descriptor) const;

 private:
  std::variant<std::monostate, std::string_view, std::uint32_t, std::span<const std::uint8_t>> value_;
};

// The fields to build a message of `table` from, one value per field in table
// order (a count that differs from the table's does not compile).
template <std::size_t N>
std::vector<FieldSpec> makeFields(const std::array<FieldDescriptor, N>& table, const FieldValue (&values)[N]) {
  std::vector<FieldSpec> fields;
  fields.reserve(N);
  for (std::size_t i = 0; i < N; ++i) fields.push_back(values[i].fieldFor(table[i]));
  return fields;
}

// The same for a table that continues a layout: appended to `fields`.
template <std::size_t N>
void appendFields(std::vector<FieldSpec>& fields, const std::array<FieldDescriptor, N>& table,
                  const FieldValue (&values)[N]) {
  for (std::size_t i = 0; i < N; ++i) fields.push_back(values[i].fieldFor(table[i]));
}

// The fields to read a message of `table` with (see readFields).
template <std::size_t N>
std::array<FieldSpec, N> expectFields(const std::array<FieldDescriptor, N>& table) {
  std::array<FieldSpec, N> fields;
  for (std::size_t i = 0; i < N; ++i) fields[i] = expectField(table[i].kind, table[i].width);
  return fields;
}

}  // namespace corvatel
