// The field reader alone: the frame check, the message type, the trailing
// signature split, and readFields over every layout the program reads plus a
// layout the input describes itself.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/utf8.h"
#include "protocol/channel_fields.h"
#include "protocol/datagram.h"
#include "protocol/field_table.h"
#include "protocol/mass_fields.h"
#include "protocol/message_type.h"
#include "protocol/presence_fields.h"
#include "protocol/request_fields.h"

namespace {

using namespace corvatel;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

// What readFields promises whatever the data: nothing read past it, fixed
// widths kept, texts valid UTF-8.
void readAndCheck(std::span<const std::uint8_t> data, std::span<FieldSpec> fields) {
  std::vector<std::size_t> widths;
  for (const FieldSpec& field : fields) widths.push_back(field.length);
  const std::size_t consumed = readFields(data, fields);
  check(consumed <= data.size());
  std::size_t taken = 0;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const FieldSpec& field = fields[i];
    if (!field.present) continue;
    taken += field.length;
    if (field.kind == FieldKind::Text) check(validUtf8(field.text) == field.text);
    const bool fixed = field.kind == FieldKind::Char || field.kind == FieldKind::Integer ||
                       field.kind == FieldKind::TextLength || field.kind == FieldKind::SignatureLength ||
                       (field.kind == FieldKind::Bytes && widths[i] != 0);
    if (fixed) check(field.bytes.size() == field.length);
  }
  check(taken <= data.size());
}

template <std::size_t N>
void readTable(std::span<const std::uint8_t> data, const std::array<FieldDescriptor, N>& table) {
  auto fields = expectFields(table);
  readAndCheck(data, fields);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  if (const auto frame = acceptFrame(input)) {
    check(frame->message.size() + kTypeByteOffset == size);
    if (const auto type = messageTypeOf(frame->message)) check(messageHeaderSize(*type) >= kFrameHeaderSize);
  }
  if (const auto split = splitTrailingSignature(input)) {
    check(split->covered.size() + split->signature.size() + 2 == size);
  }

  readTable(input, kChannelMsgFields);
  readTable(input, kNewTopicFields);
  readTable(input, kTopicFields);
  readTable(input, kMassTextMsgFields);
  readTable(input, kMassTextMsgConfirmFields);
  readTable(input, kListFields);
  readTable(input, kReplyListFields);
  readTable(input, kJoinFields);
  readTable(input, kJoinIdentityFields);
  readTable(input, kIdentityTailFields);
  readTable(input, kLeaveFields);
  readTable(input, kHereFields);
  readTable(input, kReplyHereFields);
  readTable(input, kBeepFields);
  readTable(input, kBeepConfirmFields);
  readTable(input, kPingPongFields);
  readTable(input, kPingPongKeyFields);
  readTable(input, kInfoFields);
  readTable(input, kReplyInfoFields);
  readTable(input, kFloodFields);

  // A layout of its own: the first byte counts fields (up to 8), two bytes
  // each give a kind and a width; the rest is the data.
  if (size == 0) return 0;
  const std::size_t count = data[0] % 9;
  if (size < 1 + 2 * count) return 0;
  std::vector<FieldSpec> layout;
  for (std::size_t i = 0; i < count; ++i) {
    const auto kind = static_cast<FieldKind>(data[1 + 2 * i] % 8 + 1);
    layout.push_back(expectField(kind, data[2 + 2 * i] % 200));
  }
  readAndCheck(input.subspan(1 + 2 * count), layout);
  return 0;
}
