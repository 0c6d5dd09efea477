// A fake terminal that interprets the few sequences the console emits and keeps
// a screen of text cells, so tests can check what a user would see and where the
// cursor is. Colour sequences are recorded but not drawn. With a height, rows
// scroll off the top into a scrollback the cursor cannot reach, and an erase
// below from the top-left corner copies the screen into the scrollback as tmux
// does (scroll-on-clear).
#pragma once

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "platform/terminal.h"

namespace corvatel::testing {

class ScreenTerminal : public Terminal {
 public:
  explicit ScreenTerminal(int width, int height = 0) : width_(width), height_(height) { rows_.emplace_back(); }

  void write(std::string_view bytes) override {
    written_ += bytes;
    const std::u32string text = decodeUtf8(bytes);
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char32_t c = text[i];
      if (c == U'\x1b' && i + 1 < text.size() && text[i + 1] == U'[') {
        std::size_t end = i + 2;
        while (end < text.size() && !(text[end] >= 0x40 && text[end] <= 0x7E)) ++end;
        control(encodeUtf8(text.substr(i + 2, end - i - 2)), static_cast<char>(text[end]));
        i = end;
      } else if (c == U'\r') {
        column_ = 0;
        pendingWrap_ = false;
      } else if (c == U'\n') {
        // The tty turns a line feed into CR LF.
        column_ = 0;
        pendingWrap_ = false;
        down();
      } else {
        put(c);
      }
    }
  }
  int columns() override { return width_; }
  int rows() override { return height_; }
  void setColumns(int width) { width_ = width; }

  // The screen's rows without trailing blanks.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto& row : rows_) {
      std::u32string text = row;
      while (!text.empty() && text.back() == U' ') text.pop_back();
      out.push_back(encodeUtf8(text));
    }
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
  }
  // Row of the cursor counted from the top of the scrollback; from the top of
  // the screen with screenRow().
  int cursorRow() const { return row_; }
  int screenRow() const { return row_ - top_; }
  // Times an erase copied the whole screen into the scrollback.
  int screensPushedToScrollback() const { return pushes_; }
  // The screen's rows (no scrollback), without trailing blanks.
  std::vector<std::string> screenLines() const {
    std::vector<std::string> all = lines();
    if (static_cast<std::size_t>(top_) >= all.size()) return {};
    return {all.begin() + top_, all.end()};
  }
  int cursorColumn() const { return column_; }
  const std::string& written() const { return written_; }
  void clearWritten() { written_.clear(); }

 private:
  void control(const std::string& parameters, char final) {
    const int n = parameters.empty() ? 1 : std::atoi(parameters.c_str());
    pendingWrap_ = false;
    switch (final) {
      case 'A': row_ = std::max(top_, row_ - n); break;
      case 'B': row_ = std::min(static_cast<int>(rows_.size()) - 1, row_ + n); break;
      case 'C': column_ = std::min(width_ - 1, column_ + n); break;
      case 'K':
        rows_[row_].resize(std::min(rows_[row_].size(), static_cast<std::size_t>(column_)));
        break;
      case 'J':
        if (parameters == "3") {
          rows_.erase(rows_.begin(), rows_.begin() + top_);
          row_ -= top_;
          top_ = 0;
          break;
        }
        if (parameters == "2") {
          if (height_ > 0) {
            pushScreen();
          } else {
            rows_.assign(rows_.size(), std::u32string());
          }
          break;
        }
        if (height_ > 0 && row_ == top_ && column_ == 0) pushScreen();
        rows_[row_].resize(std::min(rows_[row_].size(), static_cast<std::size_t>(column_)));
        rows_.resize(static_cast<std::size_t>(row_) + 1);
        break;
      case 'H': row_ = top_; column_ = 0; break;
      default: break;  // colours
    }
  }
  void down() {
    ++row_;
    if (static_cast<std::size_t>(row_) >= rows_.size()) rows_.resize(static_cast<std::size_t>(row_) + 1);
    if (height_ > 0 && row_ >= top_ + height_) top_ = row_ - height_ + 1;
  }
  // The screen's rows move into the scrollback and the screen starts empty,
  // the cursor keeping its place on it.
  void pushScreen() {
    ++pushes_;
    const int cursorOnScreen = row_ - top_;
    top_ = static_cast<int>(rows_.size());
    rows_.resize(rows_.size() + static_cast<std::size_t>(height_));
    row_ = top_ + cursorOnScreen;
  }
  void put(char32_t c) {
    const int cells = columnWidth(c);
    if (pendingWrap_ || column_ + cells > width_) {
      column_ = 0;
      down();
    }
    pendingWrap_ = false;
    auto& row = rows_[row_];
    if (row.size() < static_cast<std::size_t>(column_ + cells)) row.resize(static_cast<std::size_t>(column_ + cells), U' ');
    row[static_cast<std::size_t>(column_)] = c;
    if (cells == 2) row[static_cast<std::size_t>(column_) + 1] = U'\0';
    column_ += cells;
    if (column_ >= width_) {
      column_ = width_ - 1;
      pendingWrap_ = true;
    }
  }

  int width_;
  int height_;
  int top_ = 0;     // first row of the screen; those above are scrollback
  int pushes_ = 0;
  std::vector<std::u32string> rows_;
  int row_ = 0;
  int column_ = 0;
  bool pendingWrap_ = false;
  std::string written_;
};

}  // namespace corvatel::testing
