/*
 * Checks the text helpers against fixed inputs: repair of invalid UTF-8, counting and cutting in
 * UTF-16 units, comparison without regard to case, caret rendering of control characters, the
 * program's own format conversions and expansion of %NAME% environment references.
 */
#include <gtest/gtest.h>

#include "base/text_format.h"
#include "base/utf8.h"
#include "platform/environment.h"

namespace corvatel {
namespace {

TEST(Utf8, InvalidSequencesBecomeReplacementCharacters) {
  EXPECT_EQ(validUtf8("a\xff" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(validUtf8("\xC3"), "\xEF\xBF\xBD") << "truncated at the end";
  // Each byte of a rejected sequence gets its own replacement, so these two bytes give two
  // replacements and the three-byte surrogate below gives three.
  EXPECT_EQ(validUtf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD") << "overlong";
  EXPECT_EQ(validUtf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD") << "surrogate";
  EXPECT_EQ(validUtf8("h\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80"), "h\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80");
}

TEST(Utf8, CountsAndCutsInUtf16Units) {
  EXPECT_EQ(utf16Length("abc"), 3u);
  EXPECT_EQ(utf16Length("\xE4\xB8\xAD"), 1u);
  EXPECT_EQ(utf16Length("\xF0\x9F\x98\x80"), 2u);
  EXPECT_EQ(cutToUtf16Units("abcdef", 4), "abcd");
  // A four-byte sequence counts as two UTF-16 units, so a cut at 3 units after "ab" drops it
  // entirely, while a cut at 4 keeps it whole.
  EXPECT_EQ(cutToUtf16Units("ab\xF0\x9F\x98\x80", 3), "ab") << "a pair is never split";
  EXPECT_EQ(cutToUtf16Units("ab\xF0\x9F\x98\x80", 4), "ab\xF0\x9F\x98\x80");
}

TEST(Utf8, ComparesWithoutRegardToCase) {
  EXPECT_EQ(compareNoCase("Alice", "aLICE"), 0);
  EXPECT_LT(compareNoCase("alice", "Bob"), 0);
  EXPECT_GT(compareNoCase("alice2", "alice"), 0);
  EXPECT_EQ(compareNoCase("\xC3\x84RGER", "\xC3\xA4rger"), 0) << "non-ASCII letters fold too";
  EXPECT_EQ(compareNoCase("\xD0\x9F\xD0\xB5\xD1\x82\xD1\x8F", "\xD0\xBF\xD0\x95\xD0\xA2\xD0\xAF"), 0);
}

TEST(Utf8, VisibleTextShowsControlCharacters) {
  // Control characters become caret pairs, escape as ^[ and BEL as ^G, while tab and newline stay
  // as they are; DEL shows as ^?, a two-byte C1 control as a \x escape of its code, and an invalid
  // byte as a replacement.
  EXPECT_EQ(visibleText("a\x1b]0;title\x07z"), "a^[]0;title^Gz");
  EXPECT_EQ(visibleText("tab\tand\nfeed"), "tab\tand\nfeed");
  EXPECT_EQ(visibleText("del\x7f"), "del^?");
  EXPECT_EQ(visibleText("c1 \xC2\x9B" "31m"), "c1 \\x9b31m");
  EXPECT_EQ(visibleText("bad \xff"), "bad \xEF\xBF\xBD");
}

TEST(FormatText, UnderstandsTheProgramsConversions) {
  EXPECT_EQ(format("[%ls] <%ls> %ls", "12:00", "ann", "hi"), "[12:00] <ann> hi");
  EXPECT_EQ(format("%d %02d %02X %08X %c", -5, 7, 10, 0xBEEF, 'q'), "-5 07 0A 0000BEEF q");
  EXPECT_EQ(format("%x|%u", 255, 3), "ff|3");
  EXPECT_EQ(format("100%% %ls", "sure"), "100% sure");
  EXPECT_EQ(format("%ls and %ls", "one"), "one and ") << "a missing value prints nothing";
  // A string given to %d yields "0", while a %ls with no value left yields nothing at all.
  EXPECT_EQ(format("%d", "text"), "0") << "a value of the wrong kind prints no text";
  const std::string template_with_values = "%ls";
  // A value holding conversion text is copied as it is, never expanded.
  EXPECT_EQ(format("<%ls>", template_with_values), "<%ls>") << "values are never formats";
  // With TextArguments::Visible each value goes through the same caret rendering as visibleText.
  EXPECT_EQ(formatText("%ls", {"\x1b[2J"}, TextArguments::Visible), "^[[2J");
}

TEST(ExpandEnvironmentReferences, ReplacesKnownNamesAndKeepsTheRest) {
  ::setenv("CORVATEL_A", "/home/ann", 1);
  std::string out;
  // out is overwritten by each call.
  EXPECT_TRUE(expandEnvironmentReferences("%CORVATEL_A%/x.xml", out));
  EXPECT_EQ(out, "/home/ann/x.xml");
  EXPECT_TRUE(expandEnvironmentReferences("%CORVATEL_UNSET%/x", out));
  EXPECT_EQ(out, "%CORVATEL_UNSET%/x");
  EXPECT_TRUE(expandEnvironmentReferences("50% of %CORVATEL_A%", out));
  EXPECT_EQ(out, "50% of /home/ann");
  // A reference to an unset variable stays as written, and so does a percent sign with no name
  // closed after it.
  EXPECT_TRUE(expandEnvironmentReferences("a%b", out));
  EXPECT_EQ(out, "a%b");
  // Doubling the value would give 18 characters, over the limit of 10 passed as the third
  // argument, so the call returns false.
  EXPECT_FALSE(expandEnvironmentReferences("%CORVATEL_A%%CORVATEL_A%", out, 10)) << "too long";
  ::unsetenv("CORVATEL_A");
}

}  // namespace
}  // namespace corvatel
