#include "console/screen_layout.h"

#include <algorithm>

#include "base/utf8.h"

namespace corvatel {

std::u32string visibleCharacter(char32_t c) {
  // Line feed and tab keep their meaning in printed lines; on the one-row
  // input area they are shown like every other control character.
  if (c == U'\n' || c == U'\t') return {U'^', static_cast<char32_t>(c ^ 0x40)};
  std::u32string single(1, c);
  if (c >= 0x20 && c != 0x7F && !(c >= 0x80 && c <= 0x9F)) return single;
  return decodeUtf8(visibleText(encodeUtf8(single)));
}

ScreenLayout::ScreenLayout(std::u32string_view prompt, std::u32string_view text, int width)
    : width_(std::max(width, 1)) {
  promptCells_.reserve(prompt.size());
  cells_.reserve(text.size());
  for (char32_t c : prompt) promptCells_.push_back(place(c));
  for (char32_t c : text) cells_.push_back(place(c));
  end_ = position_;
}

// Places the visible form of `c` and returns the cell of its first character.
ScreenCell ScreenLayout::place(char32_t c) {
  const std::u32string shown = visibleCharacter(c);
  ScreenCell start = position_;
  bool first = true;
  for (char32_t part : shown) {
    const int columns = std::min(columnWidth(part), width_);
    if (position_.column + columns > width_) {
      ++position_.row;
      position_.column = 0;
    }
    if (first) start = position_;
    first = false;
    position_.column += columns;
    endsFullRow_ = position_.column == width_;
    if (endsFullRow_) {
      ++position_.row;
      position_.column = 0;
    }
  }
  return start;
}

ScreenCell ScreenLayout::cellOf(std::size_t index) const { return index < cells_.size() ? cells_[index] : end_; }

std::size_t ScreenLayout::indexAt(ScreenCell cell) const {
  std::size_t index = 0;
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    const ScreenCell& c = cells_[i];
    if (c.row < cell.row || (c.row == cell.row && c.column <= cell.column)) index = i;
  }
  return index;
}

}  // namespace corvatel
