// The datagram frame and the field codec of the chat protocol.
//
// Every message is one UDP datagram: "X", nine decimal digits of the sender's
// DatagramId, the type byte (and for 'Q' the sub-type byte), then the fields of
// the message in the order of its layout, with no separators, length or
// trailer. A layout is an ordered list of FieldSpec descriptors of the eight
// FieldKinds; the same kinds describe what a handler expects when it reads.
//
// Building a ChannelMsg:
//   FieldSpec fields[] = {textField(channel), textField(nick), textField(text), signatureField()};
//   std::vector<std::uint8_t> datagram = buildDatagram(MessageType::ChannelMsg, fields, counter, &crypto);
//
// Reading one (the bytes after the type byte):
//   FieldSpec fields[] = {expectField(FieldKind::Text), expectField(FieldKind::Text),
//                         expectField(FieldKind::Text), expectField(FieldKind::Signature)};
//   if (readFields(body, fields) == 0) return false;
//   if (!fields[3].present) return true;  // a field is missing
//
// The messages of this program take these lists from the field table of their
// type (protocol/field_table.h) rather than writing them out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/message_type.h"

namespace corvatel {

class CryptoContext;

inline constexpr std::uint8_t kFrameLetter = 'X';
inline constexpr std::size_t kDatagramIdDigits = 9;
inline constexpr std::size_t kFrameHeaderSize = 11;  // "X", the id digits, the type byte
inline constexpr std::size_t kTypeByteOffset = 10;
// The shortest datagram taken for this protocol: the header and two more bytes.
inline constexpr std::size_t kSmallestFrame = 13;

// The nine id characters of a datagram. Receivers use them as text only
// (duplicate detection, delivery confirmations), never as a number.
struct DatagramId {
  std::array<char, kDatagramIdDigits> characters{};

  std::string_view text() const { return {characters.data(), characters.size()}; }
  bool operator==(const DatagramId&) const = default;
};

// The source of the ids of the datagrams this program sends. Every datagram
// first advances the counter, then carries the new value; after 999999999 it
// wraps to 1, so 000000000 is never produced after a wrap. Safe to use from
// any thread: two datagrams never carry the same id.
class DatagramCounter {
 public:
  static constexpr std::uint32_t kLargestValue = 999'999'999;

  // Starts at the first value (0 to 32767) of a generator seeded with the time.
  DatagramCounter();
  explicit DatagramCounter(std::uint32_t start) : value_(start) {}

  DatagramId next();

 private:
  std::mutex mutex_;
  std::uint32_t value_;
};

enum class FieldKind : int {
  Bytes = 1,            // `length` raw bytes
  Char = 2,             // one byte
  Integer = 3,          // `length` bytes, little-endian (2 or 4 in every layout)
  Text = 4,             // UTF-8 and one zero byte
  TextLength = 5,       // `length` bytes, little-endian: the byte count of the Text right after it
  Signature = 6,        // 128 bytes over the type byte and every field before it
  FieldsSignature = 7,  // 128 bytes over the fields from offset 11, a SignatureLength right before it excluded
  SignatureLength = 8,  // `length` bytes, little-endian: 128
};

inline constexpr std::uint32_t kSignatureLengthValue = 128;

// One field of a layout, for building or for reading.
//
// length: building - the width of Bytes, Integer, TextLength and
//   SignatureLength; written back as the number of bytes written for every
//   kind (Text: its zero byte included; signatures: 128).
//   reading - set by the caller: for Text a maximum number of bytes or 0 for
//   none; the exact width of Bytes, Integer, TextLength and SignatureLength;
//   for Signature the exact width or 0 for all remaining bytes. Written back
//   as the number of bytes taken from the data.
// text: the value of a Text, UTF-8 without the zero byte. Read text is always
//   valid UTF-8 (invalid sequences become U+FFFD).
// bytes: the value of every other kind, as on the wire (Char: its one byte).
// present: set by the reader when the field was read in full.
struct FieldSpec {
  FieldKind kind = FieldKind::Bytes;
  std::size_t length = 0;
  std::string text;
  std::vector<std::uint8_t> bytes;
  bool present = false;

  // The little-endian number of `bytes` (Integer, TextLength, SignatureLength);
  // 0 when absent. Bytes beyond the fourth are ignored.
  std::uint32_t integer() const;
  // The byte of a Char; 0 when absent.
  std::uint8_t character() const { return bytes.empty() ? 0 : bytes.front(); }
};

// Fields to build.
FieldSpec textField(std::string_view text);
FieldSpec charField(std::uint8_t value);
FieldSpec bytesField(std::span<const std::uint8_t> value);
FieldSpec zeroField(std::size_t width);
FieldSpec integerField(std::uint32_t value, std::size_t width);
FieldSpec textLengthField(std::size_t width = 2);
FieldSpec signatureField();
FieldSpec fieldsSignatureField();
FieldSpec signatureLengthField(std::size_t width = 2);

// A field to read: its kind and the `length` described at FieldSpec.
FieldSpec expectField(FieldKind kind, std::size_t length = 0);

// The complete datagram of a message: the header with the next id of
// `counter`, the type byte (and the sub-type byte of a 'Q' type), then the
// fields in order. A Text is written up to its first zero character. A TextLength
// right before a Text receives that Text's byte count, zero byte included. A
// SignatureLength holds 128. A Signature covers the type byte through the end of
// the field before it; a FieldsSignature covers the bytes from offset 11 (the
// sub-type byte of a 'Q' message) through the end of the last field before it,
// not counting a SignatureLength right before it. Signatures are made with
// `signer`; a slot whose signing failed (or with no signer) stays 128 zero
// bytes and the datagram is still built. Writes each field's length back.
std::vector<std::uint8_t> buildDatagram(MessageType type, std::span<FieldSpec> fields, DatagramCounter& counter,
                                        const CryptoContext* signer);

// Offset in the built datagram of fields[index], from the lengths the builder
// wrote back: for post-processing such as encrypting a text in place.
std::size_t fieldOffset(MessageType type, std::span<const FieldSpec> fields, std::size_t index);

// Reads the fields described by `fields` from `data` (the bytes after the type
// byte, after the sub-type byte for 'Q'), in order, while data remains:
// - Char takes one byte.
// - Text takes the bytes up to and including the first zero byte, scanning at
//   most the remaining bytes or its maximum; without a zero byte it takes them
//   all and the next field starts right after them.
// - Signature with length 0 takes every remaining byte.
// - FieldsSignature takes nothing.
// - A field of fixed width that would run past the end of the data is absent,
//   and so is every field after it.
// Never reads a byte outside `data`. Returns the number of bytes consumed
// (0 for empty data or no fields); fields not reached stay absent.
std::size_t readFields(std::span<const std::uint8_t> data, std::span<FieldSpec> fields);

// A datagram taken for this protocol.
struct Frame {
  DatagramId id;
  std::span<const std::uint8_t> message;  // from the type byte to the end of the datagram
};

// Takes a received datagram for this protocol only when it is at least 13
// bytes long, begins with "X" and its first 11 bytes are ASCII letters or
// digits. Nothing is copied but the id; `message` points into `datagram`.
std::optional<Frame> acceptFrame(std::span<const std::uint8_t> datagram);

// A message that ends in a signature followed by its 2-byte length L: the
// signature is the L bytes before the last two, the covered bytes are all
// before the signature.
struct TrailingSignature {
  std::span<const std::uint8_t> covered;
  std::span<const std::uint8_t> signature;
};

// Splits `bytes` as above; nothing when fewer than 2 bytes are given or L is
// larger than the bytes before the length.
std::optional<TrailingSignature> splitTrailingSignature(std::span<const std::uint8_t> bytes);

}  // namespace corvatel
