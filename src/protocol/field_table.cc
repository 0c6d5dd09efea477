/*
 * Turns one FieldValue into the FieldSpec that its descriptor's kind calls for. The held
 * alternative is used only when it suits that kind; otherwise the field gets an empty or zero
 * value.
 */
#include "protocol/field_table.h"

#include <algorithm>

namespace corvatel {

FieldSpec FieldValue::fieldFor(const FieldDescriptor& descriptor) const {
  const auto* text = std::get_if<std::string_view>(&value_);
  const auto* number = std::get_if<std::uint32_t>(&value_);
  const auto* bytes = std::get_if<std::span<const std::uint8_t>>(&value_);
  switch (descriptor.kind) {
    case FieldKind::Text:
      return textField(text ? *text : std::string_view());
    case FieldKind::Char:
      return charField(number ? static_cast<std::uint8_t>(*number) : 0);
    case FieldKind::Integer:
      return integerField(number ? *number : 0, descriptor.width);
    case FieldKind::Bytes: {
      if (descriptor.width == 0) return bytesField(bytes ? *bytes : std::span<const std::uint8_t>());
      FieldSpec field = zeroField(descriptor.width);
      // A fixed width pads or cuts: 3 bytes into a width of 4 give those bytes and one zero, and
      // 20 bytes into a UUID's 16 keep the first 16.
      if (bytes) std::copy_n(bytes->begin(), std::min(bytes->size(), descriptor.width), field.bytes.begin());
      return field;
    }
    // These kinds ignore the value, because the builder fills the lengths and signatures itself.
    case FieldKind::TextLength:
      return textLengthField(descriptor.width);
    case FieldKind::Signature:
      return signatureField();
    case FieldKind::FieldsSignature:
      return fieldsSignatureField();
    case FieldKind::SignatureLength:
      return signatureLengthField(descriptor.width);
  }
  return expectField(descriptor.kind);  // not a field kind: the builder skips it
}

}  // namespace corvatel
