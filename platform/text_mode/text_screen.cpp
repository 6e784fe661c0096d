// The 80 x 25 text screen model and its plain text output (see text_screen.h).
#include "platform/text_mode/text_screen.h"

#include <algorithm>

#include "platform/runtime/run_time_error.h"

namespace tov {

ScreenChanges ScreenChanges::All() {
  ScreenChanges all;
  all.first.fill(1);
  all.last.fill(kCols);
  return all;
}

int ScreenChanges::Rows() const {
  int rows = 0;
  for (const std::uint8_t f : first) rows += f != 0;
  return rows;
}

void ScreenChanges::MarkRectangle(const Move& move) {
  for (int r = move.top; r <= move.bottom; ++r) MarkSpan(r, move.left, move.right);
}

void ScreenChanges::NoteMovedUp(const Move& move) {
  const int height = move.bottom - move.top + 1;
  // The spans inside the rectangle go up with its cells: a row's span
  // takes in the part of the span below it that lies in the rectangle.
  // What was written on a row stays in its span (a wider span is never
  // wrong, only more to look at).
  for (int r = move.top; r + move.lines <= move.bottom; ++r) {
    const int below = r + move.lines - 1;
    if (first[below] == 0) continue;
    const int from = std::max<int>(first[below], move.left);
    const int to = std::min<int>(last[below], move.right);
    MarkSpan(r, from, to);
  }
  // The uncovered rows are blank now.
  for (int r = std::max(move.top, move.bottom - move.lines + 1); r <= move.bottom; ++r)
    MarkSpan(r, move.left, move.right);
  if (move.lines >= height) return;  // all of it written anew
  if (move_count > 0) {
    Move& previous = moves[static_cast<std::size_t>(move_count - 1)];
    if (previous.top == move.top && previous.bottom == move.bottom && previous.left == move.left &&
        previous.right == move.right) {
      previous.lines += move.lines;
      // Moved out altogether: the rectangle is all new.
      if (previous.lines >= height) --move_count;
      return;
    }
  }
  if (move_count == kMaxMoves) {
    // No room to say how: every moved rectangle counts as written, which
    // holds whatever the moves did.
    for (int m = 0; m < move_count; ++m) MarkRectangle(moves[static_cast<std::size_t>(m)]);
    MarkRectangle(move);
    move_count = 0;
    return;
  }
  moves[static_cast<std::size_t>(move_count++)] = move;
}

TextScreen::TextScreen() = default;

void TextScreen::MoveCursor(int row, int col) {
  // A position off the screen is an illegal function call.
  if (row < 1 || row > kRows || col < 1 || col > kCols) RaiseError(error::kIllegalFunctionCall);
  cursor_row_ = row;
  cursor_col_ = col;
}

void TextScreen::WriteText(std::string_view cp437) {
  // At() records each cell written.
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

void TextScreen::ScrollUp() { MoveUp(1, kRows, 1, kCols, 1, attribute_); }

void TextScreen::MoveUp(int top, int bottom, int left, int right, int lines,
                        std::uint8_t blank_attr) {
  cells_.MoveUp(top, bottom, left, right, lines, Cell{' ', blank_attr});
  changes_.NoteMovedUp({top, bottom, left, right, lines});
}

void TextScreen::Fill(std::uint8_t ch, std::uint8_t attr) {
  cells_.Fill(Cell{ch, attr});
  changes_ = ScreenChanges::All();
}

TextScreen& TextScreen::Get() {
  static TextScreen screen;
  return screen;
}

}  // namespace tov
