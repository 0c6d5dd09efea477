// Datagrams written byte by byte in tests, from the layouts rather than with
// the program's own builder.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace corvatel::testing {

// A message from its type byte on: Wire('2').text("#Main").text("ann").text("hi").
class Wire {
 public:
  explicit Wire(char type) { bytes_.push_back(static_cast<std::uint8_t>(type)); }

  Wire& text(std::string_view text) {  // UTF-8 and its zero byte
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    bytes_.push_back(0);
    return *this;
  }
  Wire& byte(std::uint8_t value) {
    bytes_.push_back(value);
    return *this;
  }
  Wire& zeros(std::size_t count) {
    bytes_.insert(bytes_.end(), count, 0);
    return *this;
  }
  Wire& number(std::uint32_t value, std::size_t width) {  // little-endian
    for (std::size_t i = 0; i < width; ++i) bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return *this;
  }
  Wire& raw(std::span<const std::uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  Wire& raw(std::string_view bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
  }

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  operator const std::vector<std::uint8_t>&() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace corvatel::testing
