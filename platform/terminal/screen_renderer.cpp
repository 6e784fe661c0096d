// The bytes for a screen update: the baseline painter (see screen_renderer.h).
#include "platform/terminal/screen_renderer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/terminal/terminal_colours.h"
#include "platform/text_mode/cp437.h"

namespace tov {

namespace {

constexpr int kRows = TextScreen::kRows;
constexpr int kCols = TextScreen::kCols;

// The colours around the model on a larger terminal, and of a notice.
constexpr std::uint8_t kOutsideAttribute = 0x07;
constexpr Cell kBlankOutside{' ', kOutsideAttribute};

// A backspace moves left one column; more than this many are never shorter.
constexpr int kMaxBack = 8;
// Cells before a row's span are looked at from the cursor, to be written
// over, only this many.
constexpr int kMaxOver = 8;
constexpr std::size_t kNoWay = std::numeric_limits<std::size_t>::max();


}  // namespace

ScreenRenderer::ScreenRenderer(TerminalCapabilities capabilities) {
  SetCapabilities(std::move(capabilities));
  // Whatever region and margins the terminal has are not known (another
  // program may have left some): the first repaint resets them.
  shown_.top = shown_.left = -1;
  for (int b = 0; b < 256; ++b) {
    std::string utf8;
    AppendUtf8(utf8, Cp437ToUnicode(static_cast<std::uint8_t>(b)));
    Glyph& glyph = glyphs_[static_cast<std::size_t>(b)];
    glyph.size = static_cast<std::uint8_t>(std::min<std::size_t>(utf8.size(), sizeof glyph.bytes));
    std::memcpy(glyph.bytes, utf8.data(), glyph.size);
  }
}

void ScreenRenderer::SetCapabilities(TerminalCapabilities capabilities) {
  caps_ = std::move(capabilities);
  cup_ = ControlSequence(caps_.cursor_address);
  hpa_ = ControlSequence(caps_.column_address);
  vpa_ = ControlSequence(caps_.row_address);
  cuf_ = ControlSequence(caps_.cursor_right);
  cub_ = ControlSequence(caps_.cursor_left);
  pen_colours_ = Monochrome(caps_) ? 0 : caps_.colours;
  cr_ = caps_.carriage_return.size();
  down_ = caps_.cursor_down.size();
  back_ = caps_.cursor_back.size();
  backs_.clear();
  for (int n = 0; n < kMaxBack; ++n) backs_ += caps_.cursor_back;
  PlanSteps();
  // Without a way to turn attributes off, none is turned on.
  if (caps_.attributes_off.empty()) caps_.bold.clear(), caps_.reverse.clear();
  planner_.SetCapabilities(caps_);
}

bool ScreenRenderer::Usable(const TerminalCapabilities& caps) {
  return caps.cursor_address && !caps.clear_screen.empty();
}

bool ScreenRenderer::Monochrome(const TerminalCapabilities& caps) {
  return !caps.foreground || !caps.background || caps.colours < kLeastColours;
}

void ScreenRenderer::SetSize(int rows, int cols) {
  if (rows == rows_ && cols == cols_) return;
  rows_ = rows;
  cols_ = cols;
  planner_.SetSize(rows, cols);
  valid_ = false;
}

void ScreenRenderer::Invalidate() {
  valid_ = false;
  // Whatever else happened to the terminal, the cursor may be shown or
  // hidden now (a suspend shows it).
  shown_.cursor_visible = -1;
}

std::string_view ScreenRenderer::Render(const TextScreen& screen, const ScreenChanges& changes) {
  out_.clear();
  if (!valid_) {
    FullRepaint(screen);
  } else {
    const ScrollPlanner::Plan plan = planner_.Make(screen, changes, shown_);
    for (int s = 0; s < plan.scroll_count; ++s) {
      const ScrollPlanner::Scroll& scroll = plan.scrolls[static_cast<std::size_t>(s)];
      // With background-colour erase the uncovered cells take these
      // colours; elsewhere they are written afresh.
      if (caps_.back_colour_erase) SetPen(scroll.fill, out_);
      planner_.Apply(scroll, shown_, out_);
    }
    Update(screen, plan.rows, out_);
  }
  return out_;
}

void ScreenRenderer::FullRepaint(const TextScreen& screen) {
  planner_.Forget();
  out_ += planner_.RegionOff(shown_);
  shown_.pen = -1;
  SetPen(kOutsideAttribute, out_);
  out_ += caps_.clear_screen;
  shown_.row = shown_.col = 1;
  shown_.cells.Fill({kBlankOutside, caps_.back_colour_erase});
  if (!caps_.back_colour_erase) {
    // The erased cells have the terminal's default colours: blank what
    // lies beyond the model explicitly; the model's cells are all written.
    for (int row = 1; row <= rows_; ++row) {
      const int from = row <= kRows ? kCols + 1 : 1;
      // A terminal that wraps at once would scroll at its bottom-right cell.
      const int to = caps_.wraps_at_once && row == rows_ ? cols_ - 1 : cols_;
      if (from > to) continue;
      cup_.Append(out_, row - 1, from - 1);
      out_.append(static_cast<std::size_t>(to - from + 1), ' ');
    }
    shown_.row = shown_.col = 0;
  }
  Update(screen, ScreenChanges::All(), out_);
  valid_ = true;
}

std::string ScreenRenderer::Notice(std::string_view utf8) {
  std::string out = planner_.RegionOff(shown_);
  shown_.pen = -1;
  SetPen(kOutsideAttribute, out);
  out += caps_.clear_screen;
  out += utf8;
  out += caps_.cursor_invisible;
  shown_.cursor_visible = 0;
  shown_.row = shown_.col = 0;
  valid_ = false;
  return out;
}

std::string ScreenRenderer::RegionReset() const { return planner_.RegionReset(); }

std::string ScreenRenderer::Home() const {
  std::string out;
  cup_.Append(out, 0, 0);
  return out;
}

std::string ScreenRenderer::Reset() {
  std::string out = planner_.RegionOff(shown_);
  out += caps_.attributes_off;
  shown_.pen = -1;
  shown_.row = shown_.col = 0;
  return out;
}

void ScreenRenderer::PlanSteps() {
  // The first of the shortest in each group, in this order: to a column
  // (column address, carriage return, carriage return and right), and by
  // a count of columns (right, left, backspaces).
  const auto consider = [](Step& best, Move::Along along, std::size_t length) {
    if (length < best.length) best = {static_cast<std::uint8_t>(std::min<std::size_t>(length, kNoStep - 1)), along};
  };
  for (int col = 1; col <= kCols; ++col) {
    Step& column = to_column_[static_cast<std::size_t>(col)];
    column = {};
    if (hpa_) consider(column, Move::kColumn, hpa_.Length(col - 1));
    margin_column_[static_cast<std::size_t>(col)] = column;
    if (cr_ != 0 && col == 1) consider(column, Move::kReturn, cr_);
    if (cr_ != 0 && col > 1 && cuf_) consider(column, Move::kReturnRight, cr_ + cuf_.Length(col - 1));
  }
  // An address of the ANSI form is as long as its row's part and its
  // column's part.
  for (int row = 1; row <= kRows; ++row) {
    const std::size_t size = cup_ && cup_.Direct() ? cup_.Length(row - 1, 0) : 0;
    address_row_[static_cast<std::size_t>(row)] = static_cast<std::uint8_t>(size);
    to_row_[static_cast<std::size_t>(row)] =
        static_cast<std::uint8_t>(vpa_ ? std::min<std::size_t>(vpa_.Length(row - 1), kNoStep) : 0);
  }
  for (int col = 1; col <= kCols; ++col)
    address_col_[static_cast<std::size_t>(col)] =
        static_cast<std::uint8_t>(cup_ && cup_.Direct() ? cup_.Length(0, col - 1) - cup_.Length(0, 0) : 0);
  for (int d = -kCols; d <= kCols; ++d) {
    Step& by = by_count_[static_cast<std::size_t>(d + kCols)];
    by = {};
    if (d > 0 && cuf_) consider(by, Move::kRight, cuf_.Length(d));
    if (d < 0 && cub_) consider(by, Move::kLeft, cub_.Length(-d));
    if (d < 0 && -d <= kMaxBack && back_ != 0) consider(by, Move::kBack, back_ * static_cast<std::size_t>(-d));
  }
}

inline ScreenRenderer::Move ScreenRenderer::PlanAlong(int col) const {
  const int from = shown_.col;
  if (from == col) return {0, Move::kAddress, Move::kStay};
  // Relative moves and the carriage return stop at margins.
  if (shown_.MarginsSet()) {
    const Step column = margin_column_[static_cast<std::size_t>(col)];
    return {column.length == kNoStep ? kNoWay : column.length, Move::kAddress, column.along};
  }
  Step best = to_column_[static_cast<std::size_t>(col)];
  if (from > 0) {
    const Step by = by_count_[static_cast<std::size_t>(col - from + kCols)];
    if (by.length < best.length) best = by;
  }
  return {best.length == kNoStep ? kNoWay : best.length, Move::kAddress, best.along};
}

inline ScreenRenderer::Move ScreenRenderer::PlanMove(int row, int col) const {
  if (shown_.row == row && shown_.col == col) return {0, Move::kAlongRow, Move::kStay};
  // An address, or along the row; from the row above, a line feed and
  // along; from another row, the row's address and along (the column kept
  // either way, so along is the same).
  Move best{address_row_[static_cast<std::size_t>(row)] != 0
                ? std::size_t{address_row_[static_cast<std::size_t>(row)]} +
                      address_col_[static_cast<std::size_t>(col)]
                : cup_.Length(row - 1, col - 1),
            Move::kAddress, Move::kStay};
  if (shown_.row <= 0) return best;
  const Move along = PlanAlong(col);
  if (along.length == kNoWay) return best;
  if (shown_.row == row) {
    if (along.length < best.length) best = {along.length, Move::kAlongRow, along.along};
    return best;
  }
  // A line feed moves down one row, unless it would scroll.
  const int scrolls_at = shown_.top != 0 ? shown_.bottom : rows_;
  if (row == shown_.row + 1 && shown_.row != scrolls_at && down_ != 0 &&
      down_ + along.length < best.length)
    best = {down_ + along.length, Move::kLineFeed, along.along};
  if (shown_.col > 0 && vpa_) {
    const std::size_t length = to_row_[static_cast<std::size_t>(row)] + along.length;
    if (length < best.length) best = {length, Move::kRow, along.along};
  }
  return best;
}

inline void ScreenRenderer::MoveTo(const Move& move, int row, int col, std::string& out) {
  const int from = shown_.col;
  switch (move.way) {
    case Move::kAddress:
      Flush(out);
      cup_.Append(out, row - 1, col - 1);
      break;
    case Move::kAlongRow: break;
    case Move::kLineFeed: Pend(caps_.cursor_down.data(), down_, out); break;
    case Move::kRow:
      Flush(out);
      vpa_.Append(out, row - 1);
      break;
  }
  switch (move.along) {
    case Move::kStay: break;
    case Move::kColumn:
      Flush(out);
      hpa_.Append(out, col - 1);
      break;
    case Move::kReturn: Pend(caps_.carriage_return.data(), cr_, out); break;
    case Move::kReturnRight:
      Pend(caps_.carriage_return.data(), cr_, out);
      Flush(out);
      cuf_.Append(out, col - 1);
      break;
    case Move::kRight:
      Flush(out);
      cuf_.Append(out, col - from);
      break;
    case Move::kLeft:
      Flush(out);
      cub_.Append(out, from - col);
      break;
    case Move::kBack: Pend(backs_.data(), back_ * static_cast<std::size_t>(from - col), out); break;
  }
  shown_.row = row;
  shown_.col = col;
}

void ScreenRenderer::Update(const TextScreen& screen, const ScreenChanges& rows, std::string& out) {
  for (int row = 1; row <= kRows; ++row) {
    const int first = rows.first[static_cast<std::size_t>(row - 1)];
    if (first == 0) continue;
    // The bottom-right cell of a terminal that wraps as soon as its last
    // column is written: writing it would scroll the whole terminal, so
    // the row's span ends before it.
    const int last = std::min<int>(rows.last[static_cast<std::size_t>(row - 1)],
                                   caps_.wraps_at_once && row == rows_ ? cols_ - 1 : kCols);
    // The cells passed since the last one written, while each already
    // shows the model in the colours being written in: their bytes, to
    // write them over where that is shorter than moving past them. With
    // the cursor's column a few cells before the span, from there: on
    // another row, a move straight down (or up) to it first.
    std::size_t over = 0;
    bool can_over = shown_.row > 0 && shown_.col > 0 && shown_.col <= first &&
                    first - shown_.col <= kMaxOver;
    for (int col = can_over ? shown_.col : first; col <= last;) {
      // A run of cells that lie one after another in the model and in
      // what is shown.
      const int end = std::min({last, screen.RunEnd(col), shown_.cells.BandEnd(col)});
      const Cell* want = &screen.At(row, col);
      ShownScreen::Known* have = &shown_.cells.At(row, col);
      for (; col <= end; ++col, ++want, ++have) {
        if (have->known && have->cell == *want) {
          if (can_over) {
            can_over = want->attr == shown_.pen && !shown_.AtMargin(row, col) &&
                       over <= kMaxOver;
            over += glyphs_[want->ch].size;
          }
          continue;
        }
        if (shown_.row != row || shown_.col != col) {
          const Move direct = PlanMove(row, col);
          const Move down = can_over && over > 0 ? PlanMove(row, shown_.col) : Move{kNoWay};
          if (down.length != kNoWay && down.length + over < direct.length) {
            MoveTo(down, row, shown_.col, out);
            for (int c = shown_.col; c < col; ++c) {
              const Glyph& glyph = glyphs_[screen.At(row, c).ch];
              Pend(glyph.bytes, glyph.size, out);
            }
            shown_.col = col;
          } else {
            MoveTo(direct, row, col, out);
          }
        }
        SetPen(want->attr, out);
        const Glyph& glyph = glyphs_[want->ch];
        Pend(glyph.bytes, glyph.size, out);
        *have = {*want, true};
        planner_.Written(row, col, *want);
        // At the last column the terminal holds the cursor there until the
        // next character wraps it; at a right margin it would wrap inside
        // the region. Either way the next cell is reached by an address.
        if ((col == kCols && cols_ == kCols) || shown_.AtMargin(row, col)) {
          shown_.row = shown_.col = 0;
          can_over = false;
        } else {
          ++shown_.col;
          can_over = true;
        }
        over = 0;
      }
    }
  }
  Flush(out);
  const int visible = screen.CursorVisible() ? 1 : 0;
  if (visible) {
    MoveTo(PlanMove(screen.CursorRow(), screen.CursorCol()), screen.CursorRow(),
           screen.CursorCol(), out);
  } else if (!out.empty()) {
    // A hidden cursor waits in the top row: a window made smaller keeps
    // the cursor's row on the screen and drops the rows above it, from the
    // saved user's screen too (xterm, st, Alacritty), which would come
    // back shifted at the end.
    MoveTo(PlanMove(1, 1), 1, 1, out);
  }
  Flush(out);
  if (shown_.cursor_visible != visible) {
    out += visible ? caps_.cursor_visible : caps_.cursor_invisible;
    shown_.cursor_visible = visible;
  }
}

void ScreenRenderer::ChangePen(std::uint8_t attribute, std::string& out) {
  Flush(out);
  const TerminalColour want = ColourForAttribute(attribute, pen_colours_);
  const bool colours = pen_colours_ != 0;
  const TerminalColour have =
      shown_.pen >= 0 ? ColourForAttribute(static_cast<std::uint8_t>(shown_.pen), pen_colours_)
                      : TerminalColour{};
  // Bold and reverse end only with every attribute.
  if (shown_.pen < 0 || (have.bold && !want.bold) || (have.reverse && !want.reverse)) {
    // From nothing: all attributes off, then what the cell needs.
    out += caps_.attributes_off;
    if (want.bold) out += caps_.bold;
    if (want.reverse) out += caps_.reverse;
    if (colours) {
      out += caps_.foreground(want.foreground);
      out += caps_.background(want.background);
    }
  } else {
    if (want.bold && !have.bold) out += caps_.bold;
    if (want.reverse && !have.reverse) out += caps_.reverse;
    if (colours && want.foreground != have.foreground) out += caps_.foreground(want.foreground);
    if (colours && want.background != have.background) out += caps_.background(want.background);
  }
  shown_.pen = attribute;
}

}  // namespace tov
