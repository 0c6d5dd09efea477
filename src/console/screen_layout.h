// Where each character of the prompt and the typed text lands on the screen when
// a terminal of a given width wraps them: a character that does not fit in what
// is left of a row starts the next one, wide characters take two columns. Every
// character is laid out in the form it is drawn in: a control character in its
// visible form (ESC as "^["), as printed lines show it.
#pragma once

#include <string>
#include <vector>

namespace corvatel {

struct ScreenCell {
  int row = 0;  // counted from the prompt's first row
  int column = 0;
};

// The characters that stand for `c` on the screen: `c` itself, or the visible
// form of a control character.
std::u32string visibleCharacter(char32_t c);

class ScreenLayout {
 public:
  ScreenLayout(std::u32string_view prompt, std::u32string_view text, int width);

  // Cell of text character `index`; index == text size gives the end cell.
  ScreenCell cellOf(std::size_t index) const;
  // Cell of prompt character `index`.
  ScreenCell promptCell(std::size_t index) const { return promptCells_[index]; }
  ScreenCell end() const { return end_; }
  // The last character ended exactly at the right edge of its row.
  bool endsFullRow() const { return endsFullRow_; }
  // Rows the prompt and the text occupy, the end cell's row included.
  int rows() const { return end_.row + 1; }
  int width() const { return width_; }
  // Index of the text character whose cell is nearest before or at `cell`.
  std::size_t indexAt(ScreenCell cell) const;

 private:
  ScreenCell place(char32_t c);

  int width_;
  std::vector<ScreenCell> promptCells_;
  std::vector<ScreenCell> cells_;  // one per text character
  ScreenCell position_;
  ScreenCell end_;
  bool endsFullRow_ = false;
};

}  // namespace corvatel
