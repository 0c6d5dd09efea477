/*
 * Drives the console line editor through an in-memory terminal. Raw terminal bytes go through a
 * KeyDecoder into Keys. Each Key goes to LineEditor::handle along with the Console and an output
 * string. The tests then check the console's input text and cursor, the command history, and the
 * rows and bytes the ScreenTerminal received. The Editor fixture owns these pieces and keeps a raw
 * pointer to the terminal that its Console owns. The standalone KeyDecoder tests check the
 * byte-to-key step alone, and TallDraft reruns the fixture on a four-row window.
 */
#include "console/line_editor.h"

#include <gtest/gtest.h>

#include "base/utf8.h"
#include "commands/command_line.h"
#include "console/keys.h"
#include "support/screen_terminal.h"

namespace corvatel {
namespace {

using testing::ScreenTerminal;

// Ten columns by default, so a short draft already wraps; the row and column numbers asserted
// below are worked out for that width.
class Editor : public ::testing::Test {
 protected:
  explicit Editor(int width = 10, int height = 0) {
    auto terminal = std::make_unique<ScreenTerminal>(width, height);
    // The pointer is taken before the unique_ptr is moved into the Console, which then owns the
    // terminal; it stays valid while console lives.
    screen = terminal.get();
    console = std::make_unique<Console>(std::move(terminal), Console::Options{true, false});
    // history is declared before editor, so it is constructed before the editor and outlives it.
    editor = std::make_unique<LineEditor>(history);
    console->writeLine(-1, false, "");
  }

  // Feeds keys as a terminal sends them; returns the last result.
  int keys(std::string_view bytes) {
    // The decoder is a fixture member, so a sequence split across two keys() calls is finished by
    // the second call.
    std::vector<Key> decoded;
    decoder.feed(bytes, decoded);
    int result = 0;
    // Every key is handled, but only the last key's result is returned; line is written by the
    // editor when a key completes a line.
    for (const Key& key : decoded) result = editor->handle(*console, key, line);
    return result;
  }
  std::string shown() const { return encodeUtf8(console->inputText()); }
  // The line with "|" where the cursor is.
  std::string withCursor() const {
    std::u32string text = console->inputText();
    // The cursor indexes the decoded UTF-32 text, so "|" lands between code points, not bytes.
    text.insert(console->inputCursor(), 1, U'|');
    return encodeUtf8(text);
  }

  ScreenTerminal* screen;
  std::unique_ptr<Console> console;
  CommandHistory history;
  std::unique_ptr<LineEditor> editor;
  KeyDecoder decoder;
  std::string line;
};

constexpr std::string_view kHome = "\x1b[H", kEnd = "\x1b[F", kLeft = "\x1b[D", kRight = "\x1b[C", kUp = "\x1b[A",
                           kDown = "\x1b[B", kInsert = "\x1b[2~", kDelete = "\x1b[3~";

// The first Home insert pushes the text right. After kInsert switches to overwrite, the Home
// insert replaces 'X'. At the end there is nothing to replace, so '!' is added.
TEST_F(Editor, InsertsAndOverwritesAtTheCursor) {
  keys("hello");
  keys(kHome);
  keys("X");
  EXPECT_EQ(shown(), "Xhello");
  keys(kInsert);
  keys(kHome);
  keys("Y");
  EXPECT_EQ(shown(), "Yhello");
  keys(kEnd);
  keys("!");
  EXPECT_EQ(shown(), "Yhello!") << "overwrite mode appends at the end";
}

TEST_F(Editor, EditsAcrossWrappedRows) {
  keys("abcdefghijklmn");  // ">" + 14 characters: rows of 10 columns
  EXPECT_EQ(screen->lines().back(), "jklmn");
  // The cursor starts after 'n' at row 1, column 5. Five Lefts reach column 0, and the sixth wraps
  // to row 0, column 9, which is before 'i'. Backspace then removes 'h'.
  for (int i = 0; i < 6; ++i) keys(kLeft);
  EXPECT_EQ(screen->cursorRow(), 0);
  EXPECT_EQ(screen->cursorColumn(), 9) << "left from column 0 goes to the end of the row above";
  keys("\x7f");
  EXPECT_EQ(shown(), "abcdefgijklmn");
  keys(kDelete);
  EXPECT_EQ(shown(), "abcdefgjklmn");
  keys(kRight);
  keys("\x08");
  EXPECT_EQ(shown(), "abcdefgklmn") << "Ctrl+H is Backspace";
  // Delete removed 'i'. Right passed 'j', and Ctrl+H removed it, leaving ">abcdefgkl" on row 0 and
  // "mn" on row 1, with the cursor before 'k' at column 8.
  EXPECT_EQ(screen->lines().back(), "mn");
  EXPECT_EQ(screen->cursorRow(), 0);
  EXPECT_EQ(screen->cursorColumn(), 8);
}

TEST_F(Editor, BackspaceAtStartAndDeleteAtEndDoNothing) {
  keys("ab");
  keys(kDelete);
  keys(kHome);
  keys("\x7f");
  EXPECT_EQ(shown(), "ab");
}

TEST_F(Editor, EnterReturnsTheTrimmedLineAndFilesIt) {
  // The result matches the trimmed line's length in this file: 2 for "ab" here, and 3 and 5 for
  // the pasted lines below.
  EXPECT_EQ(keys("\r"), 0) << "an empty line is no line";
  EXPECT_TRUE(history.entries().empty());
  EXPECT_EQ(keys("ab  \r"), 2);
  EXPECT_EQ(line, "ab");
  EXPECT_EQ(history.entries().back(), U"ab");
  EXPECT_EQ(shown(), "");
  // No completion source is set in this test, so Tab inserts nothing.
  keys("x\ty");
  EXPECT_EQ(shown(), "xy") << "tab is ignored";
}

TEST_F(Editor, HistoryRecallFollowsTheEntriesAndKeepsTheHalfTypedLine) {
  // Entering "a" again removes its older entry, so the history holds each line once, newest last.
  keys("a\rb\ra\r");
  EXPECT_EQ(history.entries(), (std::deque<std::u32string>{U"b", U"a"}));
  keys(kUp);
  EXPECT_EQ(shown(), "a");
  keys(kUp);
  EXPECT_EQ(shown(), "b");
  keys(kUp);
  EXPECT_EQ(shown(), "b") << "nothing before the oldest";
  keys(kDown);
  EXPECT_EQ(shown(), "a");
  keys(kDown);
  EXPECT_EQ(shown(), "a") << "nothing after the newest";

  // Entering a recalled line leaves the history unchanged. Then, when a draft is abandoned with
  // Up, it is filed as the newest entry, and Down brings it back.
  keys("\r");
  keys("note");
  keys(kUp);
  EXPECT_EQ(shown(), "a") << "the half-typed line is filed, the entry before it shown";
  EXPECT_EQ(history.entries(), (std::deque<std::u32string>{U"b", U"a", U"note"}));
  keys(kDown);
  EXPECT_EQ(shown(), "note");
}

TEST_F(Editor, LinesWithAPasswordAreNeverRecalled) {
  // The filter the program installs: what the echo masks is not kept.
  history.setFilter([](const std::u32string& line) { return !holdsPassword(encodeUtf8(line)); });
  keys("/join dev\r/sjoin 'secret' room\r/sjoin \"pw\" room\rhello\r");
  EXPECT_EQ(line, "hello");
  EXPECT_EQ(history.entries(), (std::deque<std::u32string>{U"/join dev", U"hello"}));

  // The unfinished password draft is checked by the same filter when Up would file it, so the
  // count stays at two.
  keys("/sjoin 'half typed");
  keys(kUp);
  EXPECT_EQ(shown(), "hello") << "a draft holding a password is not filed either";
  keys(kUp);
  EXPECT_EQ(shown(), "/join dev");
  EXPECT_EQ(history.entries().size(), 2u);
}

TEST_F(Editor, CapacityLimitsTheHistory) {
  // A capacity of two evicts the oldest entry, "a".
  history.setCapacity(2);
  keys("a\rb\rc\r");
  EXPECT_EQ(history.entries(), (std::deque<std::u32string>{U"b", U"c"}));
  history.setCapacity(0);
  // A second editor with a zero-capacity history shares the fixture's console, so shown() reads
  // what it left there.
  CommandHistory none(0);
  LineEditor forgetful(none);
  std::vector<Key> decoded;
  decoder.feed("z\r", decoded);
  for (const Key& key : decoded) forgetful.handle(*console, key, line);
  EXPECT_EQ(line, "z") << "lines are still returned";
  EXPECT_TRUE(none.entries().empty());
  // A Key can be built directly, without the decoder. Up on an empty history leaves the line
  // empty.
  forgetful.handle(*console, {KeyKind::Up}, line);
  EXPECT_EQ(shown(), "");
}

TEST_F(Editor, InterruptAndEndOfInput) {
  EXPECT_EQ(keys("\x03"), kLineInterrupted);
  EXPECT_EQ(keys("\x1b[127;5u"), kLineInterrupted) << "Ctrl+Backspace";
  // The end-of-input result is only for an empty line; with text present, the same key returns 0
  // and changes nothing.
  EXPECT_EQ(keys("\x04"), kInputEnded) << "Ctrl+D on an empty line";
  keys("a");
  EXPECT_EQ(keys("\x04"), 0) << "Ctrl+D with text does nothing";
}

TEST(KeyDecoder, DecodesSequencesAndNeverInsertsEscapes) {
  KeyDecoder decoder;
  std::vector<Key> keys;
  // The first three sequences give Home, End and Right, with the modifier in the third ignored.
  // The ESC before the unknown sequence, and the sequence itself, give no key. The lead byte at
  // the end waits in the decoder.
  decoder.feed("\x1bOH\x1b[4~\x1b[1;2C\x1b\x1b[99~q\xC3", keys);
  // The continuation arriving in a later feed completes the character, so partial UTF-8 is kept
  // between feed calls.
  decoder.feed("\xA9", keys);
  const std::vector<Key> expected = {{KeyKind::Home}, {KeyKind::End}, {KeyKind::Right},
                                     {KeyKind::Character, U'q'}, {KeyKind::Character, U'\u00e9'}};
  EXPECT_EQ(keys, expected);
  keys.clear();
  decoder.feed("\x1b", keys);
  // An ESC followed by a letter with no binding yields only the letter; compare ESC b below, which
  // gives a word move.
  decoder.feed("x", keys);
  EXPECT_EQ(keys, (std::vector<Key>{{KeyKind::Character, U'x'}})) << "a lone ESC is dropped";
}

Key character(char32_t c) { return {KeyKind::Character, c}; }

// Bytes a terminal may send, with the keys they must give. A byte that does not
// continue a UTF-8 sequence ends it and counts as itself.
TEST(KeyDecoder, CutUtf8SequencesEndAndTheBreakingByteCountsAsItself) {
  const struct {
    std::string_view bytes;
    std::vector<Key> keys;
  } cases[] = {
      {"\xC3\r", {character(0xFFFD), {KeyKind::Enter}}},
      {"\xC3\x1b[2J", {character(0xFFFD)}},  // the unknown sequence is dropped whole
      {"caf\xE9\r", {character(U'c'), character(U'a'), character(U'f'), character(0xFFFD), {KeyKind::Enter}}},
      {"\xF0\x03", {character(0xFFFD), {KeyKind::Interrupt}}},
      {"\xE2\x82x", {character(0xFFFD), character(U'x')}},
      {"\xED\xA0\x80", {character(0xFFFD), character(0xFFFD), character(0xFFFD)}},  // a surrogate
      {"\x80\xFF", {character(0xFFFD), character(0xFFFD)}},
      {"\xC2\x9B", {}},  // a C1 control is not text
      {"a\x0c\x1bMb", {character(U'a'), {KeyKind::Redraw}, character(U'b')}},
  };
  for (const auto& c : cases) {
    // Each case uses a new decoder so that no partial sequence carries over from the one before.
    KeyDecoder decoder;
    std::vector<Key> keys;
    decoder.feed(c.bytes, keys);
    EXPECT_EQ(keys, c.keys) << ::testing::PrintToString(std::string(c.bytes));
  }
}

TEST(KeyDecoder, ReadlineKeysAndBracketedPaste) {
  KeyDecoder decoder;
  std::vector<Key> keys;
  // The bytes map in order onto kinds. Word left, word right and delete word left each appear in
  // two encodings.
  decoder.feed("\x01\x05\x02\x06\x1b" "b\x1b" "f\x1b[1;5D\x1b[1;5C\x17\x1b\x7f\x1b" "d\x15\x0b\x19\x0c\x14", keys);
  const std::vector<KeyKind> kinds = {
      KeyKind::Home,           KeyKind::End,         KeyKind::Left,           KeyKind::Right,
      KeyKind::WordLeft,       KeyKind::WordRight,   KeyKind::WordLeft,       KeyKind::WordRight,
      KeyKind::DeleteWordLeft, KeyKind::DeleteWordLeft, KeyKind::DeleteWordRight, KeyKind::KillToStart,
      KeyKind::KillToEnd,      KeyKind::Yank,        KeyKind::Redraw,         KeyKind::Transpose};
  ASSERT_EQ(keys.size(), kinds.size());
  for (std::size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(keys[i].kind, kinds[i]) << i;

  keys.clear();
  decoder.feed("\x1b", keys);
  // Two ESCs, even in separate feeds, give ClearLine instead of being dropped.
  decoder.feed("\x1b", keys);
  EXPECT_EQ(keys, (std::vector<Key>{{KeyKind::ClearLine}})) << "Esc pressed twice";

  keys.clear();
  // The end marker is split across feeds, so nothing is emitted until the second feed completes
  // it. The expected text shows the paste's rules: CRLF becomes "\n", an ESC byte is dropped but
  // the rest of its sequence stays as text, and a tab becomes a space.
  decoder.feed("\x1b[200~one\r\ntwo\x1b[2J\tend\x1b[2", keys);
  EXPECT_TRUE(keys.empty()) << "a paste waits for its end marker";
  decoder.feed("01~x", keys);
  EXPECT_EQ(keys, (std::vector<Key>{{KeyKind::Paste, 0, U"one\ntwo[2J end"}, character(U'x')}));
}

TEST_F(Editor, TheLineNeverHoldsAControlCharacterAndShowsOneVisibly) {
  keys("a\xC3\x1b[2Jb\x0e\x1bMc");
  // The cut UTF-8 byte becomes U+FFFD. The escape sequence, the other control byte and ESC M all
  // vanish, so only a, U+FFFD, b and c remain.
  EXPECT_EQ(shown(), "a\uFFFDbc");
  EXPECT_EQ(screen->written().find("\x1b[2J"), std::string::npos);
  // Text put on the line by other means is drawn through the visible form too.
  console->setInput(U"x\x1b[2Jy", 8);
  EXPECT_EQ(screen->lines().back(), ">x^[[2Jy");
  EXPECT_EQ(screen->written().find("\x1b[2Jy"), std::string::npos);
}

TEST_F(Editor, TypingAtTheEndWritesOnlyTheNewCharacters) {
  keys("ab");
  screen->clearWritten();
  keys("c");
  EXPECT_EQ(screen->written(), "c");
  // ">abc" plus "defghi" fills all ten cells, so the cursor wraps to row 1, column 0.
  keys("defghi");  // fills the row of 10 columns: the cursor goes to the next row
  EXPECT_EQ(screen->cursorRow(), 1);
  EXPECT_EQ(screen->cursorColumn(), 0);
  screen->clearWritten();
  keys("\x1b[D");
  // Moving from row 1, column 0 back to row 0, column 9 writes cursor motion only, with no text
  // redrawn.
  EXPECT_EQ(screen->written(), "\r\x1b[1A\x1b[9C") << "a cursor move is only a motion";
}

TEST_F(Editor, APasteIsInsertedInOneShortUpdate) {
  const std::string pasted(4000, 'p');
  screen->clearWritten();
  editor->typeText(*console, decodeUtf8(pasted));
  // Bounding the output at 1000 bytes of overhead for 4000 characters rules out redrawing the line
  // once per character.
  EXPECT_LT(screen->written().size(), 4000u + 1000u);
  // 4001 cells in rows of ten make 401 rows, and the last row holds a single "p".
  EXPECT_EQ(screen->lines().back(), "p");  // ">" + 4000 characters in rows of 10
  screen->clearWritten();
  keys("\x1b[200~" + pasted + "\r\n\x1b[201~");
  EXPECT_LT(screen->written().size(), 4000u + 1000u);
  // The paste ends in a line break, yet it is inserted, not submitted, so the line grows to 8000
  // characters.
  EXPECT_EQ(console->inputText().size(), 8000u) << "a one-line paste waits for Enter";
}

// The readline keys, each from a line with the cursor at "|".
TEST_F(Editor, ReadlineKeys) {
  const struct {
    std::string_view before;
    std::string_view keys;
    std::string_view after;
  } cases[] = {
      {"one two|", "\x01", "|one two"},
      {"|one two", "\x05", "one two|"},
      {"one two|", "\x02\x02", "one t|wo"},
      {"|one two", "\x06", "o|ne two"},
      {"one two three|", "\x1b" "b\x1b" "b", "one |two three"},
      {"|one two three", "\x1b" "f\x1b" "f", "one two| three"},
      {"one two|", "\x1b[1;5D", "one |two"},
      {"|one two", "\x1b[1;5C", "one| two"},
      {"/msg bob hi|", "\x17", "/msg bob |"},
      {"a-b c-d|", "\x1b\x7f", "a-b |"},
      {"one |two three", "\x1b" "d", "one | three"},
      {"one |two", "\x15", "|two"},
      {"one |two", "\x0b", "one |"},
      {"one |two", "\x0b\x01\x19", "two|one "},
      {"ab|", "\x14", "ba|"},
      {"a|bc", "\x14", "ba|c"},
      {"one two|", "\x1b\x1b", "|"},
  };
  for (const auto& c : cases) {
    // The "|" is removed, and the cursor is set to its index counted in code points of the prefix.
    const std::size_t cursor = c.before.find('|');
    std::string text(c.before);
    text.erase(cursor, 1);
    // In the cases above, the word deletions stop at spaces only: "a-b c-d" loses "c-d" whole.
    // KillToEnd, Home, Yank moves the killed "two" to the front.
    console->setInput(decodeUtf8(text), decodeUtf8(text.substr(0, cursor)).size());
    keys(c.keys);
    EXPECT_EQ(withCursor(), c.after) << c.before << " + " << ::testing::PrintToString(std::string(c.keys));
  }
}

TEST_F(Editor, CtrlLClearsTheScreenAndKeepsTheLine) {
  console->writeLine(-1, false, "old");
  // Redraw clears the screen, including "old". It then draws the prompt and line again with the
  // cursor back before 'c', at column 3.
  keys("abc\x1b[D\x0c");
  EXPECT_EQ(screen->lines(), (std::vector<std::string>{">abc"}));
  EXPECT_EQ(screen->cursorColumn(), 3);
}

class TallDraft : public Editor {
 protected:
  TallDraft() : Editor(10, 4) {}
};

TEST_F(TallDraft, HomeShowsTheStartOfADraftTallerThanTheWindow) {
  // ">" plus 61 characters is 62 cells, which makes seven rows of ten, and only the last four fit
  // the window.
  keys(std::string(60, 'a') + "z");  // ">" + 61 characters: seven rows of ten
  EXPECT_EQ(screen->screenLines().back(), "az");
  // Home scrolls the prompt row to the top of the window, with the cursor just after ">".
  keys("\x1b[H");
  EXPECT_EQ(screen->screenRow(), 0);
  EXPECT_EQ(screen->cursorColumn(), 1);
  EXPECT_EQ(screen->screenLines()[0], ">aaaaaaaaa") << "the prompt row is on the screen";
  keys("X");
  EXPECT_EQ(screen->screenLines()[0], ">Xaaaaaaaa");
  EXPECT_EQ(screen->screenRow(), 0);
  EXPECT_EQ(screen->cursorColumn(), 2);
  // After the insert there are 63 cells, so End shows a last row of "aaz" on window row 3, column
  // 3.
  keys("\x1b[F");
  EXPECT_EQ(screen->screenLines().back(), "aaz");
  EXPECT_EQ(screen->screenRow(), 3);
  EXPECT_EQ(screen->cursorColumn(), 3);
  EXPECT_EQ(screen->screensPushedToScrollback(), 0);
}

TEST_F(TallDraft, TypingAfterClsPushesNothingIntoTheScrollback) {
  console->writeLine(-1, false, "before");
  console->clearScreen();
  const int pushes = screen->screensPushedToScrollback();
  // "abc", then Backspace, Left and Delete leave just "a". None of these edits may push the
  // cleared screen up.
  keys("abc\x7f\x1b[D\x1b[3~");
  console->writeLine(-1, false, "line");
  EXPECT_EQ(screen->screensPushedToScrollback(), pushes);
  EXPECT_EQ(screen->screenLines(), (std::vector<std::string>{"line", ">a"}));
}

TEST_F(Editor, TabCompletesCommandsNicksAndChannels) {
  std::vector<std::pair<CompletionKind, std::string>> asked;
  // The source returns prefix matches. The editor asks it with a kind picked from the word's
  // position and its leading character.
  editor->setCompletionSource([&](CompletionKind kind, std::string_view word) {
    asked.emplace_back(kind, std::string(word));
    std::vector<std::string> all;
    if (kind == CompletionKind::Command) all = {"/join", "/list", "/leave"};
    if (kind == CompletionKind::Channel) all = {"#Main", "#Mainland"};
    if (kind == CompletionKind::Nick) all = {"bob", "bobby", "carol"};
    std::vector<std::string> matches;
    for (const auto& name : all) {
      if (name.starts_with(word)) matches.push_back(name);
    }
    return matches;
  });
  const struct {
    std::string_view typed;
    std::string_view after;
  } cases[] = {
      {"/jo\t", "/join |"},
      {"/l\t", "/l|"},           // "/list" and "/leave": listed, nothing common to add
      {"car\t", "carol: |"},     // a nick starting the line is addressed
      {"hi car\t", "hi carol |"},
      {"hi b\t", "hi bob|"},     // "bob" and "bobby": their common prefix
      {"/join #Ma\t", "/join #Main|"},
      {"zed\t", "zed|"},         // no match: nothing changes
  };
  for (const auto& c : cases) {
    console->setInput({}, 0);
    keys(c.typed);
    EXPECT_EQ(withCursor(), c.after) << c.typed;
  }
  // Each case asks the source once, so asked[i] belongs to case i; asked[5] is the "/join #Ma"
  // case.
  EXPECT_EQ(asked[0], (std::pair<CompletionKind, std::string>{CompletionKind::Command, "/jo"}));
  EXPECT_EQ(asked[5], (std::pair<CompletionKind, std::string>{CompletionKind::Channel, "#Ma"}));
  auto timesWritten = [&](std::string_view text) {
    std::size_t count = 0;
    // The search resumes one past each hit, so overlapping occurrences would be counted too.
    for (auto at = screen->written().find(text); at != std::string::npos; at = screen->written().find(text, at + 1)) {
      ++count;
    }
    return count;
  };
  // The "/l" case listed its two matches once, separated by two spaces.
  EXPECT_EQ(timesWritten("/list  /leave\n"), 1u);
  console->setInput(U"/join #Main", 11);
  keys("\t");
  // The written output is not cleared. The earlier "/join #Ma" Tab extended the word without
  // listing, so this Tab, which adds nothing, lists the matches, and one occurrence in total shows
  // no repeat.
  EXPECT_EQ(timesWritten("#Main  #Mainland\n"), 1u) << "several matches are listed once";
}

TEST_F(Editor, CtrlRSearchesTheHistoryNewestFirst) {
  keys("/join #a\r/msg bob hi\r/join #b\rhello\r");
  // "par" is the draft that Ctrl+G later restores. The search matches the newest entry, "/join
  // #b", and puts the cursor at the match.
  keys("par\x12jo");
  EXPECT_EQ(withCursor(), "/|join #b");
  EXPECT_NE(screen->written().find("(reverse-i-search)'jo': "), std::string::npos);
  keys("\x12");
  EXPECT_EQ(withCursor(), "/|join #a") << "Ctrl+R again: an older entry";
  keys("\x07");
  EXPECT_EQ(withCursor(), "par|") << "Ctrl+G puts the line back";
  EXPECT_EQ(screen->lines().back(), ">par");

  // End and '!' act on the found entry, which stays as the line.
  keys("\x12" "bob\x05!");
  EXPECT_EQ(withCursor(), "/msg bob hi!|") << "another key keeps the entry and acts";
  // The line is emptied with Home and KillToEnd, then the search for "msg" runs; Enter returns the
  // found entry.
  keys("\x01\x0b\x12msg\r");
  EXPECT_EQ(line, "/msg bob hi") << "Enter runs the entry found";
}

TEST_F(Editor, APasteOfSeveralLinesAsksOnceAndSendsOnlyOnYes) {
  // The prompt name supplies the channel that the question callback receives.
  console->setPromptName("#Main");
  editor->setPasteQuestion([](std::size_t lines, std::string_view channel) {
    return "Send " + std::to_string(lines) + " lines to " + std::string(channel) + "? [y/N]";
  });
  EXPECT_EQ(keys("\x1b[200~one\ntwo\nthree\n\x1b[201~"), 0);
  EXPECT_NE(screen->written().find("Send 3 lines to #Main? [y/N]\n"), std::string::npos);
  EXPECT_EQ(keys("n"), 0);
  EXPECT_EQ(editor->nextPastedLine(line), 0) << "nothing is sent on no";
  EXPECT_EQ(shown(), "");

  // With CRLF breaks and no trailing break, three lines are still counted. The answer "y" returns
  // the first line, and nextPastedLine returns each following one, then 0.
  keys("\x1b[200~one\r\ntwo\r\nthree\x1b[201~");
  EXPECT_EQ(keys("y"), 3);
  EXPECT_EQ(line, "one");
  EXPECT_EQ(editor->nextPastedLine(line), 3);
  EXPECT_EQ(line, "two");
  EXPECT_EQ(editor->nextPastedLine(line), 5);
  EXPECT_EQ(line, "three");
  EXPECT_EQ(editor->nextPastedLine(line), 0);
}

}  // namespace
}  // namespace corvatel
