#include "console/keys.h"

#include "base/utf8.h"

namespace corvatel {
namespace {

constexpr char kEscape = '\x1b';

bool isFinalByte(char c) { return c >= 0x40 && c <= 0x7E; }

// Key of a complete CSI sequence given its parameter bytes and final byte.
std::optional<KeyKind> csiKey(std::string_view parameters, char final) {
  switch (final) {
    case 'A': return KeyKind::Up;
    case 'B': return KeyKind::Down;
    case 'C': return KeyKind::Right;
    case 'D': return KeyKind::Left;
    case 'H': return KeyKind::Home;
    case 'F': return KeyKind::End;
    case 'u':
      if (parameters == "127;5") return KeyKind::Interrupt;
      return std::nullopt;
    case '~':
      if (parameters == "1" || parameters == "7") return KeyKind::Home;
      if (parameters == "4" || parameters == "8") return KeyKind::End;
      if (parameters == "2") return KeyKind::Insert;
      if (parameters == "3") return KeyKind::Delete;
      if (parameters == "27;5;127") return KeyKind::Interrupt;
      return std::nullopt;
    default: return std::nullopt;
  }
}

std::optional<KeyKind> ss3Key(char final) {
  switch (final) {
    case 'A': return KeyKind::Up;
    case 'B': return KeyKind::Down;
    case 'C': return KeyKind::Right;
    case 'D': return KeyKind::Left;
    case 'H': return KeyKind::Home;
    case 'F': return KeyKind::End;
    default: return std::nullopt;
  }
}

std::optional<KeyKind> controlKey(unsigned char c) {
  switch (c) {
    case '\r':
    case '\n': return KeyKind::Enter;
    case '\t': return KeyKind::Tab;
    case 0x08:
    case 0x7F: return KeyKind::Backspace;
    case 0x03: return KeyKind::Interrupt;
    case 0x04: return KeyKind::EndOfInput;
    default: return std::nullopt;
  }
}

// Length of the escape sequence at the start of `bytes` (which begins with
// ESC), storing its key if it is one we know. A sequence cut off by the end of
// the chunk is consumed whole: terminals send a key's sequence in one piece.
std::size_t escapeSequence(std::string_view bytes, std::optional<KeyKind>& key) {
  if (bytes.size() < 2) return bytes.size();
  if (bytes[1] == kEscape) return 1;  // a lone ESC before another sequence
  if (bytes[1] == 'O') {
    if (bytes.size() < 3) return bytes.size();
    key = ss3Key(bytes[2]);
    return 3;
  }
  if (bytes[1] != '[') return 2;  // ESC followed by a key: Alt+key, ignored
  std::size_t end = 2;
  while (end < bytes.size() && !isFinalByte(bytes[end])) ++end;
  if (end >= bytes.size()) return bytes.size();
  key = csiKey(bytes.substr(2, end - 2), bytes[end]);
  return end + 1;
}

}  // namespace

void KeyDecoder::feed(std::string_view chunk, std::vector<Key>& keys) {
  pending_ += chunk;
  std::string_view bytes = pending_;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[pos]);
    if (c == static_cast<unsigned char>(kEscape)) {
      std::optional<KeyKind> key;
      pos += escapeSequence(bytes.substr(pos), key);
      if (key) keys.push_back({*key});
      continue;
    }
    if (c < 0x20 || c == 0x7F) {
      if (const auto key = controlKey(c)) keys.push_back({*key});
      ++pos;
      continue;
    }
    // A UTF-8 character; wait for the rest of one cut by the chunk's end.
    std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (pos + length > bytes.size()) break;
    const std::u32string decoded = decodeUtf8(bytes.substr(pos, length));
    for (char32_t ch : decoded) {
      if (ch >= 0x80 && ch <= 0x9F) continue;  // C1 controls are not typed text
      keys.push_back({KeyKind::Character, ch});
    }
    pos += length;
  }
  pending_.erase(0, pos);
}

}  // namespace corvatel
