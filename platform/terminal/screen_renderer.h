// ScreenRenderer: the bytes that make a terminal show the text screen model.
//
// The renderer keeps what the terminal shows (each cell, the colours the
// terminal will write in next, its cursor, its scroll region and margins)
// and turns the next model into the bytes that change only what differs.
// The baseline painter writes each changed cell of the spans the model's
// record of changes names (ScreenChanges), with one rule for moving the
// cursor, worked out in constant time: an absolute address, or a column or
// row address, a relative move, a carriage return or a line feed where that
// is shorter by a count of its bytes; cells that already show the right
// thing in the colours being written are written over instead where they
// lie between two changed cells of a row and that is shorter. Colours
// change only where the colours change, and the cursor is left where the
// model has it. It does no input or output: the terminal module writes each
// result in one write.
//
// Where a rectangle's content moved up (a pane that scrolled), the scroll
// planner (scroll_planner.h) says whether the terminal scrolls it first
// and which cells the baseline then looks at. While margins are set, the
// cursor moves only by addresses and no run of cells passes a right margin.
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
// An update costs no allocation once the output buffer has grown, and
// cursor moves of the ANSI form are formatted directly (control_sequence.h).
//
// All escape sequences come from the TerminalCapabilities the caller made
// (from terminfo in the program, as fixed strings in tests).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/terminal/control_sequence.h"
#include "platform/terminal/scroll_planner.h"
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
  // The UTF-8 form of a CP437 byte.
  struct Glyph {
    std::uint8_t size = 0;
    char bytes[3] = {};
  };

  void FullRepaint(const TextScreen& screen);
  // The update from what the terminal shows to the model over the spans
  // of `rows`, written to out.
  void Update(const TextScreen& screen, const ScreenChanges& rows, std::string& out);
  // The shortest move of the cursor to a cell: its bytes, and how (to a
  // row, then along it), worked out from counts of bytes alone.
  struct Move {
    std::size_t length;
    enum Way : std::uint8_t { kAddress, kAlongRow, kLineFeed, kRow } way = kAddress;
    enum Along : std::uint8_t { kStay, kColumn, kReturn, kReturnRight, kRight, kLeft, kBack } along =
        kStay;
  };
  [[gnu::always_inline]] Move PlanMove(int row, int col) const;
  // The ways along a row, worked out once for the capabilities: to each
  // column, and by each count of columns (-80 to 80).
  struct Step {
    std::uint8_t length = kNoStep;
    Move::Along along = Move::kStay;
  };
  static constexpr std::uint8_t kNoStep = 255;
  void PlanSteps();
  [[gnu::always_inline]] Move PlanAlong(int col) const;
  [[gnu::always_inline]] void MoveTo(const Move& move, int row, int col, std::string& out);
  void SetPen(std::uint8_t attribute, std::string& out) {
    if (shown_.pen != attribute) ChangePen(attribute, out);
  }
  void ChangePen(std::uint8_t attribute, std::string& out);
  // The short pieces an update writes most (characters, line feeds,
  // backspaces) gathered and appended to the output in one piece, before
  // anything else is appended and at the update's end.
  void Pend(const char* bytes, std::size_t size, std::string& out) {
    if (pending_size_ + size > sizeof pending_) {
      Flush(out);
      if (size > sizeof pending_) return void(out.append(bytes, size));
    }
    for (std::size_t i = 0; i < size; ++i) pending_[pending_size_ + i] = bytes[i];
    pending_size_ += size;
  }
  void Flush(std::string& out) {
    if (pending_size_ != 0) out.append(pending_, pending_size_);
    pending_size_ = 0;
  }

  TerminalCapabilities caps_;
  // The colours ColourForAttribute is asked for: 0 for the monochrome pen.
  int pen_colours_ = 8;
  ControlSequence cup_, hpa_, vpa_, cuf_, cub_;
  // The sizes of cr, cud1 and cub1; cub1 as many times as it is ever used.
  std::size_t cr_ = 0, down_ = 0, back_ = 0;
  std::string backs_;
  std::array<Step, TextScreen::kCols + 1> to_column_{}, margin_column_{};
  std::array<Step, 2 * TextScreen::kCols + 1> by_count_{};
  // Sizes of a cursor address: its row's part (0: not of the ANSI form,
  // asked each time) and what each column adds; of a row address.
  std::array<std::uint8_t, TextScreen::kRows + 1> address_row_{}, to_row_{};
  std::array<std::uint8_t, TextScreen::kCols + 1> address_col_{};
  std::array<Glyph, 256> glyphs_;
  int rows_ = TextScreen::kRows;
  int cols_ = TextScreen::kCols;
  bool valid_ = false;
  ShownScreen shown_;
  ScrollPlanner planner_;
  char pending_[64];
  std::size_t pending_size_ = 0;
  // The output, kept between updates so that it does not grow again.
  std::string out_;
};

}  // namespace tov
