#include "console/console.h"

#include <algorithm>
#include <vector>

#include "base/utf8.h"
#include "console/colors.h"
#include "console/screen_layout.h"
#include "platform/posix_terminal.h"

namespace corvatel {
namespace {

// Escape sequences this file emits:
//   CR, CR LF                      to column 0, to the next row
//   CSI n A, CSI n B, CSI n C      cursor up n rows, down n rows, right n columns
//   CSI C CSI J CR CSI K           erase from the cursor's row down (see kEraseBelow)
//   CSI H CSI 2J CSI 3J            clear the screen and its scrollback (cls)
//   BEL                            the bell (a beep, a notification)
//   OSC 2 ; text BEL               the window title, when notifications set it
//   SGR colours                    around printed lines (colors.h)
//
// Erasing from column 0 down with a plain CSI J is not used: tmux (scroll-on-clear)
// takes CSI J at the top-left corner for a clear of the whole screen and pushes a
// copy of it into the scrollback, once per key after a cls. Erasing from column 1
// down and then the first row on its own has the same effect without that.
constexpr std::string_view kEraseBelow = "\x1b[C\x1b[J\r\x1b[K";
constexpr std::string_view kClearScreen = "\x1b[H\x1b[2J\x1b[3J";
std::string cursorUp(int rows) { return "\x1b[" + std::to_string(rows) + "A"; }
std::string cursorDown(int rows) { return "\x1b[" + std::to_string(rows) + "B"; }
std::string cursorRight(int columns) { return "\x1b[" + std::to_string(columns) + "C"; }

std::string visibleUtf8(char32_t c) { return encodeUtf8(visibleCharacter(c)); }

std::unique_ptr<Console>& consoleSlot() {
  static std::unique_ptr<Console> slot =
      std::make_unique<Console>(std::make_unique<FdTerminal>(1), Console::Options{});
  return slot;
}

bool isTrailingBlank(char32_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

Console& console() { return *consoleSlot(); }

std::unique_ptr<Console> replaceConsole(std::unique_ptr<Console> replacement) {
  auto previous = std::move(consoleSlot());
  consoleSlot() = std::move(replacement);
  return previous;
}

Console::Console(std::unique_ptr<Terminal> terminal, Options options)
    : terminal_(std::move(terminal)), options_(options) {}

std::u32string Console::promptText() const {
  return decodeUtf8(promptOverride_.empty() ? promptName_ + ">" : promptOverride_);
}

void Console::setPromptOverride(std::string prompt) {
  std::lock_guard guard(lock_);
  if (!options_.outputIsTerminal) {
    promptOverride_ = std::move(prompt);
    return;
  }
  // Erased with the prompt it was drawn with, drawn with the new one.
  std::string out = eraseInputArea();
  promptOverride_ = std::move(prompt);
  out += drawInputArea();
  terminal_->write(out);
}

// After a resize the terminal may have re-wrapped the drawn rows to its new
// width (tmux, VTE and most others do) or left them as they were (xterm). The
// cursor is then as many rows below the first drawn row as one of the two
// layouts says; going up the smaller number never reaches above the input
// area, so printed output is never erased. A re-wrapping terminal narrowed this
// way may keep the input's first rows above the redrawn area.
int Console::rowsAboveCursor() {
  const int asDrawn = cursorRow_ - firstRow_;
  const int width = terminal_->columns();
  if (width == drawnWidth_ || asDrawn == 0) return asDrawn;
  const ScreenLayout drawnLayout(promptText(), text_, drawnWidth_);
  // The characters drawn before the cursor, re-wrapped to the new width.
  std::size_t first = 0;
  if (firstRow_ > 0) {
    while (first < text_.size() && drawnLayout.cellOf(first).row < firstRow_) ++first;
  }
  const std::u32string prompt = firstRow_ == 0 ? promptText() : std::u32string();
  const std::u32string_view before = std::u32string_view(text_).substr(first, cursor_ > first ? cursor_ - first : 0);
  const int rewrapped = ScreenLayout(prompt, before, width).end().row;
  return std::min(asDrawn, rewrapped);
}

std::string Console::eraseInputArea() {
  if (!drawn_) return {};
  std::string out = "\r";
  if (const int up = rowsAboveCursor(); up > 0) out += cursorUp(up);
  out += kEraseBelow;
  drawn_ = false;
  cursorRow_ = 0;
  return out;
}

// Draws the rows of the input area that fit on the screen: all of them when
// they do, else a window of the terminal's height that holds the cursor (the
// rows above it would scroll into the scrollback, where the cursor cannot go).
std::string Console::drawInputArea() {
  const std::u32string prompt = promptText();
  const int width = terminal_->columns();
  const int height = terminal_->rows();
  const ScreenLayout layout(prompt, text_, width);
  const ScreenCell end = layout.end();
  const ScreenCell target = layout.cellOf(cursor_);
  int first = 0;
  int last = end.row;
  if (height > 0 && layout.rows() > height) {
    first = std::clamp(firstRow_, std::max(0, target.row - height + 1), target.row);
    first = std::min(first, layout.rows() - height);
    last = first + height - 1;
  }
  std::string out;
  for (std::size_t i = 0; i < prompt.size(); ++i) {
    const int row = layout.promptCell(i).row;
    if (row >= first && row <= last) out += visibleUtf8(prompt[i]);
  }
  for (std::size_t i = 0; i < text_.size(); ++i) {
    const int row = layout.cellOf(i).row;
    if (row > last) break;
    if (row >= first) out += visibleUtf8(text_[i]);
  }
  int row = last;
  if (last == end.row) {
    // A text that fills its last row exactly leaves the terminal waiting to
    // wrap; move to the next row so the end position is a real cell.
    if (layout.endsFullRow()) out += "\r\n";
  }
  const bool atTarget = last == end.row && target.row == end.row && target.column == end.column;
  if (!atTarget) {
    out += "\r";
    if (row > target.row) out += cursorUp(row - target.row);
    if (target.column > 0) out += cursorRight(target.column);
  }
  cursorRow_ = target.row;
  firstRow_ = first;
  drawnWidth_ = width;
  drawn_ = true;
  return out;
}

bool Console::appendInput(std::size_t shownLength) {
  const int width = terminal_->columns();
  if (!drawn_ || width != drawnWidth_ || cursor_ != text_.size() || shownLength > text_.size()) return false;
  const ScreenLayout layout(promptText(), text_, width);
  std::string out;
  for (std::size_t i = shownLength; i < text_.size(); ++i) out += visibleUtf8(text_[i]);
  if (layout.endsFullRow() && shownLength < text_.size()) out += "\r\n";
  cursorRow_ = layout.end().row;
  // Rows written past the bottom of the screen scrolled the first ones away.
  if (const int height = terminal_->rows(); height > 0) firstRow_ = std::max(firstRow_, cursorRow_ - height + 1);
  terminal_->write(out);
  return true;
}

int Console::writeLine(int color, bool inverse, std::string_view text) {
  std::lock_guard guard(lock_);
  if (!options_.outputIsTerminal) {
    if (!text.empty()) terminal_->write(std::string(text) + "\n");
    return static_cast<int>(utf16Length(text));
  }
  std::string out = eraseInputArea();
  if (!text.empty()) {
    const std::string colors = options_.colors ? colorSequence(color, inverse) : std::string();
    out += colors;
    out += text;
    if (!colors.empty()) out += kResetColors;
    out += "\n";
  }
  out += drawInputArea();
  terminal_->write(out);
  return static_cast<int>(utf16Length(text));
}

bool Console::ringBell() {
  std::lock_guard guard(lock_);
  if (!options_.outputIsTerminal) return false;
  terminal_->write("\a");
  return true;
}

void Console::setTitle(std::string_view title) {
  std::lock_guard guard(lock_);
  if (!options_.outputIsTerminal) return;
  // Line feeds and tabs, which visibleText keeps, have no place in a title.
  std::string text = visibleText(title);
  for (char& c : text) {
    if (c == '\n' || c == '\t') c = ' ';
  }
  terminal_->write("\x1b]2;" + text + "\a");
}

void Console::clearScreen() {
  std::lock_guard guard(lock_);
  if (options_.outputIsTerminal) {
    terminal_->write(kClearScreen);
    drawn_ = false;
    cursorRow_ = 0;
    firstRow_ = 0;
    text_.clear();
    cursor_ = 0;
  }
  writeLine(kDefaultColor, false, {});
}

void Console::setPromptName(std::string_view name) {
  std::lock_guard guard(lock_);
  promptName_ = visibleText(name);
}

void Console::showInput() {
  if (!options_.outputIsTerminal) return;
  std::string out = eraseInputArea();
  out += drawInputArea();
  terminal_->write(out);
}

void Console::clearScreenKeepingInput() {
  std::lock_guard guard(lock_);
  if (!options_.outputIsTerminal) return;
  drawn_ = false;
  cursorRow_ = 0;
  firstRow_ = 0;
  terminal_->write(std::string(kClearScreen) + drawInputArea());
}

void Console::setInput(std::u32string text, std::size_t cursor) {
  std::lock_guard guard(lock_);
  // Typing at the end of the line writes only what was added: a paste of
  // thousands of characters is one short write, not a redraw per character.
  const bool wasAtEnd = cursor_ == text_.size();
  const std::size_t shownLength = text_.size();
  const bool appended = wasAtEnd && text.size() >= shownLength && text.compare(0, shownLength, text_) == 0;
  text_ = std::move(text);
  cursor_ = std::min(cursor, text_.size());
  if (!options_.outputIsTerminal) return;
  if (appended && appendInput(shownLength)) return;
  showInput();
}

void Console::setCursor(std::size_t cursor) {
  std::lock_guard guard(lock_);
  cursor_ = std::min(cursor, text_.size());
  if (!options_.outputIsTerminal) return;
  // A move within the rows on the screen is only a cursor motion.
  const int width = terminal_->columns();
  const int height = terminal_->rows();
  if (drawn_ && width == drawnWidth_) {
    const ScreenLayout layout(promptText(), text_, width);
    const ScreenCell target = layout.cellOf(cursor_);
    if (target.row >= firstRow_ && (height <= 0 || target.row < firstRow_ + height)) {
      std::string out = "\r";
      if (cursorRow_ > target.row) out += cursorUp(cursorRow_ - target.row);
      if (cursorRow_ < target.row) out += cursorDown(target.row - cursorRow_);
      if (target.column > 0) out += cursorRight(target.column);
      cursorRow_ = target.row;
      terminal_->write(out);
      return;
    }
  }
  showInput();
}

std::u32string Console::takeInput() {
  std::lock_guard guard(lock_);
  std::u32string taken = std::move(text_);
  text_.clear();
  cursor_ = 0;
  while (!taken.empty() && isTrailingBlank(taken.back())) taken.pop_back();
  showInput();
  return taken;
}

// Called by the signal thread on a resize while the main thread may be
// editing: the text and cursor are read only under the lock.
void Console::redrawInput() {
  std::lock_guard guard(lock_);
  showInput();
}

void Console::closeInputArea() {
  std::lock_guard guard(lock_);
  if (!options_.outputIsTerminal) return;
  terminal_->write(eraseInputArea());
  options_ = Options{};
}

}  // namespace corvatel
