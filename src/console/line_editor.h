// The editing rules of the command line, one key at a time, applied to the
// console's input area: typing in insert or overwrite mode, the cursor keys,
// Backspace and Delete, Enter, and recall from the history; beside them the
// readline keys terminal users expect (word moves and deletes, kill and yank,
// transpose, clear), Tab completion and bracketed paste. The line never holds a
// control character.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/history.h"
#include "console/keys.h"

namespace corvatel {

// Results of handling a key (a positive value is the length of a completed line).
inline constexpr int kLineInterrupted = -2;  // Ctrl+C or Ctrl+Backspace
inline constexpr int kInputEnded = -1;       // end of input, Ctrl+D on an empty line
inline constexpr int kNoLineYet = 0;

// What Tab completes, decided from the word before the cursor.
enum class CompletionKind {
  Command,  // the first word, after "/"
  Channel,  // a word starting with "#" or "@"
  Nick,     // any other word
};

// Candidates for a word being completed, best first (the layer that owns the
// names supplies them: the command table, the roster). `word` is the typed
// prefix, "/" or "#" included; candidates are whole words in the same form.
using CompletionSource = std::function<std::vector<std::string>(CompletionKind kind, std::string_view word)>;

// The question asked before a paste of several lines is sent, given the count.
using PasteQuestion = std::function<std::string(std::size_t lines)>;

class LineEditor {
 public:
  explicit LineEditor(CommandHistory& history) : history_(history) {}

  // Handles one key on the input area of `console`, which the caller names at
  // every call (the process's console may be replaced between keys) and whose
  // lock it holds. On a completed line stores it (without trailing white
  // space) in `line` and returns its length in UTF-16 units.
  int handle(Console& console, const Key& key, std::string& line);
  // Types several characters as one update (keys that came in one read).
  void typeText(Console& console, std::u32string_view text);
  // A line of a confirmed paste still waiting to be returned, if any: stores
  // it in `line` and returns its length; 0 when none waits.
  int nextPastedLine(std::string& line);

  bool overwriteMode() const { return overwriteMode_; }
  // A paste of several lines waits for the answer to its question.
  bool waitingForAnswer() const { return !heldPaste_.empty(); }
  void setCompletionSource(CompletionSource source) { completion_ = std::move(source); }
  void setPasteQuestion(PasteQuestion question) { pasteQuestion_ = std::move(question); }

 private:
  void type(Console& console, char32_t c);
  void eraseRange(Console& console, std::size_t from, std::size_t to, bool kill);
  int enter(Console& console, std::string& line);
  void recallPrevious(Console& console);
  void recallNext(Console& console);
  void transpose(Console& console);
  void complete(Console& console);
  void paste(Console& console, const std::u32string& text);
  void answerPaste(Console& console, const Key& key);

  CommandHistory& history_;
  bool overwriteMode_ = false;
  std::u32string killed_;  // the last text killed, for Ctrl+Y
  CompletionSource completion_;
  std::vector<std::u32string> listed_;  // the candidates listed last
  PasteQuestion pasteQuestion_;
  std::vector<std::u32string> heldPaste_;  // lines waiting for the answer
  std::deque<std::u32string> pastedLines_;  // confirmed lines not yet returned
};

}  // namespace corvatel
