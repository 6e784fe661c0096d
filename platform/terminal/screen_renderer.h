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
// The model says what changed (its ScreenChanges): the renderer looks at
// the cells of the changed spans only, and where a rectangle's content
// moved up (a pane that scrolled) it may scroll the terminal too instead
// of rewriting the moved cells: with a scroll region over the rows of the
// rectangle and, where the terminal has left and right margins, over its
// columns alone. Blank rows at the rectangle's bottom stay out of the
// region, and with margins so do the columns that show one cell all the
// way down (the blanks beside a pane's values, a word on every row),
// found once and kept while nothing else is written there; a plain update
// of a moved rectangle looks only at the other columns too. Without
// margins a region of whole rows moves the other pane beside it as well,
// whose cells are then written back where they differ.
// It makes the update both ways, scrolled and plain, and sends the shorter
// (trying last time's way first, keeping a short one at once, and trying
// the scroll again only now and then once the plain update won); a
// scroll is only ever a shortcut, since the cells that differ after it
// are written like any others. The scroll region and the margins stay set
// between updates (setting them costs bytes); while margins are set, the
// renderer moves the cursor only by addresses and never writes a run of
// cells past a right margin, as the terminal would wrap there.
//
// Cells a scroll uncovers take the colours being written in only on a
// terminal with background-colour erase; elsewhere their colours are
// unknown and they are written afresh.
//
// A terminal without colours gets the monochrome pen (bold and reverse,
// terminal_colours.h). One that wraps as soon as its last column is
// written (automatic margins without the delayed wrap) would scroll at its
// bottom-right cell, which is therefore never written there.
//
// An update costs no allocation once the output buffer has grown: the
// trial of the other way is undone from a journal of the cells it wrote,
// not by copying what the terminal shows, and cursor moves of the ANSI
// form are formatted directly (control_sequence.h).
//
// All escape sequences come from the TerminalCapabilities the caller made
// (from terminfo in the program, as fixed strings in tests).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal/control_sequence.h"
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
  std::string reverse;            // rev (or smso): the monochrome pen's other half
  Param1 foreground;              // setaf (ANSI colour index)
  Param1 background;              // setab (ANSI colour index)
  int colours = 8;                // under 8, or no setaf/setab: monochrome
  bool back_colour_erase = false;  // bce
  bool wraps_at_once = false;      // am without xenl: the bottom-right cell is left alone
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
  // addressing and a clear).
  static bool Usable(const TerminalCapabilities& capabilities);
  // Whether they draw with the monochrome pen (terminal_colours.h): bold
  // and reverse, where the terminal has them, in its own colours.
  static bool Monochrome(const TerminalCapabilities& capabilities);

  // The terminal's size (at least 80 x 25); the cells beyond the model
  // are kept blank in light grey on black. A change, like Invalidate,
  // makes the next Render start from a cleared screen.
  void SetSize(int rows, int cols);
  // Forgets what the terminal shows, the cursor's visibility included.
  void Invalidate();
  // Draws with these capabilities from now on (the terminal answered for
  // more than was known), keeping what the terminal shows.
  void SetCapabilities(TerminalCapabilities capabilities);

  // The bytes that take the terminal from what it showed after the last
  // call to `screen`, its cursor position and visibility included;
  // `changes` says what changed in the model since that call (the
  // screen's record). Valid until the next call.
  std::string_view Render(const TextScreen& screen, const ScreenChanges& changes);

  // The bytes that clear the terminal and show `text` (UTF-8) at the top
  // left, light grey on black, with the cursor hidden; what the terminal
  // shows is then forgotten.
  std::string Notice(std::string_view utf8);

  // The bytes that put back what the renderer changes beyond the cells
  // (scroll region, margins, colours), before the terminal is given back.
  std::string Reset();
  // The bytes that put the cursor at the top left.
  std::string Home() const;
  // The bytes that reset the scroll region and margins whatever they are,
  // for an end that cannot ask the renderer (a crash); they depend on the
  // terminal's size only.
  std::string RegionReset() const;

 private:
  static constexpr int kCells = TextScreen::kRows * TextScreen::kCols;

  // Where the cursor and the drawing state of the terminal are.
  struct Pen {
    // The cursor, 1-based; 0: not known; a column of -1: only the row is.
    int row = 0, col = 0;
    int pen = -1;  // attribute being written in; -1: not known
    int cursor_visible = -1;
    // The scroll region and margins set, 1-based; 0: the full screen;
    // -1: not known.
    int top = 0, bottom = 0, left = 0, right = 0;
  };

  // What the terminal shows, as far as the renderer knows.
  struct Shown : Pen {
    // The cells as the model lays them out, and whether each is known.
    std::array<Cell, kCells> cells;
    std::array<bool, kCells> known{};
    static int Index(int r, int c) { return (r - 1) * TextScreen::kCols + (c - 1); }
    Cell& At(int r, int c) { return cells[Index(r, c)]; }
    const Cell& At(int r, int c) const { return cells[Index(r, c)]; }
    bool Known(int r, int c) const { return known[Index(r, c)]; }
    // The cell is known and shows what the model has.
    bool Shows(int r, int c, const Cell& cell) const { return Known(r, c) && At(r, c) == cell; }
  };

  // A rectangle whose content moves up by `lines` rows.
  struct Scroll {
    int top, bottom, left, right, lines;
  };

  // The UTF-8 form of a CP437 byte.
  struct Glyph {
    std::uint8_t size = 0;
    char bytes[3] = {};
  };

  // What a trial changed in `shown_`, to undo it: the drawing state
  // before, each cell written (with what it held), each scroll (with the
  // rows it pushed out).
  struct WrittenCell {
    int index;
    Cell cell;
    bool known;
  };
  struct Journal {
    bool on = false;
    Pen pen;
    std::vector<WrittenCell> cells;
    std::vector<Scroll> scrolls;
    std::vector<Cell> lost_cells;
    std::vector<char> lost_known;
    void Start(const Pen& now);
  };

  void FullRepaint(const TextScreen& screen);
  // The two ways of an update with moves, written to `out`; false when
  // the update was given up at `limit` bytes.
  bool UpdatePlain(const TextScreen& screen, const ScreenChanges& changes, std::size_t limit,
                   std::string& out);
  bool UpdateScrolled(const TextScreen& screen, const ScreenChanges& changes, std::size_t limit,
                      std::string& out);
  void Undo();
  // The update from `shown_` to the model over the spans of `rows`,
  // written to out. False, with the update unfinished, once out reaches
  // `limit` bytes.
  bool Update(const TextScreen& screen, const ScreenChanges& rows, std::size_t limit,
              std::string& out);
  void Write(int row, int col, const Cell& cell);
  // The terminal's scroll for a move of the model; false: it has none.
  // Plans each move of the model before the trials: the rows and columns
  // of it that a scroll has to move (planned_); false where some move
  // cannot be scrolled.
  bool PlanMoves(const TextScreen& screen, const ScreenChanges& changes);
  // Whether the terminal has left and right margins.
  bool Margins() const;
  // The columns of a moved rectangle that do not show one cell all down
  // the region's rows (down to `bottom`), in what the terminal shows and
  // in the model: where margins are set, the region holds only those
  // (see Narrowed), and a plain update looks only at those. False: none.
  bool Narrow(const TextScreen& screen, const ScreenChanges& changes,
              const ScreenChanges::Move& move, int bottom, int& left, int& right);
  void ApplyScroll(const Scroll& scroll, std::uint8_t fill, std::string& out);

  void MoveTo(const TextScreen& screen, int row, int col, std::string& out);
  // The shortest move along a row from column `from` (-1: not known):
  // its length, and written to out when `out` is given.
  std::size_t Along(const TextScreen& screen, int row, int from, int col, std::string* out) const;
  void SetPen(std::uint8_t attribute, std::string& out);
  void SetRegion(int top, int bottom, int left, int right, std::string& out);
  bool MarginsSet() const { return shown_.left != 0; }
  // Whether writing this cell would scroll the whole terminal: its
  // bottom-right cell, on one that wraps at the last column at once.
  bool Scrolls(int row, int col) const {
    return caps_.wraps_at_once && row == rows_ && col == cols_;
  }
  std::string RegionOff();

  // A moved rectangle's columns outside left to right, which each show
  // one cell all down the region's rows (blanks beside a pane's values,
  // the same word on every row), with margins: kept from one update to
  // the next so that they are not looked for again, valid while nothing
  // else is written there (Write watches, and scrolls over them end it).
  struct Narrowed {
    bool valid = false;
    ScreenChanges::Move rect{};
    int bottom = 0;
    std::array<Cell, TextScreen::kCols> column{};
    int left = 0, right = 0;
  };
  static constexpr int kNarrowed = 2;  // one per pane

  TerminalCapabilities caps_;
  // The colours ColourForAttribute is asked for: 0 for the monochrome pen.
  int pen_colours_ = 8;
  std::array<Narrowed, kNarrowed> narrowed_{};
  int next_narrowed_ = 0;
  // For each move of this update, the part of it that changes when it
  // moves (the rows without blank rows at the bottom, the columns without
  // those showing one cell all down), and the colours it uncovers in.
  std::array<Scroll, ScreenChanges::kMaxMoves> planned_{};
  std::array<std::uint8_t, ScreenChanges::kMaxMoves> planned_fill_{};
  ControlSequence cup_, hpa_, vpa_, cuf_, cub_, csr_, indn_, smglr_;
  std::array<Glyph, 256> glyphs_;
  int rows_ = TextScreen::kRows;
  int cols_ = TextScreen::kCols;
  bool valid_ = false;
  // Whether the plain update was the shorter last time there were moves.
  bool plain_won_ = false;
  int since_retry_ = 0;
  Shown shown_;
  Journal journal_;
  // The output, kept between updates so that it does not grow again.
  std::string out_, trial_;
};

}  // namespace tov
