// The terminal key decoder over any bytes a terminal (or a paste) may send,
// in chunks of any size as reads deliver them.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "console/keys.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte sets the size of the reads the rest arrives in.
  const std::size_t chunk = data[0] % 16 + 1;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  corvatel::KeyDecoder decoder;
  std::vector<corvatel::Key> keys;
  for (std::size_t at = 0; at < input.size(); at += chunk) decoder.feed(input.substr(at, chunk), keys);
  for (const corvatel::Key& key : keys) {
    // A decoded character is a Unicode scalar value, never a surrogate.
    if (key.kind == corvatel::KeyKind::Character &&
        (key.character > 0x10FFFF || (key.character >= 0xD800 && key.character <= 0xDFFF)))
      __builtin_trap();
  }
  return 0;
}
