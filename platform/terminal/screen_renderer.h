// ScreenRenderer: the bytes that make a terminal show the text screen model.
//
// The renderer keeps what the terminal shows (each cell, the colours the
// terminal will write in next, its cursor, its scroll region and margins)
// and turns the next model into the bytes that change only what differs:
// the shortest cursor move to each changed cell (an absolute address, a
// column or row address, a relative move, a carriage return, or writing
// over cells that already show the right thing), colour changes only where
// the colours change, and the cursor left where the model has it. It does
// no input or output: the terminal module writes each result in one write.
//
// When the model's content moved up inside a rectangle (a pane that
// scrolled), the renderer may scroll the terminal instead of rewriting the
// moved cells: with a scroll region over the rows of the rectangle and,
// where the terminal has left and right margins, over its columns alone.
// A region of whole rows is taken only where nothing beside the change
// moves (the two panes share their rows).
// It tries the plain update and each such scroll and sends the shortest;
// a scroll is only ever a shortcut, since the cells that differ after it
// are written like any others. The scroll region and the margins stay set
// between updates (setting them costs bytes); while margins are set, the
// renderer moves the cursor only by addresses and never writes a run of
// cells past a right margin, as the terminal would wrap there.
//
// Cells a scroll uncovers take the colours being written in only on a
// terminal with background-colour erase; elsewhere their colours are
// unknown and they are written afresh.
//
// All escape sequences come from the TerminalCapabilities the caller made
// (from terminfo in the program, as fixed strings in tests).
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/text_mode/text_screen.h"

namespace tov {

// The terminal's control sequences. Positions passed are 0-based, as
// terminfo counts them. An empty function or string: the terminal lacks it.
struct TerminalCapabilities {
  using Param1 = std::function<std::string(int)>;
  using Param2 = std::function<std::string(int, int)>;

  Param2 cursor_address;          // cup (row, column); required
  Param1 column_address;          // hpa
  Param1 row_address;             // vpa
  Param1 cursor_right;            // cuf (count)
  Param1 cursor_left;             // cub (count)
  std::string carriage_return;    // cr
  std::string cursor_down;        // cud1: only where it never returns the carriage
  std::string cursor_back;        // cub1
  std::string clear_screen;       // clear: home the cursor, erase all
  std::string cursor_invisible;   // civis
  std::string cursor_visible;     // cnorm
  std::string attributes_off;     // sgr0
  std::string bold;               // bold
  Param1 foreground;              // setaf (ANSI colour index)
  Param1 background;              // setab (ANSI colour index)
  int colours = 8;
  bool back_colour_erase = false;  // bce
  Param2 scroll_region;           // csr (top row, bottom row)
  Param1 scroll_up;               // indn (count): scrolls the region
  std::string scroll_forward;     // ind: at the region's bottom row
  Param2 left_right_margins;      // smglr (left column, right column)
  std::string margins_off;        // mgc: margins back to the full width
};

class ScreenRenderer {
 public:
  explicit ScreenRenderer(TerminalCapabilities capabilities);

  // Whether these capabilities can show the model at all (cursor
  // addressing and colours).
  static bool Usable(const TerminalCapabilities& capabilities);

  // The terminal's size (at least 80 x 25); the cells beyond the model
  // are kept blank in light grey on black. A change, like Invalidate,
  // makes the next Render start from a cleared screen.
  void SetSize(int rows, int cols);
  // Forgets what the terminal shows, the cursor's visibility included.
  void Invalidate();

  // The bytes that take the terminal from what it showed after the last
  // call to `screen`, its cursor position and visibility included.
  std::string Render(const TextScreen& screen);

  // The bytes that clear the terminal and show `text` (UTF-8) at the top
  // left, light grey on black, with the cursor hidden; what the terminal
  // shows is then forgotten.
  std::string Notice(std::string_view utf8);

  // The bytes that put back what the renderer changes beyond the cells
  // (scroll region, margins, colours), before the terminal is given back.
  std::string Reset();
  // The bytes that reset the scroll region and margins whatever they are,
  // for an end that cannot ask the renderer (a crash); they depend on the
  // terminal's size only.
  std::string RegionReset() const;

 private:
  static constexpr int kCells = TextScreen::kRows * TextScreen::kCols;

  // What the terminal shows, as far as the renderer knows.
  struct Shown {
    // The cells as the model lays them out (so that a whole row is
    // compared at once), and whether each is known.
    std::array<Cell, kCells> cells;
    std::array<bool, kCells> known{};
    // The cursor, 1-based; 0: not known; a column of -1: only the row is.
    int row = 0, col = 0;
    int pen = -1;          // attribute being written in; -1: not known
    int cursor_visible = -1;
    // The scroll region and margins set, 1-based; 0: the full screen;
    // -1: not known.
    int top = 0, bottom = 0, left = 0, right = 0;
    static int Index(int r, int c) { return (r - 1) * TextScreen::kCols + (c - 1); }
    Cell& At(int r, int c) { return cells[Index(r, c)]; }
    const Cell& At(int r, int c) const { return cells[Index(r, c)]; }
    bool Known(int r, int c) const { return known[Index(r, c)]; }
    // The cell is known and shows what the model has.
    bool Shows(int r, int c, const Cell& cell) const { return Known(r, c) && At(r, c) == cell; }
    void Set(int r, int c, const Cell& cell, bool is_known) {
      cells[Index(r, c)] = cell;
      known[Index(r, c)] = is_known;
    }
    // Every cell of the row known and as the model has it.
    bool RowShows(int r, const TextScreen& screen) const;
  };

  // A rectangle whose content moves up by `lines` rows.
  struct Scroll {
    int top, bottom, left, right, lines;
  };

  // Rows, bit r - 1 for row r.
  using RowSet = std::bitset<TextScreen::kRows>;

  std::string FullRepaint(const TextScreen& screen);
  // The update from `shown` to the model, written to out; shown follows.
  // Only the rows given are looked at (the others are known to match).
  // False, with the update unfinished, once out reaches `limit` bytes.
  bool Update(Shown& shown, const TextScreen& screen, const RowSet& rows, std::size_t limit,
              std::string& out) const;
  void ApplyScroll(Shown& shown, const Scroll& scroll, std::uint8_t fill, std::string& out) const;
  // The rows and columns that hold every changed cell; top 0: none.
  struct Changed {
    int top = 0, bottom = 0, left = TextScreen::kCols + 1, right = 0;
    RowSet rows;  // the rows with a changed cell
  };
  static Changed FindChanged(const Shown& shown, const TextScreen& screen);
  bool FindScroll(const Shown& shown, const TextScreen& screen, const Changed& changed, int lines,
                  Scroll& scroll) const;

  void MoveTo(Shown& shown, const TextScreen& screen, int row, int col, std::string& out) const;
  // The shortest move along a row from column `from` (-1: not known).
  std::string Along(const Shown& shown, const TextScreen& screen, int row, int from, int col) const;
  void SetPen(Shown& shown, std::uint8_t attribute, std::string& out) const;
  void SetRegion(Shown& shown, int top, int bottom, int left, int right, std::string& out) const;
  bool MarginsSet(const Shown& shown) const { return shown.left != 0; }
  std::string RegionOff(Shown& shown) const;

  TerminalCapabilities caps_;
  // The UTF-8 form of every CP437 byte.
  std::array<std::string, 256> glyphs_;
  int rows_ = TextScreen::kRows;
  int cols_ = TextScreen::kCols;
  bool valid_ = false;
  Shown shown_;
};

}  // namespace tov
