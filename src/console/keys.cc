#include "console/keys.h"

#include "base/utf8.h"

namespace corvatel {
namespace {

constexpr char kEscape = '\x1b';
constexpr std::string_view kPasteEnd = "\x1b[201~";

bool isFinalByte(char c) { return c >= 0x40 && c <= 0x7E; }

// A word move for an arrow pressed with Ctrl or Alt (xterm's modifier codes).
bool hasWordModifier(std::string_view parameters) {
  return parameters == "1;5" || parameters == "1;3" || parameters == "5" || parameters == "3";
}

// Key of a complete CSI sequence given its parameter bytes and final byte.
std::optional<KeyKind> csiKey(std::string_view parameters, char final) {
  switch (final) {
    case 'A': return KeyKind::Up;
    case 'B': return KeyKind::Down;
    case 'C': return hasWordModifier(parameters) ? KeyKind::WordRight : KeyKind::Right;
    case 'D': return hasWordModifier(parameters) ? KeyKind::WordLeft : KeyKind::Left;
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
    case 'c': return KeyKind::WordRight;
    case 'd': return KeyKind::WordLeft;
    case 'H': return KeyKind::Home;
    case 'F': return KeyKind::End;
    default: return std::nullopt;
  }
}

// ESC followed by a key: Alt+key.
std::optional<KeyKind> altKey(char c) {
  switch (c) {
    case 'b': return KeyKind::WordLeft;
    case 'f': return KeyKind::WordRight;
    case 'd': return KeyKind::DeleteWordRight;
    case 0x7F:
    case 0x08: return KeyKind::DeleteWordLeft;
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
    case 0x01: return KeyKind::Home;   // Ctrl+A
    case 0x05: return KeyKind::End;    // Ctrl+E
    case 0x02: return KeyKind::Left;   // Ctrl+B
    case 0x06: return KeyKind::Right;  // Ctrl+F
    case 0x17: return KeyKind::DeleteWordLeft;
    case 0x15: return KeyKind::KillToStart;
    case 0x0B: return KeyKind::KillToEnd;
    case 0x19: return KeyKind::Yank;
    case 0x0C: return KeyKind::Redraw;
    case 0x14: return KeyKind::Transpose;
    case 0x12: return KeyKind::HistorySearch;
    case 0x07: return KeyKind::Cancel;
    default: return std::nullopt;
  }
}

enum class Escape { Key, Unknown, Lone, PasteStart };

// Length of the escape sequence at the start of `bytes` (which begins with
// ESC), storing its key if it is one we know. A sequence cut off by the end of
// the chunk is consumed whole: terminals send a key's sequence in one piece.
std::size_t escapeSequence(std::string_view bytes, std::optional<KeyKind>& key, Escape& kind) {
  kind = Escape::Unknown;
  if (bytes.size() < 2 || bytes[1] == kEscape) {
    kind = Escape::Lone;
    return 1;
  }
  if (bytes[1] == 'O') {
    if (bytes.size() < 3) return bytes.size();
    key = ss3Key(bytes[2]);
    return 3;
  }
  if (bytes[1] != '[') {
    key = altKey(bytes[1]);
    return 2;
  }
  std::size_t end = 2;
  while (end < bytes.size() && !isFinalByte(bytes[end])) ++end;
  if (end >= bytes.size()) return bytes.size();
  const std::string_view parameters = bytes.substr(2, end - 2);
  if (bytes[end] == '~' && parameters == "200") kind = Escape::PasteStart;
  key = csiKey(parameters, bytes[end]);
  return end + 1;
}

enum class Utf8 { Complete, Incomplete, Invalid };

// Checks the UTF-8 sequence at the start of `bytes` (its lead byte is not
// ASCII). `length` becomes the bytes it takes: all of a complete sequence, or
// the lead and the continuation bytes that fit before an invalid byte.
Utf8 utf8Sequence(std::string_view bytes, std::size_t& length) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  length = 1;
  const std::size_t need = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                           : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
  if (need == 0) return Utf8::Invalid;
  for (; length < need; ++length) {
    if (length >= bytes.size()) return Utf8::Incomplete;
    const auto next = static_cast<unsigned char>(bytes[length]);
    unsigned char low = 0x80, high = 0xBF;
    // Overlong forms, surrogates and values past U+10FFFF show in the second byte.
    if (length == 1) {
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    if (next < low || next > high) return Utf8::Invalid;
  }
  return Utf8::Complete;
}

// Pasted text as the line may hold it: line breaks become "\n", a tab a blank,
// other control characters are dropped.
std::u32string cleanPaste(std::string_view bytes) {
  std::u32string text;
  const std::u32string decoded = decodeUtf8(bytes);
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    const char32_t c = decoded[i];
    if (c == U'\r') {
      if (i + 1 < decoded.size() && decoded[i + 1] == U'\n') ++i;
      text.push_back(U'\n');
    } else if (c == U'\n') {
      text.push_back(U'\n');
    } else if (c == U'\t') {
      text.push_back(U' ');
    } else if (c >= 0x20 && c != 0x7F && !(c >= 0x80 && c <= 0x9F)) {
      text.push_back(c);
    }
  }
  return text;
}

}  // namespace

bool KeyDecoder::takePaste(std::vector<Key>& keys) {
  const std::size_t searchFrom = pasted_.size() >= kPasteEnd.size() ? pasted_.size() - kPasteEnd.size() + 1 : 0;
  pasted_ += pending_;
  pending_.clear();
  const std::size_t end = pasted_.find(kPasteEnd, searchFrom);
  if (end == std::string::npos) return false;
  pending_ = pasted_.substr(end + kPasteEnd.size());
  keys.push_back({KeyKind::Paste, 0, cleanPaste(std::string_view(pasted_).substr(0, end))});
  pasted_.clear();
  inPaste_ = false;
  return true;
}

void KeyDecoder::feed(std::string_view chunk, std::vector<Key>& keys) {
  pending_ += chunk;
  if (inPaste_ && !takePaste(keys)) return;
  std::size_t pos = 0;
  auto push = [&](Key key) {
    escapePressed_ = false;
    keys.push_back(std::move(key));
  };
  while (pos < pending_.size()) {
    const std::string_view bytes = std::string_view(pending_).substr(pos);
    const auto c = static_cast<unsigned char>(bytes[0]);
    if (c == static_cast<unsigned char>(kEscape)) {
      std::optional<KeyKind> key;
      Escape kind;
      pos += escapeSequence(bytes, key, kind);
      if (kind == Escape::Lone) {
        if (escapePressed_) {
          push({KeyKind::ClearLine});
        } else {
          escapePressed_ = true;
        }
      } else if (kind == Escape::PasteStart) {
        escapePressed_ = false;
        pending_.erase(0, pos);
        pos = 0;
        inPaste_ = true;
        if (!takePaste(keys)) return;
      } else if (key) {
        push({*key});
      } else {
        escapePressed_ = false;
      }
      continue;
    }
    if (c < 0x20 || c == 0x7F) {
      if (const auto key = controlKey(c)) {
        push({*key});
      } else {
        escapePressed_ = false;
      }
      ++pos;
      continue;
    }
    if (c < 0x80) {
      push({KeyKind::Character, c});
      ++pos;
      continue;
    }
    std::size_t length = 0;
    const Utf8 state = utf8Sequence(bytes, length);
    if (state == Utf8::Incomplete) break;  // the rest comes with the next chunk
    if (state == Utf8::Invalid) {
      // The byte that broke the sequence is looked at again on its own.
      push({KeyKind::Character, kReplacementCharacter});
      pos += length;
      continue;
    }
    const std::u32string decoded = decodeUtf8(bytes.substr(0, length));
    const char32_t ch = decoded.empty() ? kReplacementCharacter : decoded[0];
    // C1 controls are not typed text.
    if (ch < 0x80 || ch > 0x9F) push({KeyKind::Character, ch});
    pos += length;
  }
  pending_.erase(0, pos);
}

}  // namespace corvatel
