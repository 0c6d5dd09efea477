/*
 * Drives a Console over a ScreenTerminal that models a 20-column screen and checks the rows and
 * cursor it ends with, next to pure checks of the colour helpers. Printed lines go above an input
 * area made of the prompt name, a ">" and the typed text. That area is erased and redrawn whole
 * below each new line, wraps by display columns, and becomes a bare prompt once its text is taken.
 * A console built with both options false prints plain text lines only.
 */
#include "console/console.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/utf8.h"
#include "console/colors.h"
#include "support/screen_terminal.h"

namespace corvatel {
namespace {

using testing::ScreenTerminal;

// The base attribute keeps the background in its high four bits. With 0x87 the background is 8, so
// colour 8 would vanish and drops to 0; with 0x07, colour 0 on background 0 rises to 8.
TEST(LineColors, MapsBitsAndFlipsIntensityWhenTextWouldVanish) {
  struct Case {
    int color;
    bool inverse;
    int base;
    LineColors expected;
  } cases[] = {
      {12, false, 0x07, {12, 0}},   // light red on black
      {0, false, 0x07, {8, 0}},     // black on black shows as gray
      {8, false, 0x87, {0, 8}},     // gray on gray shows as black
      {0x1C, false, 0x07, {12, 0}}, // only the low four bits count
      {4, true, 0x07, {0, 4}},      // inverse: base background on the colour
      {0, true, 0x07, {8, 0}},      // inverse black on black background
  };
  for (const auto& c : cases) {
    const LineColors got = lineColors(c.color, c.inverse, c.base);
    EXPECT_EQ(got.foreground, c.expected.foreground) << c.color << " inverse " << c.inverse;
    EXPECT_EQ(got.background, c.expected.background) << c.color << " inverse " << c.inverse;
  }
}

// Console numbers keep blue in bit 0 and red in bit 2, which ANSI swaps, and bit 3 picks the
// bright 90s range: 14 is 8+4+2, bright red and green, hence 93.
TEST(ColorSequence, UsesAnsiNumbersNotConsoleNumbers) {
  EXPECT_EQ(colorSequence(1, false), "\x1b[34m") << "console blue is ANSI 4";
  EXPECT_EQ(colorSequence(4, false), "\x1b[31m") << "console red is ANSI 1";
  EXPECT_EQ(colorSequence(14, false), "\x1b[93m") << "light yellow is bright red+green";
  // Inverse puts the colour on the background, in the 100s range when bright, with black text; the
  // default colour sends nothing, or only reverse video.
  EXPECT_EQ(colorSequence(9, true), "\x1b[30;104m");
  EXPECT_EQ(colorSequence(kDefaultColor, false), "");
  EXPECT_EQ(colorSequence(kDefaultColor, true), "\x1b[7m");
}

TEST(ColorNames, AreFoundIgnoringCase) {
  EXPECT_EQ(colorFromName("Light Blue"), 9);
  EXPECT_EQ(colorFromName("BRIGHT WHITE"), 15);
  EXPECT_EQ(colorFromName("pink"), std::nullopt);
  EXPECT_EQ(colorName(6), "yellow");
}

class ConsoleOnScreen : public ::testing::Test {
 protected:
  explicit ConsoleOnScreen(int width = 20) {
    auto terminal = std::make_unique<ScreenTerminal>(width);
    // The raw pointer keeps watching the terminal after it moves into the Console, which lives as
    // long as the fixture.
    screen = terminal.get();
    console = std::make_unique<Console>(std::move(terminal), Console::Options{true, true});
  }
  ScreenTerminal* screen;
  std::unique_ptr<Console> console;
};

TEST_F(ConsoleOnScreen, PrintedLineLeavesTypedTextAndCursorIntact) {
  console->writeLine(kDefaultColor, false, "Welcome");
  console->setPromptName("#Main");
  console->setInput(U"abc", 1);
  console->writeLine(12, false, "[12:00] <bob> hi");
  EXPECT_EQ(screen->lines(), (std::vector<std::string>{"Welcome", "[12:00] <bob> hi", "#Main>abc"}));
  EXPECT_EQ(screen->cursorRow(), 2);
  // "#Main>" takes six columns, so cursor index 1 lands on column 7; the printed line pushed the
  // input area down to row 2.
  EXPECT_EQ(screen->cursorColumn(), 7) << "after the first typed character";
  EXPECT_EQ(console->inputText(), U"abc");
}

TEST_F(ConsoleOnScreen, WrappedInputIsErasedAndRedrawnWhole) {
  console->writeLine(kDefaultColor, false, "first");
  // ">" plus 45 characters covers three rows of 20 columns.
  const std::u32string typed(45, U'x');
  console->setInput(typed, 25);
  console->writeLine(kDefaultColor, false, "second");
  console->writeLine(kDefaultColor, false, "third");
  const std::vector<std::string> expected = {"first", "second", "third", ">" + std::string(19, 'x'),
                                             std::string(20, 'x'), std::string(6, 'x')};
  EXPECT_EQ(screen->lines(), expected);
  // ">" plus 45 characters makes rows of 20, 20 and 6 columns. Cursor 25 is area column 26, on the
  // area's second row, so screen row 3+1 and column 6.
  EXPECT_EQ(screen->cursorRow(), 4);
  EXPECT_EQ(screen->cursorColumn(), 6);
}

TEST_F(ConsoleOnScreen, InputFillingItsLastRowPutsTheCursorOnTheNextRow) {
  console->writeLine(kDefaultColor, false, "x");
  console->setInput(std::u32string(19, U'y'), 19);
  // ">" plus 19 characters fills row 1 exactly, so the cursor after the last character moves to
  // column 0 of the next row rather than past the edge.
  EXPECT_EQ(screen->cursorRow(), 2);
  EXPECT_EQ(screen->cursorColumn(), 0);
  console->writeLine(kDefaultColor, false, "z");
  EXPECT_EQ(screen->lines(), (std::vector<std::string>{"x", "z", ">" + std::string(19, 'y')}));
}

TEST_F(ConsoleOnScreen, WideCharactersWrapWhole) {
  console->writeLine(kDefaultColor, false, "x");
  // ">" and nine wide characters fill 19 columns; the tenth starts a new row.
  console->setInput(std::u32string(10, U'\u4e2d'), 10);
  EXPECT_EQ(screen->cursorRow(), 2);
  // Cursor 10 is after the tenth character, which starts row 2 and ends at column 2; index 9
  // points at that character itself, so column 0.
  EXPECT_EQ(screen->cursorColumn(), 2);
  console->setCursor(9);
  EXPECT_EQ(screen->cursorRow(), 2);
  EXPECT_EQ(screen->cursorColumn(), 0);
}

TEST_F(ConsoleOnScreen, TakeInputLeavesAFreshPromptAndTrimsTrailingBlanks) {
  console->writeLine(kDefaultColor, false, "x");
  console->setInput(U"ab  ", 4);
  // The trailing blanks are dropped, the taken text leaves the screen, and the fresh ">" puts the
  // cursor at column 1.
  EXPECT_EQ(console->takeInput(), U"ab");
  EXPECT_EQ(screen->lines(), (std::vector<std::string>{"x", ">"}));
  EXPECT_EQ(screen->cursorColumn(), 1);
}

TEST_F(ConsoleOnScreen, ColouredLinesAreResetBeforeTheLineEnds) {
  screen->clearWritten();
  console->writeLine(4, false, "red");
  // Console 4 is ANSI 31, and the reset comes before the newline so the colour ends with its row.
  EXPECT_NE(screen->written().find("\x1b[31mred\x1b[0m\n"), std::string::npos);
}

// A terminal resize redraws the input area from the signal thread while the
// main thread edits it. Run under ThreadSanitizer this shows any access to the
// input area made outside the console's lock.
TEST_F(ConsoleOnScreen, RedrawFromAnotherThreadWhileTypingLeavesOneWholeInputArea) {
  console->writeLine(kDefaultColor, false, "x");
  std::atomic<bool> typing{true};
  std::thread resizes([&] {
    while (typing) console->redrawInput();
  });
  std::u32string typed;
  for (int i = 0; i < 200; ++i) {
    typed += static_cast<char32_t>(U'a' + i % 26);
    console->setInput(typed, typed.size() / 2);
  }
  typing = false;
  resizes.join();

  const std::string drawn = ">" + encodeUtf8(typed);
  std::vector<std::string> expected = {"x"};
  for (std::size_t row = 0; row * 20 < drawn.size(); ++row) expected.push_back(drawn.substr(row * 20, 20));
  EXPECT_EQ(screen->lines(), expected);
  // Cursor 100 of 200 is area column 101: row 1+5, column 1. The 201 drawn columns make ten full
  // rows and one row of a single character.
  EXPECT_EQ(screen->cursorRow(), 1 + (1 + 100) / 20);
  EXPECT_EQ(screen->cursorColumn(), (1 + 100) % 20);
}

TEST(ConsoleWithoutTerminal, PrintsPlainLinesOnly) {
  auto terminal = std::make_unique<ScreenTerminal>(80);
  ScreenTerminal* screen = terminal.get();
  Console plain(std::move(terminal), Console::Options{false, false});
  plain.setPromptName("#Main");
  plain.writeLine(4, true, "one");
  plain.writeLine(kDefaultColor, false, "");
  plain.writeLine(kDefaultColor, false, "two");
  // Colour, inverse and the prompt are ignored, and the empty line writes nothing at all.
  EXPECT_EQ(screen->written(), "one\ntwo\n");
}

}  // namespace
}  // namespace corvatel
