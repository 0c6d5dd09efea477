// A UUID as the program keeps it: 16 bytes in the standard (big-endian) order,
// with the lower-case 36-character text form users see and the layout peers
// put on the wire, where the first three groups are little-endian.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvatel {

class Uuid {
 public:
  static constexpr std::size_t kSize = 16;
  static constexpr std::size_t kTextLength = 36;
  using Bytes = std::array<std::uint8_t, kSize>;

  // The nil UUID (all zero).
  Uuid() = default;
  explicit Uuid(const Bytes& bytes) : bytes_(bytes) {}

  // A new random UUID.
  static Uuid generate();
  // The 36-character form "00112233-4455-6677-8899-aabbccddeeff", hex digits in
  // either case; nothing for any other text.
  static std::optional<Uuid> parse(std::string_view text);
  // From the 16 bytes of the wire layout (first three groups little-endian).
  static Uuid fromWire(std::span<const std::uint8_t, kSize> wire);

  bool isNil() const;
  // Lower-case 36-character form.
  std::string text() const;
  // The 16 bytes of the wire layout.
  Bytes toWire() const;
  const Bytes& bytes() const { return bytes_; }

  friend bool operator==(const Uuid&, const Uuid&) = default;

 private:
  Bytes bytes_{};
};

}  // namespace corvatel
