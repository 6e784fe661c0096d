// ScrollPlanner: the renderer's answer to "is there a cheaper way for this
// update?" where a rectangle of the model moved up (a pane that scrolled).
//
// The baseline painter (screen_renderer.h) writes every changed cell. Where
// the terminal can scroll a rectangle alone, it is cheaper to scroll it as
// the model did and write only what then still differs: with left and
// right margins (only where the terminal answered for them), a region over
// the rectangle's rows and columns; without them, a region of whole rows,
// and only where every column of those rows outside the rectangle shows
// one cell all the way down (so the scroll leaves it as it was) and, where
// the terminal does not erase in the background colour, the plain update
// would write more than the uncovered rows written whole (values that
// differ from row to row in most digits: 105 bytes a value against 130 in
// bench/renderer_bytes_bench --profile). Elsewhere the bench shows the
// plain update as short or shorter, so the planner only narrows what the
// baseline looks at.
//
// Blank rows at the rectangle's bottom stay out of the region, and so do
// the columns that show one cell all the way down (the blanks beside a
// pane's values): found once and kept while nothing else is written there
// (the narrowed-rectangle cache); the plain update of a moved rectangle
// looks only at the other columns, one span per row. The region and the
// margins stay set between updates (setting them costs bytes).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/terminal/control_sequence.h"
#include "platform/text_mode/text_screen.h"

namespace tov {

struct TerminalCapabilities;

// What the terminal shows, as far as the renderer knows.
struct ShownScreen {
  // The cursor, 1-based; 0: not known; a column of -1: only the row is.
  int row = 0, col = 0;
  int pen = -1;  // attribute being written in; -1: not known
  int cursor_visible = -1;
  // The scroll region and margins set, 1-based; 0: the full screen;
  // -1: not known.
  int top = 0, bottom = 0, left = 0, right = 0;
  struct Known {
    Cell cell;
    bool known = false;
  };
  RowIndexedCells<Known, TextScreen::kRows, TextScreen::kCols> cells;

  // The cell is known and shows what the model has.
  bool Shows(int r, int c, const Cell& cell) const {
    const Known& k = cells.At(r, c);
    return k.known && k.cell == cell;
  }
  bool MarginsSet() const { return left != 0; }
  // Writing at this cell would wrap inside the region set.
  bool AtMargin(int r, int c) const { return MarginsSet() && c == right && r >= top && r <= bottom; }
};

class ScrollPlanner {
 public:
  // A scroll of the terminal: a region's content up by `lines`, the
  // uncovered cells erased in `fill` where the terminal erases in the
  // background colour.
  struct Scroll {
    int top, bottom, left, right, lines;
    std::uint8_t fill;
  };
  struct Plan {
    int scroll_count = 0;
    std::array<Scroll, ScreenChanges::kMaxMoves> scrolls{};
    ScreenChanges rows;  // what the baseline then looks at
  };

  void SetCapabilities(const TerminalCapabilities& caps);
  void SetSize(int rows, int cols);
  // Forgets the columns found (the screen is drawn afresh).
  void Forget();

  // The way for an update: the scrolls to apply first (Apply), and the
  // spans the baseline looks at after them.
  Plan Make(const TextScreen& screen, const ScreenChanges& changes, const ShownScreen& shown);
  // Applies a scroll: its bytes to `out`, the cells shown moved.
  void Apply(const Scroll& scroll, ShownScreen& shown, std::string& out);
  // A cell written by the baseline (ends a narrowing it falls in).
  void Written(int row, int col, const Cell& cell) {
    if (watched_[static_cast<std::size_t>(col)]) CheckWritten(row, col, cell);
  }

  // The bytes that set the region and margins back to the whole screen,
  // where they are not.
  std::string RegionOff(ShownScreen& shown) const;
  // The same whatever they are (for an end that cannot ask: a crash).
  std::string RegionReset() const;

 private:
  // A moved rectangle's columns outside left to right, which each show one
  // cell all down the region's rows, kept from one update to the next.
  struct Narrowed {
    bool valid = false;
    ScreenChanges::Move rect{};
    int bottom = 0;
    std::array<Cell, TextScreen::kCols> column{};
    int left = 0, right = 0;
    // The columns that rows of `below_blank` change when they move up into
    // the region (0: not worked out yet).
    Cell below_blank{};
    int below_left = 0, below_right = 0;
  };
  static constexpr int kNarrowed = 2;  // one per pane

  // What the plain update of a rectangle's rows would write, in bytes,
  // roughly: the yardstick for a region of whole rows without
  // background-colour erase, which writes the rows it uncovers whole.
  static int PlainCost(const TextScreen& screen, const ShownScreen& shown, const Scroll& s);
  // The columns of `move` (down to `bottom`) that do not show one cell all
  // down, in what the terminal shows and in the model (left > right: none),
  // and the cell each of the others shows.
  const Narrowed& Narrow(const TextScreen& screen, const ScreenChanges& changes,
                         const ScreenChanges::Move& move, int bottom, const ShownScreen& shown,
                         const Cell& blank);
  void CheckWritten(int row, int col, const Cell& cell);
  // Marks the columns some valid narrowing holds one cell in (watched_).
  void Watch();
  void SetRegion(int top, int bottom, int left, int right, ShownScreen& shown,
                 std::string& out) const;

  ControlSequence cup_, csr_, indn_, smglr_;
  std::string scroll_forward_, margins_off_;
  bool back_colour_erase_ = false;
  bool margins_ = false;  // left and right margins, set and cleared
  bool scrolls_ = false;  // a scroll region and a way to scroll it
  int rows_ = TextScreen::kRows;
  int cols_ = TextScreen::kCols;
  std::array<Narrowed, kNarrowed> narrowed_{};
  int next_narrowed_ = 0;
  // Per column (1-based), whether a write there may end a narrowing.
  std::array<bool, TextScreen::kCols + 1> watched_{};
};

}  // namespace tov
