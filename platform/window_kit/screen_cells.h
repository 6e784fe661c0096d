// Cell writes of the window kit. Windows and dialogs may reach past an edge
// of the 80 x 25 screen: the cells that fall off it are skipped.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/text_mode/text_screen.h"

namespace tov::screen_cells {

inline bool OnScreen(int row, int col) {
  return row >= 1 && row <= TextScreen::kRows && col >= 1 && col <= TextScreen::kCols;
}

inline void Put(TextScreen& screen, int row, int col, std::uint8_t ch, std::uint8_t attr) {
  if (OnScreen(row, col)) screen.At(row, col) = Cell{ch, attr};
}

inline void PutChar(TextScreen& screen, int row, int col, std::uint8_t ch) {
  if (OnScreen(row, col)) screen.At(row, col).ch = ch;
}

inline void PutAttr(TextScreen& screen, int row, int col, std::uint8_t attr) {
  if (OnScreen(row, col)) screen.At(row, col).attr = attr;
}

// left + (width - length) div 2, rounded down: a text wider than the
// window starts left of it.
inline int CentredStart(int left, int width, std::size_t length) {
  const int room = width - static_cast<int>(length);
  return left + (room >= 0 ? room / 2 : (room - 1) / 2);
}

}  // namespace tov::screen_cells
