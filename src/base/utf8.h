// Text helpers. Inside the program text is UTF-8 in std::string; the protocol and
// the documents count lengths in UTF-16 code units, and nicks and channel names
// compare without regard to case under a fixed locale, so results never depend
// on the user's environment.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvatel {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Decodes UTF-8; every invalid or truncated sequence becomes U+FFFD.
std::u32string decodeUtf8(std::string_view bytes);
std::string encodeUtf8(std::u32string_view text);
void appendUtf8(std::string& out, char32_t codePoint);

// The bytes with every invalid sequence replaced by U+FFFD: what received text
// becomes before anything else looks at it.
std::string validUtf8(std::string_view bytes);

// Number of UTF-16 code units the text takes (a code point above U+FFFF counts 2).
std::size_t utf16Length(std::string_view text);

// The longest prefix of `text` that fits in `maxUnits` UTF-16 code units without
// splitting a surrogate pair.
std::string cutToUtf16Units(std::string_view text, std::size_t maxUnits);

// Lower-cases one character with a fixed UTF-8 locale.
char32_t foldCase(char32_t c);

// Case-insensitive order: <0, 0 or >0, character by character after folding.
int compareNoCase(std::string_view a, std::string_view b);
inline bool equalNoCase(std::string_view a, std::string_view b) { return compareNoCase(a, b) == 0; }
// The text as compareNoCase sees it: two texts are equal ignoring case exactly
// when their folded forms are equal, so the folded form can key a hash index.
std::u32string foldedText(std::string_view text);

// Strict weak order for ordered containers keyed by nick or channel name.
struct NoCaseLess {
  bool operator()(std::string_view a, std::string_view b) const { return compareNoCase(a, b) < 0; }
};

// Received text made safe for a terminal: invalid UTF-8 becomes U+FFFD and every
// C0/C1 control character except line feed and tab is shown visibly (ESC as
// "^[", DEL as "^?", a C1 character such as U+009B as "\x9b"), so a peer cannot
// send escape sequences to the user's terminal.
std::string visibleText(std::string_view text);

}  // namespace corvatel

namespace corvatel {

// Columns a character takes on a terminal: 2 for wide (CJK) characters, 0 for
// combining marks, 1 otherwise. Independent of the user's locale.
int columnWidth(char32_t c);

}  // namespace corvatel
