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

// The word before the cursor that Tab completes.
struct CompletionQuery {
  CompletionKind kind = CompletionKind::Nick;
  std::string word;
};

// The question asked before a paste of several lines is sent, given the count
// and the prompt's channel name (empty for none). Called with the console's
// lock held: it must not take rosterLock.
using PasteQuestion = std::function<std::string(std::size_t lines, std::string_view channel)>;

class LineEditor {
 public:
  explicit LineEditor(CommandHistory& history) : history_(history) {}

  // Handles one key on the input area of `console`, which the caller names at
  // every call (the process's console may be replaced between keys) and whose
  // lock it holds. On a completed line stores it (without trailing white
  // space) in `line` and returns its length in UTF-16 units. Tab here asks the
  // completion source under that lock; a caller whose source takes rosterLock
  // uses completionQuery and complete instead.
  int handle(Console& console, const Key& key, std::string& line);
  // Types several characters as one update (keys that came in one read).
  void typeText(Console& console, std::u32string_view text);
  // A line of a confirmed paste still waiting to be returned, if any: stores
  // it in `line` and returns its length; 0 when none waits.
  int nextPastedLine(std::string& line);

  bool overwriteMode() const { return overwriteMode_; }
  // A paste of several lines waits for the answer to its question.
  bool waitingForAnswer() const { return !heldPaste_.empty(); }
  // Characters are plain text to type, not answers or a search query.
  bool typesText() const { return heldPaste_.empty() && !searching_; }
  void setCompletionSource(CompletionSource source) { completion_ = std::move(source); }
  const CompletionSource& completionSource() const { return completion_; }
  // Tab in two steps, so the candidates can be looked up without the
  // console's lock (the source may take rosterLock, which comes first): the
  // word to complete, then the completion with the candidates found for it.
  CompletionQuery completionQuery(const Console& console) const;
  void complete(Console& console, const CompletionQuery& query, const std::vector<std::string>& candidates);
  void setPasteQuestion(PasteQuestion question) { pasteQuestion_ = std::move(question); }

 private:
  void type(Console& console, char32_t c);
  void eraseRange(Console& console, std::size_t from, std::size_t to, bool kill);
  int enter(Console& console, std::string& line);
  void recallPrevious(Console& console);
  void recallNext(Console& console);
  void transpose(Console& console);
  void paste(Console& console, const std::u32string& text);
  void answerPaste(Console& console, const Key& key);
  // Ctrl+R: true when the key was taken by the search.
  bool search(Console& console, const Key& key);
  void showSearch(Console& console, bool older);
  void endSearch(Console& console, bool keepMatch);

  CommandHistory& history_;
  bool overwriteMode_ = false;
  std::u32string killed_;  // the last text killed, for Ctrl+Y
  CompletionSource completion_;
  std::vector<std::u32string> listed_;  // the candidates listed last
  PasteQuestion pasteQuestion_;
  std::vector<std::u32string> heldPaste_;  // lines waiting for the answer
  std::deque<std::u32string> pastedLines_;  // confirmed lines not yet returned
  // The history search: on while `searching_`; the typed query, the entry
  // shown (index into the history, entries().size() for none) and the line
  // to put back when it is cancelled.
  bool searching_ = false;
  std::u32string query_;
  std::size_t match_ = 0;
  std::u32string beforeSearch_;
  std::size_t cursorBeforeSearch_ = 0;
};

}  // namespace corvatel
