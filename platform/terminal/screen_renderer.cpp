// The bytes for a screen update (see screen_renderer.h).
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

// Cells already showing the right thing are written over to reach a cell
// a little further on the same row only up to this many.
constexpr int kMaxOverwrite = 8;
// Scrolls by more rows than this are not looked for: panes scroll by one
// row per value, and a few values come in one update at most.
constexpr int kMaxScrollLines = 3;
// An update this short is not bettered by trying further scrolls.
constexpr std::size_t kShortUpdate = 48;
// A scroll must save at least this many changed cells to be tried.
constexpr int kMinScrollGain = 4;

bool IsBlank(const Cell& cell, std::uint8_t attribute) {
  return cell.ch == ' ' && cell.attr == attribute;
}

// No limit on an update's length.
constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

}  // namespace

ScreenRenderer::ScreenRenderer(TerminalCapabilities capabilities) : caps_(std::move(capabilities)) {
  // Whatever region and margins the terminal has are not known (curses
  // sets a region of its own at the start): the first repaint resets them.
  shown_.top = shown_.left = -1;
  for (int b = 0; b < 256; ++b) AppendUtf8(glyphs_[b], Cp437ToUnicode(static_cast<std::uint8_t>(b)));
}

bool ScreenRenderer::Usable(const TerminalCapabilities& caps) {
  return caps.cursor_address && caps.foreground && caps.background && !caps.clear_screen.empty() &&
         caps.colours >= 8;
}

void ScreenRenderer::SetSize(int rows, int cols) {
  if (rows == rows_ && cols == cols_) return;
  rows_ = rows;
  cols_ = cols;
  valid_ = false;
}

void ScreenRenderer::Invalidate() {
  valid_ = false;
  // Whatever else happened to the terminal, the cursor may be shown or
  // hidden now (a suspend shows it).
  shown_.cursor_visible = -1;
}

std::string ScreenRenderer::Render(const TextScreen& screen) {
  if (!valid_) return FullRepaint(screen);
  const Changed changed = FindChanged(shown_, screen);
  std::string best;
  bool have_best = false;
  Shown chosen;
  // The scrolls first: where one fits, the plain update that follows is
  // given up as soon as it is longer.
  for (int lines = 1; lines <= kMaxScrollLines && changed.top != 0; ++lines) {
    Scroll scroll{};
    if (!FindScroll(shown_, screen, changed, lines, scroll)) continue;
    Shown trial = shown_;
    std::string out;
    // Uncovered cells take the colours of the cells that are to be there.
    ApplyScroll(trial, scroll, screen.At(scroll.bottom, scroll.left).attr, out);
    RowSet rows = changed.rows;
    for (int r = scroll.top; r <= scroll.bottom; ++r) rows.set(static_cast<std::size_t>(r - 1));
    if (!Update(trial, screen, rows, have_best ? best.size() : kNoLimit, out)) continue;
    best.swap(out);
    chosen = trial;
    have_best = true;
    // A pane moved by one value in a few bytes: that is as good as it
    // gets, the plain update need not be tried.
    if (best.size() <= kShortUpdate) {
      shown_ = chosen;
      return best;
    }
  }
  Shown plain = shown_;
  std::string out;
  if (Update(plain, screen, changed.rows, have_best ? best.size() : kNoLimit, out)) {
    shown_ = plain;
    return out;
  }
  shown_ = chosen;
  return best;
}

std::string ScreenRenderer::FullRepaint(const TextScreen& screen) {
  std::string out = RegionOff(shown_);
  shown_.pen = -1;
  SetPen(shown_, kOutsideAttribute, out);
  out += caps_.clear_screen;
  shown_.row = shown_.col = 1;
  shown_.cells.fill(kBlankOutside);
  shown_.known.fill(caps_.back_colour_erase);
  if (!caps_.back_colour_erase) {
    // The erased cells have the terminal's default colours: blank what
    // lies beyond the model explicitly; the model's cells are all written.
    for (int row = 1; row <= rows_; ++row) {
      const int from = row <= kRows ? kCols + 1 : 1;
      if (from > cols_) continue;
      out += caps_.cursor_address(row - 1, from - 1);
      out.append(static_cast<std::size_t>(cols_ - from + 1), ' ');
    }
    shown_.row = shown_.col = 0;
  }
  Update(shown_, screen, RowSet().set(), kNoLimit, out);
  valid_ = true;
  return out;
}

std::string ScreenRenderer::Notice(std::string_view utf8) {
  std::string out = RegionOff(shown_);
  shown_.pen = -1;
  SetPen(shown_, kOutsideAttribute, out);
  out += caps_.clear_screen;
  out += utf8;
  out += caps_.cursor_invisible;
  shown_.cursor_visible = 0;
  shown_.row = shown_.col = 0;
  valid_ = false;
  return out;
}

std::string ScreenRenderer::RegionReset() const {
  std::string out;
  if (caps_.scroll_region) out += caps_.scroll_region(0, rows_ - 1);
  if (caps_.left_right_margins) out += caps_.margins_off;
  return out;
}

std::string ScreenRenderer::Reset() {
  std::string out = RegionOff(shown_);
  out += caps_.attributes_off;
  shown_.pen = -1;
  shown_.row = shown_.col = 0;
  return out;
}

bool ScreenRenderer::Update(Shown& shown, const TextScreen& screen, const RowSet& rows,
                            std::size_t limit, std::string& out) const {
  for (int row = 1; row <= kRows; ++row) {
    if (!rows.test(static_cast<std::size_t>(row - 1)) || shown.RowShows(row, screen)) continue;
    if (out.size() >= limit) return false;
    for (int col = 1; col <= kCols; ++col) {
      const Cell& want = screen.At(row, col);
      if (shown.Shows(row, col, want)) continue;
      MoveTo(shown, screen, row, col, out);
      SetPen(shown, want.attr, out);
      out += glyphs_[want.ch];
      shown.Set(row, col, want, true);
      // At the last column the terminal holds the cursor there until the
      // next character wraps it; at a right margin it would wrap inside
      // the region. Either way the next cell is reached by an address.
      const bool at_margin =
          MarginsSet(shown) && col == shown.right && row >= shown.top && row <= shown.bottom;
      if ((col == kCols && cols_ == kCols) || at_margin) {
        shown.row = shown.col = 0;
      } else {
        ++shown.col;
      }
    }
  }
  const int visible = screen.CursorVisible() ? 1 : 0;
  if (visible) {
    MoveTo(shown, screen, screen.CursorRow(), screen.CursorCol(), out);
  } else if (!out.empty()) {
    // A hidden cursor waits in the top row: a window made smaller keeps
    // the cursor's row on the screen and drops the rows above it, from the
    // saved user's screen too (xterm, st, Alacritty), which would come
    // back shifted at the end.
    MoveTo(shown, screen, 1, 1, out);
  }
  if (shown.cursor_visible != visible) {
    out += visible ? caps_.cursor_visible : caps_.cursor_invisible;
    shown.cursor_visible = visible;
  }
  return out.size() < limit;
}

std::string ScreenRenderer::Along(const Shown& shown, const TextScreen& screen, int row, int from,
                                  int col) const {
  // The same row, from a known column.
  if (from == col) return {};
  std::string best = caps_.cursor_address(row - 1, col - 1);
  const auto consider = [&best](std::string candidate) {
    if (candidate.size() < best.size()) best = std::move(candidate);
  };
  const bool margins = MarginsSet(shown);
  if (caps_.column_address) consider(caps_.column_address(col - 1));
  if (from <= 0) {
    if (!margins && !caps_.carriage_return.empty()) {
      if (col == 1)
        consider(caps_.carriage_return);
      else if (caps_.cursor_right)
        consider(caps_.carriage_return + caps_.cursor_right(col - 1));
    }
    return best;
  }
  // Relative moves and the carriage return stop at margins.
  if (!margins) {
    if (col > from && caps_.cursor_right) consider(caps_.cursor_right(col - from));
    if (col < from && caps_.cursor_left) consider(caps_.cursor_left(from - col));
    if (col < from && from - col <= kMaxOverwrite && !caps_.cursor_back.empty()) {
      std::string back;
      for (int n = from; n > col; --n) back += caps_.cursor_back;
      consider(std::move(back));
    }
    if (!caps_.carriage_return.empty()) {
      if (col == 1)
        consider(caps_.carriage_return);
      else if (caps_.cursor_right)
        consider(caps_.carriage_return + caps_.cursor_right(col - 1));
    }
  }
  // Writing over cells that already show what the model has, in the
  // colours being written in.
  if (col > from && col - from <= kMaxOverwrite && shown.pen >= 0) {
    std::string over;
    bool ok = true;
    for (int c = from; c < col && ok; ++c) {
      const Cell& have = shown.At(row, c);
      const bool crosses_margin =
          margins && c == shown.right && row >= shown.top && row <= shown.bottom;
      ok = shown.Shows(row, c, screen.At(row, c)) && have.attr == shown.pen && !crosses_margin &&
           !(c == kCols && cols_ == kCols);
      over += glyphs_[have.ch];
    }
    if (ok) consider(std::move(over));
  }
  return best;
}

void ScreenRenderer::MoveTo(Shown& shown, const TextScreen& screen, int row, int col,
                            std::string& out) const {
  if (shown.row == row && shown.col == col) return;
  std::string best;
  if (shown.row == row) {
    // shown.col is -1 when only the row is known (after a line feed).
    best = Along(shown, screen, row, shown.col, col);
  } else {
    best = caps_.cursor_address(row - 1, col - 1);
    const auto consider = [&best](std::string candidate) {
      if (candidate.size() < best.size()) best = std::move(candidate);
    };
    if (shown.row > 0 && shown.col > 0 && caps_.row_address)
      consider(caps_.row_address(row - 1) + Along(shown, screen, row, shown.col, col));
    // A line feed moves down one row, unless it would scroll.
    const int scrolls_at = shown.top != 0 ? shown.bottom : rows_;
    if (shown.row > 0 && row == shown.row + 1 && shown.row != scrolls_at &&
        !caps_.cursor_down.empty())
      consider(caps_.cursor_down + Along(shown, screen, row, shown.col, col));
  }
  out += best;
  shown.row = row;
  shown.col = col;
}

void ScreenRenderer::SetPen(Shown& shown, std::uint8_t attribute, std::string& out) const {
  if (shown.pen == attribute) return;
  const TerminalColour want = ColourForAttribute(attribute, caps_.colours);
  if (shown.pen < 0 || (ColourForAttribute(static_cast<std::uint8_t>(shown.pen), caps_.colours).bold &&
                        !want.bold)) {
    // From nothing: all attributes off, then what the cell needs.
    out += caps_.attributes_off;
    if (want.bold) out += caps_.bold;
    out += caps_.foreground(want.foreground);
    out += caps_.background(want.background);
  } else {
    const TerminalColour have =
        ColourForAttribute(static_cast<std::uint8_t>(shown.pen), caps_.colours);
    if (want.bold && !have.bold) out += caps_.bold;
    if (want.foreground != have.foreground) out += caps_.foreground(want.foreground);
    if (want.background != have.background) out += caps_.background(want.background);
  }
  shown.pen = attribute;
}

void ScreenRenderer::SetRegion(Shown& shown, int top, int bottom, int left, int right,
                               std::string& out) const {
  if (shown.top != top || shown.bottom != bottom) {
    out += caps_.scroll_region(top - 1, bottom - 1);
    shown.top = top;
    shown.bottom = bottom;
    // Setting the region homes the cursor on some terminals.
    shown.row = shown.col = 0;
  }
  const bool full_width = left == 1 && right == cols_;
  if (full_width) {
    if (MarginsSet(shown)) {
      out += caps_.margins_off;
      shown.left = shown.right = 0;
      shown.row = shown.col = 0;
    }
  } else if (shown.left != left || shown.right != right) {
    out += caps_.left_right_margins(left - 1, right - 1);
    shown.left = left;
    shown.right = right;
    shown.row = shown.col = 0;
  }
}

std::string ScreenRenderer::RegionOff(Shown& shown) const {
  std::string out;
  if (shown.top != 0 && caps_.scroll_region) out += caps_.scroll_region(0, rows_ - 1);
  if (MarginsSet(shown)) out += caps_.margins_off;
  if (shown.top != 0 || MarginsSet(shown)) shown.row = shown.col = 0;
  shown.top = shown.bottom = shown.left = shown.right = 0;
  return out;
}

void ScreenRenderer::ApplyScroll(Shown& shown, const Scroll& scroll, std::uint8_t fill,
                                 std::string& out) const {
  SetRegion(shown, scroll.top, scroll.bottom, scroll.left, scroll.right, out);
  // With background-colour erase the uncovered cells take these colours.
  SetPen(shown, fill, out);
  if (caps_.scroll_up) {
    out += caps_.scroll_up(scroll.lines);
  } else {
    out += caps_.cursor_address(scroll.bottom - 1, scroll.left - 1);
    for (int n = 0; n < scroll.lines; ++n) out += caps_.scroll_forward;
    // A line feed may also return the carriage, depending on the tty: the
    // row is known, the column is not.
    shown.row = scroll.bottom;
    shown.col = -1;
  }
  const auto width = static_cast<std::size_t>(scroll.right - scroll.left + 1);
  for (int row = scroll.top; row <= scroll.bottom; ++row) {
    const int to = Shown::Index(row, scroll.left);
    if (row + scroll.lines <= scroll.bottom) {
      const int from = Shown::Index(row + scroll.lines, scroll.left);
      std::memmove(&shown.cells[to], &shown.cells[from], width * sizeof(Cell));
      std::memmove(&shown.known[to], &shown.known[from], width * sizeof(bool));
    } else {
      std::fill_n(&shown.cells[to], width, Cell{' ', fill});
      std::fill_n(&shown.known[to], width, caps_.back_colour_erase);
    }
  }
}

ScreenRenderer::Changed ScreenRenderer::FindChanged(const Shown& shown, const TextScreen& screen) {
  Changed changed;
  for (int r = 1; r <= kRows; ++r) {
    if (shown.RowShows(r, screen)) continue;
    // The first and the last cell of the row that differ.
    const int first = Shown::Index(r, 1);
    const Cell* have = &shown.cells[first];
    const bool* known = &shown.known[first];
    const Cell* want = &screen.At(r, 1);
    const auto differs = [&](int i) { return !known[i] || !(have[i] == want[i]); };
    int lo = 0;
    while (lo < kCols && !differs(lo)) ++lo;
    if (lo == kCols) continue;
    int hi = kCols - 1;
    while (!differs(hi)) --hi;
    changed.rows.set(static_cast<std::size_t>(r - 1));
    if (changed.top == 0) changed.top = r;
    changed.bottom = r;
    changed.left = std::min(changed.left, lo + 1);
    changed.right = std::max(changed.right, hi + 1);
  }
  return changed;
}

bool ScreenRenderer::Shown::RowShows(int r, const TextScreen& screen) const {
  const int first = Index(r, 1);
  return std::memchr(&known[first], 0, TextScreen::kCols) == nullptr &&
         std::memcmp(&cells[first], &screen.At(r, 1), TextScreen::kCols * sizeof(Cell)) == 0;
}

bool ScreenRenderer::FindScroll(const Shown& shown, const TextScreen& screen, const Changed& changed,
                                int lines, Scroll& scroll) const {
  if (!caps_.scroll_region || (!caps_.scroll_up && caps_.scroll_forward.empty())) return false;
  const auto differs = [&](int r, int c) { return !shown.Shows(r, c, screen.At(r, c)); };
  int top = changed.top, bottom = changed.bottom, left = changed.left, right = changed.right;
  if (top == 0 || bottom - top + 1 <= lines) return false;

  int gain = 0;
  for (int r = top; r + lines <= bottom; ++r)
    for (int c = left; c <= right; ++c) {
      if (differs(r, c) && shown.Shows(r + lines, c, screen.At(r, c))) ++gain;
    }
  if (gain < kMinScrollGain) return false;

  const std::uint8_t fill = screen.At(bottom, left).attr;
  const bool margins = caps_.left_right_margins && !caps_.margins_off.empty();
  // A region of whole rows (all there is without margins) moves both
  // panes, which share the rows: it is taken only where nothing beside the
  // change moves (the other pane blank, say), so that the other pane never
  // jumps. The rows it uncovers are written afresh like any others.
  const auto moves_only_the_change = [&](bool full_width, int region_bottom) {
    if (!full_width) return true;
    for (int r = top; r + lines <= region_bottom; ++r)
      for (int c = 1; c <= kCols; ++c) {
        if (c == changed.left) c = changed.right + 1;
        if (c > kCols) break;
        if (!shown.Shows(r + lines, c, screen.At(r, c))) return false;
      }
    return true;
  };

  // The region the terminal has already, where it holds the change from
  // its top row on: the next value of the same pane needs no new one.
  if (shown.top == top && shown.bottom >= bottom && shown.bottom - top + 1 > lines) {
    const bool full_width = shown.left == 0;
    const int have_left = full_width ? 1 : shown.left;
    const int have_right = full_width ? kCols : shown.right;
    if ((!full_width || cols_ == kCols) && have_left <= left && right <= have_right &&
        moves_only_the_change(full_width, shown.bottom)) {
      scroll = {top, shown.bottom, have_left, have_right, lines};
      return true;
    }
  }
  if (margins && caps_.back_colour_erase) {
    // Widened over columns that are blank in the fill colours before and
    // after, up to the frames around them, so that the region stays the
    // same from one value to the next. (Without background-colour erase
    // the cells a scroll uncovers would all be written again: the region
    // then holds the change's columns only.)
    const auto blank_column = [&](int c) {
      for (int r = top; r <= bottom; ++r) {
        if (!shown.Known(r, c) || !IsBlank(shown.At(r, c), fill) || !IsBlank(screen.At(r, c), fill))
          return false;
      }
      return true;
    };
    while (left > 1 && blank_column(left - 1)) --left;
    while (right < kCols && blank_column(right + 1)) ++right;
  } else if (!margins) {
    left = 1;
    right = kCols;
  }
  // A full-width region would scroll the cells beyond the model too.
  if (left == 1 && right == kCols && cols_ != kCols && !margins) return false;
  if (caps_.back_colour_erase) {
    // Blank rows below that stay blank join the region: the scroll
    // uncovers them already in the right colours.
    const auto blank_row = [&](int r) {
      for (int c = left; c <= right; ++c) {
        if (!shown.Known(r, c) || !IsBlank(shown.At(r, c), fill) || !IsBlank(screen.At(r, c), fill))
          return false;
      }
      return true;
    };
    while (bottom < kRows && bottom - top < kRows && blank_row(bottom + 1)) ++bottom;
  }
  if (!moves_only_the_change(left == 1 && right == kCols, bottom)) return false;
  scroll = {top, bottom, left, right, lines};
  return true;
}

}  // namespace tov
