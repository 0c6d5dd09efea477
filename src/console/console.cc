#include "console/console.h"

#include <vector>

#include "base/utf8.h"
#include "console/colors.h"
#include "console/screen_layout.h"
#include "platform/posix_terminal.h"

namespace corvatel {
namespace {

// Escape sequences this file emits.
constexpr std::string_view kEraseBelow = "\x1b[J";
std::string cursorUp(int rows) { return "\x1b[" + std::to_string(rows) + "A"; }
std::string cursorRight(int columns) { return "\x1b[" + std::to_string(columns) + "C"; }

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

std::u32string Console::promptText() const { return decodeUtf8(promptName_ + ">"); }

std::string Console::eraseInputArea() {
  if (!drawn_) return {};
  std::string out = "\r";
  if (cursorRow_ > 0) out += cursorUp(cursorRow_);
  out += kEraseBelow;
  drawn_ = false;
  cursorRow_ = 0;
  return out;
}

std::string Console::drawInputArea() {
  const std::u32string prompt = promptText();
  const ScreenLayout layout(prompt, text_, terminal_->columns());
  std::string out = encodeUtf8(prompt) + encodeUtf8(text_);
  // A text that fills its last row exactly leaves the terminal waiting to wrap;
  // move to the next row so the end position is a real cell.
  if (layout.endsFullRow()) out += "\r\n";
  const ScreenCell end = layout.end();
  const ScreenCell target = layout.cellOf(cursor_);
  if (end.row > target.row) out += cursorUp(end.row - target.row);
  if (end.row != target.row || end.column != target.column) {
    out += "\r";
    if (target.column > 0) out += cursorRight(target.column);
  }
  cursorRow_ = target.row;
  drawn_ = true;
  return out;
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

void Console::clearScreen() {
  std::lock_guard guard(lock_);
  if (options_.outputIsTerminal) {
    terminal_->write("\x1b[H\x1b[2J\x1b[3J");
    drawn_ = false;
    cursorRow_ = 0;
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

void Console::setInput(std::u32string text, std::size_t cursor) {
  std::lock_guard guard(lock_);
  text_ = std::move(text);
  cursor_ = std::min(cursor, text_.size());
  showInput();
}

void Console::setCursor(std::size_t cursor) {
  std::lock_guard guard(lock_);
  cursor_ = std::min(cursor, text_.size());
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
