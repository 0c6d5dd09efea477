#include "console/screen_layout.h"

#include <algorithm>

#include "base/utf8.h"

namespace corvatel {

ScreenLayout::ScreenLayout(std::u32string_view prompt, std::u32string_view text, int width)
    : width_(std::max(width, 1)) {
  cells_.reserve(text.size());
  ScreenCell position;
  auto place = [&](char32_t c) {
    const int columns = std::min(columnWidth(c), width_);
    if (position.column + columns > width_) {
      ++position.row;
      position.column = 0;
    }
    const ScreenCell start = position;
    position.column += columns;
    endsFullRow_ = position.column == width_;
    if (endsFullRow_) {
      ++position.row;
      position.column = 0;
    }
    return start;
  };
  for (char32_t c : prompt) place(c);
  for (char32_t c : text) cells_.push_back(place(c));
  end_ = position;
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
