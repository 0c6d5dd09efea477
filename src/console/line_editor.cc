/*
 * Turns each key into an edit of the console's input line and cursor. handle dispatches on the key
 * kind, and every edit reads the console's text, builds a new string and writes it back with
 * setInput. A paste of several lines waits in heldPaste_ until the next key answers it. Confirmed
 * lines queue in pastedLines_, which handle and nextPastedLine hand out one per call. Ctrl+R sets
 * searching_, and from then on search sees each key first until a key ends the search. Tab runs
 * either in one step inside handle or in two steps: completionQuery, then complete.
 */
#include "console/line_editor.h"

#include <algorithm>

#include "base/utf8.h"
#include "console/colors.h"

namespace corvatel {
namespace {

// C0 controls, DEL and the C1 range 0x80–0x9F; printable drops exactly these.
bool isControl(char32_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F); }
bool isBlank(char32_t c) { return c == U' '; }
// Readline's words for Alt+B/F/D and Alt+Backspace: letters and digits.
bool isWordCharacter(char32_t c) {
  // Every code point from 0xC0 up also counts, so non-ASCII letters stay inside a word for the
  // word moves and deletes.
  return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || c >= 0xC0;
}

// Walks back over non-word characters, then over the word, and returns the word's first index. For
// "ab  " with the cursor at 4 it skips the two spaces, then "ab", and returns 0.
std::size_t wordStartBefore(const std::u32string& text, std::size_t cursor, bool (*inWord)(char32_t)) {
  std::size_t i = cursor;
  while (i > 0 && !inWord(text[i - 1])) --i;
  while (i > 0 && inWord(text[i - 1])) --i;
  return i;
}

// The forward mirror of wordStartBefore: it returns the index just past the next word. For "ab
// cd" from index 2 it returns 6.
std::size_t wordEndAfter(const std::u32string& text, std::size_t cursor) {
  std::size_t i = cursor;
  while (i < text.size() && !isWordCharacter(text[i])) ++i;
  while (i < text.size() && isWordCharacter(text[i])) ++i;
  return i;
}

// As a word test, notBlank makes each run of non-space characters one word, punctuation included;
// Ctrl+W and Tab use that shape.
bool notBlank(char32_t c) { return !isBlank(c); }

// The characters `text` may put on the line: no control characters.
std::u32string printable(std::u32string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (char32_t c : text) {
    if (!isControl(c)) out.push_back(c);
  }
  return out;
}

// Shrinks the first word to the part it shares with each word in turn. The vector must not be
// empty; complete only calls this with two or more matches. For "alice" and "alicia" the result is
// "alic".
std::u32string commonPrefix(const std::vector<std::u32string>& words) {
  std::u32string prefix = words.front();
  for (const auto& word : words) {
    std::size_t n = 0;
    while (n < prefix.size() && n < word.size() && prefix[n] == word[n]) ++n;
    prefix.resize(n);
  }
  return prefix;
}

}  // namespace

// Order matters. A pending paste question takes any key first, then an active search, and only
// then ordinary editing.
int LineEditor::handle(Console& console, const Key& key, std::string& line) {
  if (!heldPaste_.empty()) {
    answerPaste(console, key);
    // After a yes, the first confirmed line is returned in this same call; the rest come through
    // nextPastedLine.
    return nextPastedLine(line);
  }
  // search returns false for keys that end the search but must still act, so those keys fall
  // through to the switch.
  if (searching_ && search(console, key)) return kNoLineYet;
  const std::size_t cursor = console.inputCursor();
  const std::u32string& text = console.inputText();
  const std::size_t length = text.size();
  switch (key.kind) {
    case KeyKind::Character: type(console, key.character); break;
    case KeyKind::Enter: return enter(console, line);
    case KeyKind::Backspace:
      // Backspace and Delete erase without killing, so killed_ keeps the last Ctrl+W or Ctrl+K
      // text for Yank.
      if (cursor > 0) eraseRange(console, cursor - 1, cursor, false);
      break;
    case KeyKind::Delete:
      if (cursor < length) eraseRange(console, cursor, cursor + 1, false);
      break;
    case KeyKind::Left:
      if (cursor > 0) console.setCursor(cursor - 1);
      break;
    case KeyKind::Right:
      if (cursor < length) console.setCursor(cursor + 1);
      break;
    case KeyKind::Home: console.setCursor(0); break;
    case KeyKind::End: console.setCursor(length); break;
    case KeyKind::Up: recallPrevious(console); break;
    case KeyKind::Down: recallNext(console); break;
    case KeyKind::Insert: overwriteMode_ = !overwriteMode_; break;
    case KeyKind::Interrupt: return kLineInterrupted;
    case KeyKind::EndOfInput:
      // The Unix habit: Ctrl+D on an empty line ends the input.
      if (length == 0) return kInputEnded;
      break;
    case KeyKind::Tab:
      if (completion_) {
        const CompletionQuery query = completionQuery(console);
        // The one-step Tab: the source is asked here, under the console lock the caller holds.
        complete(console, query, completion_(query.kind, query.word));
      }
      break;
    case KeyKind::WordLeft: console.setCursor(wordStartBefore(text, cursor, isWordCharacter)); break;
    case KeyKind::WordRight: console.setCursor(wordEndAfter(text, cursor)); break;
    case KeyKind::DeleteWordLeft:
      // Ctrl+W and Alt+Backspace both delete back to the blank before the word.
      eraseRange(console, wordStartBefore(text, cursor, notBlank), cursor, true);
      break;
    case KeyKind::DeleteWordRight: eraseRange(console, cursor, wordEndAfter(text, cursor), true); break;
    case KeyKind::KillToStart: eraseRange(console, 0, cursor, true); break;
    case KeyKind::KillToEnd: eraseRange(console, cursor, length, true); break;
    case KeyKind::Yank: typeText(console, killed_); break;
    case KeyKind::Redraw: console.clearScreenKeepingInput(); break;
    case KeyKind::Transpose: transpose(console); break;
    case KeyKind::ClearLine: console.setInput({}, 0); break;
    case KeyKind::Paste: paste(console, key.text); break;
    case KeyKind::HistorySearch:
      searching_ = true;
      query_.clear();
      // Setting match_ to the entry count means nothing is shown yet, so the first showSearch
      // starts at the newest entry. The line and cursor are saved so a cancel can restore them.
      match_ = history_.entries().size();
      beforeSearch_ = text;
      cursorBeforeSearch_ = cursor;
      showSearch(console, false);
      break;
    case KeyKind::Cancel: break;
  }
  return kNoLineYet;
}

void LineEditor::type(Console& console, char32_t c) { typeText(console, std::u32string_view(&c, 1)); }

void LineEditor::typeText(Console& console, std::u32string_view typed) {
  // Control characters are dropped first; if nothing is left, the line is not touched.
  const std::u32string clean = printable(typed);
  if (clean.empty()) return;
  std::u32string text = console.inputText();
  const std::size_t cursor = console.inputCursor();
  if (overwriteMode_) {
    // Overwrites up to the end of the line, appends the rest.
    const std::size_t over = std::min(clean.size(), text.size() - cursor);
    text.replace(cursor, over, clean);
  } else {
    text.insert(cursor, clean);
  }
  console.setInput(std::move(text), cursor + clean.size());
}

void LineEditor::eraseRange(Console& console, std::size_t from, std::size_t to, bool kill) {
  // An empty range changes nothing and leaves killed_ as it was, so Ctrl+W at the start of the
  // line keeps the previous kill.
  if (from >= to) return;
  std::u32string text = console.inputText();
  if (kill) killed_ = text.substr(from, to - from);
  text.erase(from, to - from);
  // The cursor lands where the erased range began.
  console.setInput(std::move(text), from);
}

void LineEditor::transpose(Console& console) {
  std::u32string text = console.inputText();
  std::size_t cursor = console.inputCursor();
  if (text.size() < 2 || cursor == 0) return;
  // At the end of the line the last two characters swap, as in readline.
  if (cursor == text.size()) --cursor;
  // Swaps the character before the cursor with the one under it, then moves past both. "abc" with
  // the cursor at 1 becomes "bac" with the cursor at 2. At the end of the line, "abc" becomes
  // "acb" with the cursor at 3.
  std::swap(text[cursor - 1], text[cursor]);
  console.setInput(std::move(text), cursor + 1);
}

int LineEditor::enter(Console& console, std::string& line) {
  const std::u32string taken = console.takeInput();
  // An empty line is neither filed in the history nor returned.
  if (taken.empty()) return kNoLineYet;
  history_.file(taken);
  line = encodeUtf8(taken);
  // Any non-empty line has at least one UTF-16 unit, so the result is positive and never mistaken
  // for kNoLineYet or the negative codes.
  return static_cast<int>(utf16Length(line));
}

void LineEditor::recallPrevious(Console& console) {
  if (history_.atOldest()) return;
  const std::u32string typed = console.takeInput();
  // What was typed so far is kept as the newest entry, so Down brings it back.
  if (!typed.empty() && history_.atNewest() && history_.file(typed)) history_.previous();
  const std::u32string* entry = history_.previous();
  // With no entry returned, the typed text is put back with the cursor at its end.
  const std::u32string shown = entry ? *entry : typed;
  console.setInput(shown, shown.size());
}

void LineEditor::recallNext(Console& console) {
  // At the newest entry nothing happens and the line stays.
  const std::u32string* entry = history_.next();
  if (!entry) return;
  const std::u32string shown = *entry;
  // The input is taken only once an entry exists, so at the newest entry the line is left as it
  // is.
  console.takeInput();
  console.setInput(shown, shown.size());
}

CompletionQuery LineEditor::completionQuery(const Console& console) const {
  const std::u32string& text = console.inputText();
  const std::size_t cursor = console.inputCursor();
  const std::size_t start = wordStartBefore(text, cursor, notBlank);
  const std::u32string word = text.substr(start, cursor - start);
  CompletionQuery query{CompletionKind::Nick, encodeUtf8(word)};
  // Nick is the default. "/" marks a command only at the very start of the line, while a leading
  // "#" or "@" marks a channel anywhere. Example: "hi #ro" with the cursor at the end gives
  // Channel with the word "#ro".
  if (start == 0 && !word.empty() && word[0] == U'/') {
    query.kind = CompletionKind::Command;
  } else if (!word.empty() && (word[0] == U'#' || word[0] == U'@')) {
    query.kind = CompletionKind::Channel;
  }
  return query;
}

void LineEditor::complete(Console& console, const CompletionQuery& query, const std::vector<std::string>& candidates) {
  const std::u32string& text = console.inputText();
  const std::size_t cursor = console.inputCursor();
  const std::size_t start = wordStartBefore(text, cursor, notBlank);
  const std::u32string word = text.substr(start, cursor - start);
  // The line changed meanwhile (it cannot from another thread, but be sure).
  if (encodeUtf8(word) != query.word) return;
  const CompletionKind kind = query.kind;
  std::vector<std::u32string> matches;
  for (const std::string& candidate : candidates) {
    // Candidates are decoded and stripped of control characters; empty results and duplicates are
    // dropped, keeping the source's order.
    std::u32string decoded = printable(decodeUtf8(candidate));
    if (!decoded.empty() && std::find(matches.begin(), matches.end(), decoded) == matches.end()) {
      matches.push_back(std::move(decoded));
    }
  }
  // Tab without a match changes nothing.
  if (matches.empty()) return;
  std::u32string replacement;
  if (matches.size() == 1) {
    replacement = matches.front();
    // A nick that starts the line is addressed: "nick: ".
    replacement += kind == CompletionKind::Nick && start == 0 ? U": " : U" ";
  } else {
    // The list is printed only when it differs from the one printed last, so pressing Tab again on
    // the same word does not repeat it.
    if (listed_ != matches) {
      std::string list;
      for (const auto& match : matches) list += (list.empty() ? "" : "  ") + encodeUtf8(match);
      console.writeLine(kDefaultColor, false, list);
      listed_ = matches;
    }
    replacement = commonPrefix(matches);
    // The word grows only to the shared prefix. "al" with "alice" and "alex" stays "al", so only
    // the list was shown.
    if (replacement.size() <= word.size()) return;
  }
  std::u32string completed = text;
  // Only the word before the cursor is replaced; text after the cursor stays, and the cursor ends
  // after the replacement.
  completed.replace(start, cursor - start, replacement);
  console.setInput(std::move(completed), start + replacement.size());
}

void LineEditor::paste(Console& console, const std::u32string& text) {
  std::vector<std::u32string> lines;
  std::size_t from = 0;
  // The `<=` lets text ending in a line break give a final empty piece. "a\nb\n" yields "a", "b"
  // and "" before the pop below. Empty text yields one empty line, which typeText ignores.
  while (from <= text.size()) {
    const std::size_t end = std::min(text.find(U'\n', from), text.size());
    lines.push_back(text.substr(from, end - from));
    from = end + 1;
  }
  // A trailing line break ends the last line; it does not start another.
  if (lines.size() > 1 && lines.back().empty()) lines.pop_back();
  // A single line is typed into the input like keys, never sent by itself.
  if (lines.size() == 1) {
    typeText(console, lines.front());
    return;
  }
  // Once heldPaste_ is non-empty, handle sends the next key to answerPaste.
  heldPaste_ = std::move(lines);
  const std::string question = pasteQuestion_ ? pasteQuestion_(heldPaste_.size(), console.promptName())
                                              : "Send " + std::to_string(heldPaste_.size()) + " lines? [y/N]";
  console.writeLine(kDefaultColor, false, question);
}

void LineEditor::answerPaste(Console& console, const Key& key) {
  (void)console;
  // Only y or Y confirms; any other key, Enter included, drops the whole paste.
  const bool yes = key.kind == KeyKind::Character && (key.character == U'y' || key.character == U'Y');
  if (yes) {
    for (auto& pasted : heldPaste_) {
      // Each line loses its control characters and trailing spaces, and a line left empty is not
      // queued.
      std::u32string clean = printable(pasted);
      while (!clean.empty() && clean.back() == U' ') clean.pop_back();
      if (!clean.empty()) pastedLines_.push_back(std::move(clean));
    }
  }
  // Cleared on both answers, so the next key is edited normally again.
  heldPaste_.clear();
}

// Keys while searching: text extends the query, Ctrl+R finds an older entry,
// Backspace shortens the query, Ctrl+G or Esc twice puts the line back, Tab
// keeps the entry found; any other key keeps it and then acts as usual.
bool LineEditor::search(Console& console, const Key& key) {
  switch (key.kind) {
    case KeyKind::Character:
      // A control character is swallowed: it neither extends the query nor ends the search.
      if (isControl(key.character)) return true;
      query_.push_back(key.character);
      showSearch(console, false);
      return true;
    case KeyKind::Backspace:
      if (!query_.empty()) query_.pop_back();
      // Setting match_ back to "none shown" makes the shorter query search again from the newest
      // entry.
      match_ = history_.entries().size();
      showSearch(console, false);
      return true;
    case KeyKind::HistorySearch: showSearch(console, true); return true;
    case KeyKind::Cancel:
    case KeyKind::ClearLine: endSearch(console, false); return true;
    case KeyKind::Tab:
      // Keeps the entry found; completing it is the next Tab's job.
      endSearch(console, true);
      return true;
    // Other keys keep the found entry as the line and return false so handle also acts on them;
    // for example, Enter sends the entry.
    default: endSearch(console, true); return false;
  }
}

// Shows the newest entry holding the query at or before the one shown (or
// strictly before it for `older`); the line stays when none does.
void LineEditor::showSearch(Console& console, bool older) {
  const auto& entries = history_.entries();
  // from is the first index tested. With 5 entries and match_ 5 (none shown), from becomes 4. With
  // match_ 3 and older, it becomes 2. With match_ 0 and older, it becomes 5, which skips the loop
  // and leaves the line as it is.
  std::size_t from = std::min(match_, entries.size());
  if (older || from == entries.size()) {
    if (from > 0) --from;
    else from = entries.size();
  }
  std::size_t found = entries.size();
  std::size_t at = 0;
  if (!entries.empty() && from < entries.size()) {
    // Counts i down from `from` to 0 inclusive; decrementing in the test keeps the unsigned index
    // from wrapping below zero inside the body.
    for (std::size_t i = from + 1; i-- > 0;) {
      const std::size_t position = entries[i].find(query_);
      if (position != std::u32string::npos) {
        found = i;
        at = position;
        break;
      }
    }
  }
  // The prompt shows the query even when no entry matches.
  console.setPromptOverride("(reverse-i-search)'" + encodeUtf8(query_) + "': ");
  if (found < entries.size()) {
    match_ = found;
    // The cursor is placed where the query starts within the entry.
    console.setInput(entries[found], at);
  }
}

void LineEditor::endSearch(Console& console, bool keepMatch) {
  searching_ = false;
  console.setPromptOverride({});
  if (!keepMatch) console.setInput(beforeSearch_, cursorBeforeSearch_);
}

int LineEditor::nextPastedLine(std::string& line) {
  // Returns one queued line per call, the earliest first.
  if (pastedLines_.empty()) return kNoLineYet;
  line = encodeUtf8(pastedLines_.front());
  pastedLines_.pop_front();
  return static_cast<int>(utf16Length(line));
}

}  // namespace corvatel
