// The console: every line the program prints goes through one Console, which
// keeps the input area (prompt, typed text, cursor) in memory and, on a
// terminal, lifts it off the screen, prints the line above it and draws it back
// with the cursor where it was, so lines printed by other threads never cut into
// what the user is typing. Without a terminal it prints plain lines only.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/terminal.h"

namespace corvatel {

class Console {
 public:
  struct Options {
    bool outputIsTerminal = false;  // draw a prompt and an input area
    bool colors = false;            // emit colour sequences (off with NO_COLOR)
  };

  Console(std::unique_ptr<Terminal> terminal, Options options);

  // Serialises every change of the screen and of the input area. Taken inside
  // rosterLock when both are needed, never the other way round.
  std::recursive_mutex& lock() { return lock_; }
  bool outputIsTerminal() const { return options_.outputIsTerminal; }

  // Prints one line (an empty text prints nothing but still redraws the prompt
  // and the input). Returns the number of characters printed.
  int writeLine(int color, bool inverse, std::string_view text);

  // Rings the terminal's bell (BEL). Without a terminal there is nothing to
  // ring: returns false.
  bool ringBell();
  // Sets the terminal's window title (OSC 2) to `title` with its control
  // characters made visible, so no text can end the sequence early or start
  // another. Without a terminal: nothing.
  void setTitle(std::string_view title);
  // Empties the screen and draws the prompt at its top.
  void clearScreen();

  // The channel name the prompt shows before ">", empty for none.
  void setPromptName(std::string_view name);
  // Callers hold lock().
  const std::string& promptName() const { return promptName_; }
  // Shows `prompt` in place of the channel prompt (the history search's), or
  // the channel prompt again for an empty text. Callers hold lock().
  void setPromptOverride(std::string prompt);

  // The input area, for the line editor; callers hold lock(). Every change is
  // shown at once with one write.
  const std::u32string& inputText() const { return text_; }
  std::size_t inputCursor() const { return cursor_; }
  void setInput(std::u32string text, std::size_t cursor);
  void setCursor(std::size_t cursor);
  // Takes the typed text off the screen, leaving an empty input after a fresh
  // prompt; returns the text without trailing white space.
  std::u32string takeInput();
  // Draws the input area again, as after a terminal resize. Any thread may
  // call it; it takes lock() itself.
  void redrawInput();
  // Empties the screen, keeping the typed text and cursor (Ctrl+L).
  void clearScreenKeepingInput();
  // Takes the prompt and input off the screen for good, so the shell's prompt
  // that follows the program starts on a clean row. Later lines print plain.
  void closeInputArea();

 private:
  std::string eraseInputArea();
  std::string drawInputArea();
  // Erases and draws the input area in one write; the caller holds lock_.
  void showInput();
  // Writes only the characters appended after `shownLength` when the cursor
  // was and stays at the end; false when a full redraw is needed.
  bool appendInput(std::size_t shownLength);
  // Rows between the first drawn row and the terminal cursor now, after a
  // possible resize since the drawing.
  int rowsAboveCursor();
  std::u32string promptText() const;

  std::unique_ptr<Terminal> terminal_;
  Options options_;
  std::recursive_mutex lock_;
  std::string promptName_;
  std::string promptOverride_;  // shown instead of promptName_ + ">" when not empty
  std::u32string text_;     // the typed characters
  std::size_t cursor_ = 0;  // insertion point, 0..text_.size()
  bool drawn_ = false;      // the input area is on the screen
  int drawnWidth_ = 0;      // terminal width when it was drawn
  int firstRow_ = 0;        // first layout row on the screen; rows above it scrolled away
  int cursorRow_ = 0;       // layout row of the terminal cursor
};

// The process's console. Until openConsole runs it prints plain lines to
// standard output.
Console& console();
// Puts `replacement` in place of the process's console and returns the old one
// (tests capture output this way).
std::unique_ptr<Console> replaceConsole(std::unique_ptr<Console> replacement);

}  // namespace corvatel
