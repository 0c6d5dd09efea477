/*
 * Converts between UTF-8 bytes and code points, and builds the other text helpers on that
 * conversion. Every function that reads text walks it with decodeOne, so invalid bytes become
 * U+FFFD the same way everywhere, and appendUtf8 is the one encoder. Lengths and cuts count UTF-16
 * units. Case folding and column widths use one process-wide locale that fixedLocale makes once.
 * visibleText decodes, escapes control characters and re-encodes.
 */
#include "base/utf8.h"

#include <clocale>
#include <cwctype>
#include <wchar.h>
#include <locale.h>

namespace corvatel {
namespace {

// Length of the sequence a lead byte announces, 0 for a byte that cannot lead.
int sequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  // C0 and C1 could only start overlong two-byte forms, and F5 and above only code points past
  // U+10FFFF, so they fall through to 0 with the continuation bytes 80-BF.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Decodes one code point at `pos`, advancing it; invalid input yields U+FFFD
// and consumes the bytes that were read before the fault showed.
char32_t decodeOne(std::string_view bytes, std::size_t& pos) {
  const auto lead = static_cast<unsigned char>(bytes[pos]);
  const int length = sequenceLength(lead);
  ++pos;
  if (length == 1) return lead;
  if (length == 0) return kReplacementCharacter;
  // The mask keeps the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four. For
  // C3 A9 the value starts as 0x03 and becomes (0x03 << 6) | 0x29 = 0xE9.
  char32_t value = lead & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    if (pos >= bytes.size()) return kReplacementCharacter;
    const auto next = static_cast<unsigned char>(bytes[pos]);
    // A byte that is not a continuation is left unconsumed, so it starts the next decode instead
    // of being swallowed.
    if ((next & 0xC0) != 0x80) return kReplacementCharacter;
    // Overlong forms and surrogates show up in the second byte.
    if (i == 1 && ((lead == 0xE0 && next < 0xA0) || (lead == 0xED && next > 0x9F) ||
                   (lead == 0xF0 && next < 0x90) || (lead == 0xF4 && next > 0x8F))) {
      return kReplacementCharacter;
    }
    value = (value << 6) | (next & 0x3F);
    ++pos;
  }
  return value;
}

locale_t fixedLocale() {
  // Made once, on the first call from any thread; the plain C locale is the fallback when C.UTF-8
  // cannot be made.
  static const locale_t locale = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return l ? l : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
  }();
  return locale;
}

}  // namespace

std::u32string decodeUtf8(std::string_view bytes) {
  std::u32string out;
  // Each code point takes at least one byte, so the byte count bounds the output size.
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) out.push_back(decodeOne(bytes, pos));
  return out;
}

void appendUtf8(std::string& out, char32_t c) {
  // Code points that UTF-8 may not carry are written as U+FFFD. U+20AC, for example, takes the
  // three-byte branch: E2 82 AC.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacementCharacter;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string encodeUtf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) appendUtf8(out, c);
  return out;
}

std::string validUtf8(std::string_view bytes) { return encodeUtf8(decodeUtf8(bytes)); }

std::size_t utf16Length(std::string_view text) {
  std::size_t units = 0;
  // Each invalid sequence counts one unit, as the U+FFFD it decodes to; "a" followed by U+1F600
  // counts 3.
  for (std::size_t pos = 0; pos < text.size();) units += decodeOne(text, pos) > 0xFFFF ? 2 : 1;
  return units;
}

std::string cutToUtf16Units(std::string_view text, std::size_t maxUnits) {
  std::size_t units = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    const std::size_t width = decodeOne(text, next) > 0xFFFF ? 2 : 1;
    // A character is taken only when all its units fit, so with maxUnits 2 the text "a" U+1F600
    // "b" is cut to "a".
    if (units + width > maxUnits) break;
    units += width;
    pos = next;
  }
  return validUtf8(text.substr(0, pos));
}

char32_t foldCase(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), fixedLocale()));
}

int compareNoCase(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const char32_t x = foldCase(decodeOne(a, i));
    const char32_t y = foldCase(decodeOne(b, j));
    if (x != y) return x < y ? -1 : 1;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

std::u32string foldedText(std::string_view text) {
  std::u32string folded;
  folded.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) folded.push_back(foldCase(decodeOne(text, pos)));
  return folded;
}

std::string visibleText(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = decodeOne(text, pos);
    if (c == '\n' || c == '\t') {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20 || c == 0x7F) {
      out.push_back('^');
      // Flipping bit 0x40 gives the caret form: 0x1B becomes '[', 0x7F '?' and 0x00 '@'.
      out.push_back(static_cast<char>(c ^ 0x40));
    } else if (c >= 0x80 && c <= 0x9F) {
      out += "\\x";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    } else {
      appendUtf8(out, c);
    }
  }
  return out;
}

}  // namespace corvatel

namespace corvatel {

int columnWidth(char32_t c) {
  if (c < 0x7F) return 1;
  // wcwidth has no locale-taking form: switch this thread to the fixed locale
  // for the one call.
  const locale_t previous = uselocale(fixedLocale());
  const int width = ::wcwidth(static_cast<wchar_t>(c));
  uselocale(previous);
  // wcwidth gives a negative width for a character it considers unprintable; such a character is
  // counted as one column.
  return width < 0 ? 1 : width;
}

}  // namespace corvatel
