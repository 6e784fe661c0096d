// The 80 x 25 text screen model and its plain text output (see text_screen.h).
#include "platform/text_mode/text_screen.h"

#include <algorithm>

#include "platform/runtime/run_time_error.h"

namespace tov {

TextScreen::TextScreen() { cells_.fill(Cell{}); }

void TextScreen::MoveCursor(int row, int col) {
  // A position off the screen is an illegal function call.
  if (row < 1 || row > kRows || col < 1 || col > kCols) RaiseError(error::kIllegalFunctionCall);
  cursor_row_ = row;
  cursor_col_ = col;
}

void TextScreen::WriteText(std::string_view cp437) {
  for (const char ch : cp437) {
    At(cursor_row_, cursor_col_) = Cell{static_cast<std::uint8_t>(ch), attribute_};
    // The wrap happens as soon as column 80 is written, not before the next
    // character: an 80-character line leaves the cursor on the next row.
    if (++cursor_col_ > kCols) EndLine();
  }
}

void TextScreen::EndLine() {
  cursor_col_ = 1;
  if (cursor_row_ < kRows)
    ++cursor_row_;
  else
    ScrollUp();
}

void TextScreen::ScrollUp() {
  std::copy(cells_.begin() + kCols, cells_.end(), cells_.begin());
  std::fill(cells_.end() - kCols, cells_.end(), Cell{' ', attribute_});
}

void TextScreen::Fill(std::uint8_t ch, std::uint8_t attr) { cells_.fill(Cell{ch, attr}); }

TextScreen& TextScreen::Get() {
  static TextScreen screen;
  return screen;
}

}  // namespace tov
