// The 80 x 25 text screen: the model that everything in the program draws
// into, exactly like the video memory of a PC in colour text mode.
//
// Each cell holds one CP437 character byte and one attribute byte (bits 0-3
// foreground, bits 4-6 background, bit 7 a bright background, as blinking is
// off). The screen also owns the text cursor (position, visibility) and the
// plain text output that writes at the cursor in the current attribute.
//
// Nothing here knows about a terminal: the terminal module shows the finished
// model. Rows and columns are 1-based, row first. A rectangle that moves
// up (a pane that scrolls) rotates row numbers (RowIndexedCells): no cells
// are copied.
//
// The screen keeps a record of what changed since the record was last
// cleared (ScreenChanges): the columns written in each row, and the
// rectangles whose content moved up (a window that scrolled), in order.
// Whoever shows the model looks at those cells only and scrolls where the
// model did, instead of comparing every cell. Every write through At()
// is recorded (a reference taken to write through counts as written).
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <string_view>

namespace tov {

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  // Both bytes compared at once.
  friend bool operator==(const Cell& a, const Cell& b) {
    return std::bit_cast<std::uint16_t>(a) == std::bit_cast<std::uint16_t>(b);
  }
};

// What changed in the model since the record was cleared. The moves come
// first, in the order they happened: taking the screen as it was, moving
// each rectangle up by its lines in turn, and then writing the spans of
// `first` to `last` in each row gives the screen as it is. Cells outside
// every span are then as they were (moved along where a move took them).
struct ScreenChanges {
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;
  static constexpr int kMaxMoves = 4;

  // A rectangle (1-based, inclusive) whose content moved up by `lines`
  // rows; the rows it uncovered at its bottom are within the spans.
  struct Move {
    int top, bottom, left, right, lines;
  };

  // Per row (index row - 1), the first and last column changed; a first
  // of 0: none.
  std::array<std::uint8_t, kRows> first{};
  std::array<std::uint8_t, kRows> last{};
  std::array<Move, kMaxMoves> moves{};
  int move_count = 0;

  // Every cell, as after a change the record cannot describe.
  static ScreenChanges All();

  bool Any() const { return move_count != 0 || Rows() != 0; }
  // How many rows have a span.
  int Rows() const;
  void Mark(int row, int col) {
    std::uint8_t& f = first[row - 1];
    std::uint8_t& l = last[row - 1];
    const auto c = static_cast<std::uint8_t>(col);
    if (f == 0 || c < f) f = c;
    if (c > l) l = c;
  }
  void MarkSpan(int row, int from, int to) {
    if (from > to) return;
    std::uint8_t& f = first[row - 1];
    std::uint8_t& l = last[row - 1];
    if (f == 0 || from < f) f = static_cast<std::uint8_t>(from);
    if (to > l) l = static_cast<std::uint8_t>(to);
  }
  // Notes that a rectangle's content moved up: the spans inside it go up
  // with the cells, a move of the same rectangle as the last adds to it,
  // and where no room is left the moved rectangles count as written.
  void NoteMovedUp(const Move& move);
  void Clear() { *this = ScreenChanges{}; }

 private:
  void MarkRectangle(const Move& move);
};

// A grid of cells whose rows are reached through a row index, so that a
// rectangle's content moves up by rotating row numbers instead of copying
// cells. The columns fall into bands (runs of columns), each with its own
// row index: a move cuts bands at the rectangle's sides, and a new band
// starts with the index of the one it was cut from, so cutting copies no
// cells either. Rows and columns are 1-based.
template <class T, int Rows, int Cols>
class RowIndexedCells {
 public:
  RowIndexedCells() { Fill(T{}); }

  T& At(int row, int col) {
    return cells_[index_[band_[col - 1]][row - 1]][static_cast<std::size_t>(col - 1)];
  }
  const T& At(int row, int col) const {
    return cells_[index_[band_[col - 1]][row - 1]][static_cast<std::size_t>(col - 1)];
  }
  // The last column of `col`'s band: the cells of a row from `col` to
  // there lie one after another in memory.
  int BandEnd(int col) const { return band_end_[band_[col - 1]]; }

  void Fill(const T& value) {
    for (auto& row : cells_) row.fill(value);
    band_.fill(0);
    bands_ = 1;
    band_end_[0] = Cols;
    for (int r = 0; r < Rows; ++r) index_[0][static_cast<std::size_t>(r)] = static_cast<std::uint8_t>(r);
  }

  // The rectangle's content up by `lines` rows; the rows uncovered at its
  // bottom become `blank`.
  void MoveUp(int top, int bottom, int left, int right, int lines, const T& blank) {
    if (left > 1) Cut(left);
    if (right < Cols) Cut(right + 1);
    const int shift = std::min(lines, bottom - top + 1);
    for (int col = left; col <= right; col = band_end_[band_[col - 1]] + 1) {
      auto& index = index_[band_[col - 1]];
      std::rotate(index.begin() + top - 1, index.begin() + top - 1 + shift, index.begin() + bottom);
      const int end = band_end_[band_[col - 1]];
      for (int r = bottom - shift + 1; r <= bottom; ++r)
        std::fill(&At(r, col), &At(r, col) + (end - col + 1), blank);
    }
  }

 private:
  // A band starts at `col` (there are never more bands than columns).
  void Cut(int col) {
    const std::uint8_t from = band_[col - 2];
    if (band_[col - 1] != from) return;
    const auto band = static_cast<std::uint8_t>(bands_++);
    index_[band] = index_[from];
    band_end_[band] = band_end_[from];
    band_end_[from] = col - 1;
    for (int c = col; c <= band_end_[band]; ++c) band_[c - 1] = band;
  }

  std::array<std::array<T, Cols>, Rows> cells_;
  std::array<std::uint8_t, Cols> band_{};
  std::array<int, Cols> band_end_{};  // each band's last column
  std::array<std::array<std::uint8_t, Rows>, Cols> index_{};
  int bands_ = 1;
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
  // The writable form records the cell as changed.
  Cell& At(int row, int col) {
    changes_.Mark(row, col);
    return cells_.At(row, col);
  }
  const Cell& At(int row, int col) const { return cells_.At(row, col); }
  // The last column from `col` on up to which a row's cells follow At(row,
  // col) in memory.
  int RunEnd(int col) const { return cells_.BandEnd(col); }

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
  // Moves the content of a rectangle (1-based, inclusive, on the screen)
  // up by `lines` rows; the rows uncovered at its bottom become blanks in
  // `blank_attr`. Recorded as a move.
  void MoveUp(int top, int bottom, int left, int right, int lines, std::uint8_t blank_attr);

  // Fills every cell with the character and attribute.
  void Fill(std::uint8_t ch, std::uint8_t attr);

  // What changed since the record was last cleared; whoever shows the
  // model clears it once the changes are shown.
  const ScreenChanges& Changes() const { return changes_; }
  void ClearChanges() { changes_.Clear(); }

  // Equal screens show the same: cells, cursor and attribute, whatever
  // their records say.
  friend bool operator==(const TextScreen& a, const TextScreen& b) {
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c)
        if (!(a.At(r, c) == b.At(r, c))) return false;
    return a.cursor_row_ == b.cursor_row_ &&
           a.cursor_col_ == b.cursor_col_ && a.cursor_visible_ == b.cursor_visible_ &&
           a.attribute_ == b.attribute_;
  }

 private:
  RowIndexedCells<Cell, kRows, kCols> cells_;
  int cursor_row_ = 1;
  int cursor_col_ = 1;
  bool cursor_visible_ = true;
  std::uint8_t attribute_ = 0x07;
  ScreenChanges changes_ = ScreenChanges::All();
};


}  // namespace tov
