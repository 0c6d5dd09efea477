#include "console/line_editor.h"

#include <gtest/gtest.h>

#include "console/keys.h"
#include "support/screen_terminal.h"

namespace corvatel {
namespace {

using testing::ScreenTerminal;

class Editor : public ::testing::Test {
 protected:
  Editor() {
    auto terminal = std::make_unique<ScreenTerminal>(10);
    screen = terminal.get();
    console = std::make_unique<Console>(std::move(terminal), Console::Options{true, false});
    editor = std::make_unique<LineEditor>(history);
    console->writeLine(-1, false, "");
  }

  // Feeds keys as a terminal sends them; returns the last result.
  int keys(std::string_view bytes) {
    std::vector<Key> decoded;
    decoder.feed(bytes, decoded);
    int result = 0;
    for (const Key& key : decoded) result = editor->handle(*console, key, line);
    return result;
  }
  std::string shown() const { return encodeUtf8(console->inputText()); }

  ScreenTerminal* screen;
  std::unique_ptr<Console> console;
  CommandHistory history;
  std::unique_ptr<LineEditor> editor;
  KeyDecoder decoder;
  std::string line;
};

constexpr std::string_view kHome = "\x1b[H", kEnd = "\x1b[F", kLeft = "\x1b[D", kRight = "\x1b[C", kUp = "\x1b[A",
                           kDown = "\x1b[B", kInsert = "\x1b[2~", kDelete = "\x1b[3~";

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
  EXPECT_EQ(keys("\r"), 0) << "an empty line is no line";
  EXPECT_TRUE(history.entries().empty());
  EXPECT_EQ(keys("ab  \r"), 2);
  EXPECT_EQ(line, "ab");
  EXPECT_EQ(history.entries().back(), U"ab");
  EXPECT_EQ(shown(), "");
  keys("x\ty");
  EXPECT_EQ(shown(), "xy") << "tab is ignored";
}

TEST_F(Editor, HistoryRecallFollowsTheEntriesAndKeepsTheHalfTypedLine) {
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

  keys("\r");
  keys("note");
  keys(kUp);
  EXPECT_EQ(shown(), "a") << "the half-typed line is filed, the entry before it shown";
  EXPECT_EQ(history.entries(), (std::deque<std::u32string>{U"b", U"a", U"note"}));
  keys(kDown);
  EXPECT_EQ(shown(), "note");
}

TEST_F(Editor, CapacityLimitsTheHistory) {
  history.setCapacity(2);
  keys("a\rb\rc\r");
  EXPECT_EQ(history.entries(), (std::deque<std::u32string>{U"b", U"c"}));
  history.setCapacity(0);
  CommandHistory none(0);
  LineEditor forgetful(none);
  std::vector<Key> decoded;
  decoder.feed("z\r", decoded);
  for (const Key& key : decoded) forgetful.handle(*console, key, line);
  EXPECT_EQ(line, "z") << "lines are still returned";
  EXPECT_TRUE(none.entries().empty());
  forgetful.handle(*console, {KeyKind::Up}, line);
  EXPECT_EQ(shown(), "");
}

TEST_F(Editor, InterruptAndEndOfInput) {
  EXPECT_EQ(keys("\x03"), kLineInterrupted);
  EXPECT_EQ(keys("\x1b[127;5u"), kLineInterrupted) << "Ctrl+Backspace";
  EXPECT_EQ(keys("\x04"), kInputEnded) << "Ctrl+D on an empty line";
  keys("a");
  EXPECT_EQ(keys("\x04"), 0) << "Ctrl+D with text does nothing";
}

TEST(KeyDecoder, DecodesSequencesAndNeverInsertsEscapes) {
  KeyDecoder decoder;
  std::vector<Key> keys;
  decoder.feed("\x1bOH\x1b[4~\x1b[1;5C\x1b\x1b[99~q\xC3", keys);
  decoder.feed("\xA9", keys);
  const std::vector<Key> expected = {{KeyKind::Home}, {KeyKind::End}, {KeyKind::Right},
                                     {KeyKind::Character, U'q'}, {KeyKind::Character, U'\u00e9'}};
  EXPECT_EQ(keys, expected);
  keys.clear();
  decoder.feed("\x1b", keys);
  decoder.feed("x", keys);
  EXPECT_EQ(keys, (std::vector<Key>{{KeyKind::Character, U'x'}})) << "a lone ESC is dropped";
}

}  // namespace
}  // namespace corvatel
