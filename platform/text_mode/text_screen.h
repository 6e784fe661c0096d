// The 80 x 25 text screen: the model that everything in the program draws
// into, exactly like the video memory of a PC in colour text mode.
//
// Each cell holds one CP437 character byte and one attribute byte (bits 0-3
// foreground, bits 4-6 background, bit 7 a bright background, as blinking is
// off). The screen also owns the text cursor (position, visibility) and the
// plain text output that writes at the cursor in the current attribute.
//
// Nothing here knows about a terminal: the terminal module shows the finished
// model. Rows and columns are 1-based, row first.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tov {

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};

class TextScreen {
 public:
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;

  // A new screen is blank, light grey on black, with the cursor at (1, 1).
  TextScreen();

  // The process's one text screen, which the terminal shows.
  static TextScreen& Get();

  // The cell at a 1-based position; the position must be on the screen.
  Cell& At(int row, int col) { return cells_[(row - 1) * kCols + (col - 1)]; }
  const Cell& At(int row, int col) const { return cells_[(row - 1) * kCols + (col - 1)]; }

  // Text cursor.
  int CursorRow() const { return cursor_row_; }
  int CursorCol() const { return cursor_col_; }
  // Row 1 to 25, column 1 to 80; anything else fails with run-time error 5
  // ("Unzulässiger Funktionsaufruf") and leaves the cursor where it was.
  void MoveCursor(int row, int col);
  bool CursorVisible() const { return cursor_visible_; }
  void SetCursorVisible(bool visible) { cursor_visible_ = visible; }

  // Plain text output.
  void SetColour(int foreground, int background) {
    attribute_ = static_cast<std::uint8_t>((background * 16 + foreground) & 0xFF);
  }
  void SetAttribute(std::uint8_t attribute) { attribute_ = attribute; }
  std::uint8_t Attribute() const { return attribute_; }
  // Writes CP437 bytes from the cursor on in the current attribute. After
  // column 80 the cursor wraps to column 1 of the next row at once; a wrap
  // from the bottom row scrolls the screen up by one row.
  void WriteText(std::string_view cp437);
  // Line end: the cursor goes to column 1 of the next row; on the bottom
  // row the screen scrolls up by one row instead.
  void EndLine();
  // Moves rows 2 to 25 up by one; row 25 becomes blanks in the current
  // attribute.
  void ScrollUp();

  // Fills every cell with the character and attribute.
  void Fill(std::uint8_t ch, std::uint8_t attr);

  friend bool operator==(const TextScreen&, const TextScreen&) = default;

 private:
  std::array<Cell, kRows * kCols> cells_;
  int cursor_row_ = 1;
  int cursor_col_ = 1;
  bool cursor_visible_ = true;
  std::uint8_t attribute_ = 0x07;
};


}  // namespace tov
