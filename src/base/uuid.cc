#include "base/uuid.h"

#include <uuid/uuid.h>

#include <algorithm>

namespace corvatel {
namespace {

// The wire layout swaps the byte order of the first three groups (4, 2 and 2
// bytes); the last eight bytes travel as they are. Applying it twice gives the
// original, so one function serves both directions.
Uuid::Bytes swapLeadingGroups(std::span<const std::uint8_t, Uuid::kSize> in) {
  Uuid::Bytes out;
  std::copy(in.begin(), in.end(), out.begin());
  std::reverse(out.begin(), out.begin() + 4);
  std::reverse(out.begin() + 4, out.begin() + 6);
  std::reverse(out.begin() + 6, out.begin() + 8);
  return out;
}

}  // namespace

Uuid Uuid::generate() {
  Bytes bytes;
  ::uuid_generate(bytes.data());
  return Uuid(bytes);
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
  // libuuid reads a C string: check the length here so that neither a shorter
  // text nor an embedded zero byte can pass.
  if (text.size() != kTextLength || text.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string terminated(text);
  Bytes bytes;
  if (::uuid_parse(terminated.c_str(), bytes.data()) != 0) return std::nullopt;
  return Uuid(bytes);
}

Uuid Uuid::fromWire(std::span<const std::uint8_t, kSize> wire) { return Uuid(swapLeadingGroups(wire)); }

bool Uuid::isNil() const { return ::uuid_is_null(bytes_.data()) != 0; }

std::string Uuid::text() const {
  char buffer[kTextLength + 1];
  ::uuid_unparse_lower(bytes_.data(), buffer);
  return std::string(buffer, kTextLength);
}

Uuid::Bytes Uuid::toWire() const { return swapLeadingGroups(bytes_); }

}  // namespace corvatel
