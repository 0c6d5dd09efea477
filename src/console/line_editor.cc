#include "console/line_editor.h"

#include "base/utf8.h"

namespace corvatel {

int LineEditor::handle(Console& console, const Key& key, std::string& line) {
  const std::size_t cursor = console.inputCursor();
  const std::size_t length = console.inputText().size();
  switch (key.kind) {
    case KeyKind::Character: type(console, key.character); break;
    case KeyKind::Enter: return enter(console, line);
    case KeyKind::Backspace:
      if (cursor > 0) eraseAt(console, cursor - 1, cursor - 1);
      break;
    case KeyKind::Delete:
      if (cursor < length) eraseAt(console, cursor, cursor);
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
    case KeyKind::Tab: break;
  }
  return kNoLineYet;
}

void LineEditor::type(Console& console, char32_t c) {
  std::u32string text = console.inputText();
  const std::size_t cursor = console.inputCursor();
  if (cursor < text.size() && overwriteMode_) {
    text[cursor] = c;
  } else {
    text.insert(cursor, 1, c);
  }
  console.setInput(std::move(text), cursor + 1);
}

void LineEditor::eraseAt(Console& console, std::size_t index, std::size_t newCursor) {
  std::u32string text = console.inputText();
  text.erase(index, 1);
  console.setInput(std::move(text), newCursor);
}

int LineEditor::enter(Console& console, std::string& line) {
  const std::u32string taken = console.takeInput();
  if (taken.empty()) return kNoLineYet;
  history_.file(taken);
  line = encodeUtf8(taken);
  return static_cast<int>(utf16Length(line));
}

void LineEditor::recallPrevious(Console& console) {
  if (history_.atOldest()) return;
  const std::u32string typed = console.takeInput();
  // What was typed so far is kept as the newest entry, so Down brings it back.
  if (!typed.empty() && history_.atNewest() && history_.capacity() > 0) {
    history_.file(typed);
    history_.previous();
  }
  const std::u32string* entry = history_.previous();
  const std::u32string shown = entry ? *entry : typed;
  console.setInput(shown, shown.size());
}

void LineEditor::recallNext(Console& console) {
  // At the newest entry nothing happens and the line stays.
  const std::u32string* entry = history_.next();
  if (!entry) return;
  const std::u32string shown = *entry;
  console.takeInput();
  console.setInput(shown, shown.size());
}

}  // namespace corvatel
