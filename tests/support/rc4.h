// RC4 written out for tests, so that what the program encrypts is checked
// against an implementation of its own and not against itself. Channel keys
// are the first 5 bytes of the password digest followed by 11 zero bytes.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace corvatel::testing {

inline std::vector<std::uint8_t> rc4(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data) {
  std::array<std::uint8_t, 256> state;
  for (int i = 0; i < 256; ++i) state[i] = static_cast<std::uint8_t>(i);
  for (int i = 0, j = 0; i < 256; ++i) {
    j = (j + state[i] + key[i % key.size()]) & 0xFF;
    std::swap(state[i], state[j]);
  }
  std::vector<std::uint8_t> out;
  out.reserve(data.size());
  for (std::size_t n = 0, i = 0, j = 0; n < data.size(); ++n) {
    i = (i + 1) & 0xFF;
    j = (j + state[i]) & 0xFF;
    std::swap(state[i], state[j]);
    out.push_back(data[n] ^ state[(state[i] + state[j]) & 0xFF]);
  }
  return out;
}

// The 16-byte RC4 key of a channel whose password has `digest`.
inline std::vector<std::uint8_t> channelKeyOf(std::span<const std::uint8_t> digest) {
  std::vector<std::uint8_t> key(digest.begin(), digest.begin() + 5);
  key.resize(16, 0);
  return key;
}

// The digest of the password "secret": MD5 of its UTF-16LE code units.
inline const std::vector<std::uint8_t> kSecretDigest = {0x09, 0x43, 0x3e, 0x18, 0x53, 0x38, 0x52, 0x70,
                                                        0xb5, 0x15, 0x11, 0x57, 0x1e, 0x35, 0xee, 0xca};

}  // namespace corvatel::testing
