/*
 * Encodes and decodes the chat protocol's datagrams. buildDatagram writes the frame header with
 * the next id of a shared DatagramCounter, then each FieldSpec in order. While it does so it
 * back-patches a TextLength from the Text after it and signs byte ranges in place; each field's
 * written length is stored back for fieldOffset to sum. readFields walks the same kinds over
 * received bytes. acceptFrame filters incoming datagrams before any of that, and
 * splitTrailingSignature separates a length-suffixed signature from the bytes it covers.
 */
#include "protocol/datagram.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>

#include "base/utf8.h"
#include "secure/crypto.h"

namespace corvatel {
namespace {

// The counter starts at the first draw of a generator seeded with the time,
// 0 to 32767 as on the peers, so ids of two runs seldom meet.
constexpr std::uint32_t kLargestStartValue = 32767;

// Width positions past the fourth byte get zeros, so 0x0102 at width 2 gives 02 01, and 1 at width
// 5 gives 01 00 00 00 00.
void appendLittleEndian(std::vector<std::uint8_t>& out, std::uint32_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) out.push_back(i < 4 ? static_cast<std::uint8_t>(value >> (8 * i)) : 0);
}

// Overwrites bytes already in place, with the span's size as the width; a short span keeps only
// the low bytes, so 300 (0x12C) in one byte becomes 0x2C.
void writeLittleEndian(std::span<std::uint8_t> out, std::uint32_t value) {
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = i < 4 ? static_cast<std::uint8_t>(value >> (8 * i)) : 0;
}

// A Text travels up to its first zero character: what a peer would read.
std::string_view wireText(std::string_view text) { return text.substr(0, text.find('\0')); }

// Compares byte ranges directly, so bytes of 128 and above and the current locale never count as
// letters.
bool isAsciiLetterOrDigit(std::uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Predicts the built size for reserve(), using the same rules as buildDatagram: declared widths,
// Text up to its first zero plus one terminator, 128 per signature.
std::size_t datagramSize(MessageType type, std::span<const FieldSpec> fields) {
  std::size_t size = messageHeaderSize(type);
  for (const FieldSpec& field : fields) {
    switch (field.kind) {
      case FieldKind::Bytes:
      case FieldKind::Integer:
      case FieldKind::TextLength:
      case FieldKind::SignatureLength:
        size += field.length;
        break;
      case FieldKind::Char:
        size += 1;
        break;
      case FieldKind::Text:
        size += wireText(field.text).size() + 1;
        break;
      case FieldKind::Signature:
      case FieldKind::FieldsSignature:
        size += kSignatureSize;
        break;
    }
  }
  return size;
}

// Appends a 128-byte slot and signs `covered` (offsets into `out`) into it; a
// failed signature leaves the slot zero, which receivers find not valid.
void appendSignature(std::vector<std::uint8_t>& out, std::size_t coveredBegin, std::size_t coveredEnd,
                     const CryptoContext* signer) {
  // The slot's offset is taken before the resize, and the covered span is formed afterwards from
  // offsets, so neither points into a buffer the resize may have moved.
  const std::size_t slot = out.size();
  out.resize(slot + kSignatureSize, 0);
  if (!signer) return;
  const std::span<const std::uint8_t> covered(out.data() + coveredBegin, coveredEnd - coveredBegin);
  (void)signer->signData(covered, std::span<std::uint8_t, kSignatureSize>(out.data() + slot, kSignatureSize));
}

}  // namespace

// Seeds with the clock's tick count and keeps only the first draw, in 0 to 32767.
DatagramCounter::DatagramCounter() {
  std::minstd_rand generator(static_cast<std::minstd_rand::result_type>(
      std::chrono::system_clock::now().time_since_epoch().count()));
  value_ = std::uniform_int_distribution<std::uint32_t>(0, kLargestStartValue)(generator);
}

DatagramId DatagramCounter::next() {
  std::lock_guard guard(mutex_);
  // A start value above kLargestValue also wraps to 1 here.
  value_ = value_ >= kLargestValue ? 1 : value_ + 1;
  DatagramId id;
  std::uint32_t rest = value_;
  // Fills the digits from the right with leading zeros: 42 becomes "000000042".
  for (std::size_t i = kDatagramIdDigits; i-- > 0;) {
    id.characters[i] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  }
  return id;
}

// Reads at most four bytes, least significant first: {0x80, 0x00} gives 128, and empty bytes give
// 0.
std::uint32_t FieldSpec::integer() const {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < std::min<std::size_t>(bytes.size(), 4); ++i) {
    value |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
  }
  return value;
}

FieldSpec textField(std::string_view text) { return {.kind = FieldKind::Text, .text = std::string(text)}; }

FieldSpec charField(std::uint8_t value) { return {.kind = FieldKind::Char, .length = 1, .bytes = {value}}; }

FieldSpec bytesField(std::span<const std::uint8_t> value) {
  return {.kind = FieldKind::Bytes, .length = value.size(), .bytes = {value.begin(), value.end()}};
}

FieldSpec zeroField(std::size_t width) {
  return {.kind = FieldKind::Bytes, .length = width, .bytes = std::vector<std::uint8_t>(width, 0)};
}

FieldSpec integerField(std::uint32_t value, std::size_t width) {
  FieldSpec field{.kind = FieldKind::Integer, .length = width};
  appendLittleEndian(field.bytes, value, width);
  return field;
}

FieldSpec textLengthField(std::size_t width) {
  return {.kind = FieldKind::TextLength, .length = width, .bytes = std::vector<std::uint8_t>(width, 0)};
}

FieldSpec signatureField() { return {.kind = FieldKind::Signature}; }

FieldSpec fieldsSignatureField() { return {.kind = FieldKind::FieldsSignature}; }

FieldSpec signatureLengthField(std::size_t width) { return {.kind = FieldKind::SignatureLength, .length = width}; }

FieldSpec expectField(FieldKind kind, std::size_t length) { return {.kind = kind, .length = length}; }

std::vector<std::uint8_t> buildDatagram(MessageType type, std::span<FieldSpec> fields, DatagramCounter& counter,
                                        const CryptoContext* signer) {
  const MessageTypeInfo& info = messageTypeInfo(type);
  std::vector<std::uint8_t> out;
  out.reserve(datagramSize(type, fields));
  const DatagramId id = counter.next();
  // Header: 'X' at 0, the id digits at 1 to 9, the type code at 10, and for a sub-type its byte at
  // 11.
  out.push_back(kFrameLetter);
  out.insert(out.end(), id.characters.begin(), id.characters.end());
  out.push_back(info.code);
  if (info.subType != 0) out.push_back(info.subType);

  // The field written just before the current one, for TextLength back-patching
  // and for keeping a SignatureLength out of a FieldsSignature's coverage.
  const FieldSpec* previous = nullptr;
  std::size_t previousOffset = 0;
  for (FieldSpec& field : fields) {
    // Where this field begins, needed for signature ranges and kept as previousOffset for the next
    // field.
    const std::size_t offset = out.size();
    switch (field.kind) {
      case FieldKind::Bytes:
      case FieldKind::Integer:
      case FieldKind::TextLength:
        // A value shorter than its width is padded with zeros, a longer one cut.
        for (std::size_t i = 0; i < field.length; ++i) out.push_back(i < field.bytes.size() ? field.bytes[i] : 0);
        break;
      case FieldKind::Char:
        out.push_back(field.character());
        break;
      case FieldKind::Text: {
        const std::string_view text = wireText(field.text);
        out.insert(out.end(), text.begin(), text.end());
        out.push_back(0);
        const std::size_t count = text.size() + 1;
        // Only a TextLength directly before the Text is patched: textLengthField(2) followed by
        // textField("hi") gets 03 00.
        if (previous && previous->kind == FieldKind::TextLength) {
          const auto textLength = std::span(out).subspan(previousOffset, previous->length);
          writeLittleEndian(textLength, static_cast<std::uint32_t>(count));
        }
        break;
      }
      case FieldKind::SignatureLength:
        appendLittleEndian(out, kSignatureLengthValue, field.length);
        break;
      case FieldKind::Signature:
        // Covers from the type byte at offset 10 up to this slot's start, so every earlier field
        // is signed.
        appendSignature(out, kTypeByteOffset, offset, signer);
        break;
      case FieldKind::FieldsSignature: {
        // With a 2-byte SignatureLength before it, those two bytes fall out of the range. Example:
        // a 5-byte Text at 12 to 16, the length at 17 to 18, and this slot at 19 give coverage 11
        // to 16. max keeps the end from falling below the start.
        const std::size_t excluded =
            previous && previous->kind == FieldKind::SignatureLength ? previous->length : 0;
        appendSignature(out, kFrameHeaderSize, std::max(kFrameHeaderSize, offset - excluded), signer);
        break;
      }
      default:
        // Skipping leaves this entry's length alone and does not make it `previous`.
        continue;  // not a field kind: skipped
    }
    // previous points into `fields`, which the loop never resizes, so the pointer stays valid.
    field.length = out.size() - offset;
    previous = &field;
    previousOffset = offset;
  }
  return out;
}

// Meaningful only after buildDatagram wrote the lengths back: index 2 is the header size plus the
// lengths of fields 0 and 1. An index past the end stops at the last field.
std::size_t fieldOffset(MessageType type, std::span<const FieldSpec> fields, std::size_t index) {
  std::size_t offset = messageHeaderSize(type);
  for (std::size_t i = 0; i < index && i < fields.size(); ++i) offset += fields[i].length;
  return offset;
}

std::size_t readFields(std::span<const std::uint8_t> data, std::span<FieldSpec> fields) {
  std::size_t consumed = 0;
  for (FieldSpec& field : fields) {
    // Once the data runs out, the remaining fields are left untouched.
    if (consumed >= data.size()) break;
    const std::span<const std::uint8_t> rest = data.subspan(consumed);
    std::size_t taken = 0;
    switch (field.kind) {
      case FieldKind::Char:
        taken = 1;
        field.bytes.assign(rest.begin(), rest.begin() + 1);
        break;
      case FieldKind::Text: {
        // For "ab\0cd" with length 0 it takes 3 bytes and the text "ab". For "abcd" with length 2
        // it takes "ab", and the next field starts at 'c'.
        const std::size_t limit = field.length != 0 ? std::min(field.length, rest.size()) : rest.size();
        const auto scanned = rest.first(limit);
        const auto zero = std::find(scanned.begin(), scanned.end(), std::uint8_t{0});
        const bool terminated = zero != scanned.end();
        taken = terminated ? static_cast<std::size_t>(zero - scanned.begin()) + 1 : limit;
        const std::size_t textBytes = terminated ? taken - 1 : taken;
        field.text = validUtf8(std::string_view(reinterpret_cast<const char*>(rest.data()), textBytes));
        break;
      }
      case FieldKind::Signature:
      case FieldKind::Bytes:
      case FieldKind::Integer:
      case FieldKind::TextLength:
      case FieldKind::SignatureLength: {
        // Signature with length 0 takes all remaining bytes; every other kind here must fit its
        // exact width.
        const bool allRemaining = field.kind == FieldKind::Signature && field.length == 0;
        taken = allRemaining ? rest.size() : field.length;
        // A fixed width running past the end leaves this field, and with it
        // the rest of the layout, absent: the bytes after it are not where the
        // layout says they are.
        if (taken > rest.size()) return consumed;
        field.bytes.assign(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(taken));
        break;
      }
      case FieldKind::FieldsSignature:
      default:
        // These entries keep their length and stay not present, and the position in the data does
        // not move.
        continue;  // a placeholder (or not a field kind): takes nothing
    }
    field.length = taken;
    field.present = true;
    consumed += taken;
  }
  return consumed;
}

std::optional<Frame> acceptFrame(std::span<const std::uint8_t> datagram) {
  if (datagram.size() < kSmallestFrame || datagram[0] != kFrameLetter) return std::nullopt;
  // The check covers the type byte at offset 10 too, so the type byte must itself be an ASCII
  // letter or digit.
  if (!std::all_of(datagram.begin(), datagram.begin() + kFrameHeaderSize, isAsciiLetterOrDigit)) return std::nullopt;
  Frame frame;
  std::memcpy(frame.id.characters.data(), datagram.data() + 1, kDatagramIdDigits);
  // The span aliases the caller's datagram and is valid only as long as it is.
  frame.message = datagram.subspan(kTypeByteOffset);
  return frame;
}

std::optional<TrailingSignature> splitTrailingSignature(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 2) return std::nullopt;
  // L is little-endian: a 140-byte input ending in 80 00 gives L = 128, covered bytes 0 to 9 and
  // the signature at 10 to 137. L = 0 gives an empty signature.
  const std::size_t length = bytes[bytes.size() - 2] | static_cast<std::size_t>(bytes[bytes.size() - 1]) << 8;
  const std::size_t before = bytes.size() - 2;
  if (length > before) return std::nullopt;
  return TrailingSignature{bytes.first(before - length), bytes.subspan(before - length, length)};
}

}  // namespace corvatel
