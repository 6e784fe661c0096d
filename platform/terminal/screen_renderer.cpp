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
  } else if (changes.move_count == 0) {
    Update(screen, changes, out_);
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
      const int to = Scrolls(row, cols_) ? cols_ - 1 : cols_;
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

void ScreenRenderer::Write(int row, int col, const Cell& cell) {
  shown_.cells.At(row, col) = {cell, true};
  planner_.Written(row, col, cell);
}

void ScreenRenderer::Update(const TextScreen& screen, const ScreenChanges& rows, std::string& out) {
  for (int row = 1; row <= kRows; ++row) {
    const int first = rows.first[static_cast<std::size_t>(row - 1)];
    if (first == 0) continue;
    const int last = rows.last[static_cast<std::size_t>(row - 1)];
    // The cells passed since the last one written, while each already
    // shows the model in the colours being written in: their bytes, to
    // write them over where that is shorter than moving past them.
    // With the cursor's column a few cells before the span, from there:
    // on another row, a move straight down (or up) to it first.
    std::size_t over = 0;
    bool can_over = shown_.row > 0 && shown_.col > 0 && shown_.col <= first &&
                    first - shown_.col <= kMaxOver;
    for (int col = can_over ? shown_.col : first; col <= last; ++col) {
      const Cell& want = screen.At(row, col);
      if (shown_.Shows(row, col, want) || Scrolls(row, col)) {
        can_over = can_over && want.attr == shown_.pen && !Scrolls(row, col) &&
                   !shown_.AtMargin(row, col);
        over += glyphs_[want.ch].size;
        continue;
      }
      if (can_over && over > 0 &&
          (shown_.row == row ? 0 : MoveTo(row, shown_.col, nullptr)) + over <
              MoveTo(row, col, nullptr)) {
        MoveTo(row, shown_.col, &out);
        for (int c = shown_.col; c < col; ++c) {
          const Glyph& glyph = glyphs_[screen.At(row, c).ch];
          out.append(glyph.bytes, glyph.size);
        }
        shown_.col = col;
      } else {
        MoveTo(row, col, &out);
      }
      SetPen(want.attr, out);
      const Glyph& glyph = glyphs_[want.ch];
      out.append(glyph.bytes, glyph.size);
      Write(row, col, want);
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
  const int visible = screen.CursorVisible() ? 1 : 0;
  if (visible) {
    MoveTo(screen.CursorRow(), screen.CursorCol(), &out);
  } else if (!out.empty()) {
    // A hidden cursor waits in the top row: a window made smaller keeps
    // the cursor's row on the screen and drops the rows above it, from the
    // saved user's screen too (xterm, st, Alacritty), which would come
    // back shifted at the end.
    MoveTo(1, 1, &out);
  }
  if (shown_.cursor_visible != visible) {
    out += visible ? caps_.cursor_visible : caps_.cursor_invisible;
    shown_.cursor_visible = visible;
  }
}

std::size_t ScreenRenderer::Along(int row, int col, std::string* out) const {
  const int from = shown_.col;
  if (from == col) return 0;
  enum class Way { kNone, kColumn, kReturn, kReturnRight, kRight, kLeft, kBack } way = Way::kNone;
  std::size_t best = kNoWay;
  const auto consider = [&](Way candidate, std::size_t length) {
    if (length < best) best = length, way = candidate;
  };
  if (hpa_) consider(Way::kColumn, hpa_.Length(col - 1));
  // Relative moves and the carriage return stop at margins.
  if (!shown_.MarginsSet()) {
    const std::size_t cr = caps_.carriage_return.size();
    if (cr != 0 && col == 1) consider(Way::kReturn, cr);
    if (cr != 0 && col > 1 && cuf_) consider(Way::kReturnRight, cr + cuf_.Length(col - 1));
    if (from > 0 && col > from && cuf_) consider(Way::kRight, cuf_.Length(col - from));
    if (from > 0 && col < from && cub_) consider(Way::kLeft, cub_.Length(from - col));
    if (from > 0 && col < from && from - col <= kMaxBack && !caps_.cursor_back.empty())
      consider(Way::kBack, caps_.cursor_back.size() * static_cast<std::size_t>(from - col));
  }
  if (out == nullptr) return best;
  switch (way) {
    case Way::kNone: cup_.Append(*out, row - 1, col - 1); break;
    case Way::kColumn: hpa_.Append(*out, col - 1); break;
    case Way::kReturn: *out += caps_.carriage_return; break;
    case Way::kReturnRight:
      *out += caps_.carriage_return;
      cuf_.Append(*out, col - 1);
      break;
    case Way::kRight: cuf_.Append(*out, col - from); break;
    case Way::kLeft: cub_.Append(*out, from - col); break;
    case Way::kBack:
      for (int n = from; n > col; --n) *out += caps_.cursor_back;
      break;
  }
  return best;
}

std::size_t ScreenRenderer::MoveTo(int row, int col, std::string* out) {
  if (shown_.row == row && shown_.col == col) return 0;
  // An address, or along the row; from the row above, a line feed and
  // along; from another row, the row's address and along.
  enum class Way { kAddress, kAlong, kLineFeed, kRow } way = Way::kAddress;
  std::size_t best = cup_.Length(row - 1, col - 1);
  const auto consider = [&](Way candidate, std::size_t first, std::size_t along) {
    if (along != kNoWay && first + along < best) best = first + along, way = candidate;
  };
  if (shown_.row == row) {
    consider(Way::kAlong, 0, Along(row, col, nullptr));
  } else if (shown_.row > 0) {
    // A line feed moves down one row, unless it would scroll.
    const int scrolls_at = shown_.top != 0 ? shown_.bottom : rows_;
    if (row == shown_.row + 1 && shown_.row != scrolls_at && !caps_.cursor_down.empty())
      consider(Way::kLineFeed, caps_.cursor_down.size(), Along(row, col, nullptr));
    if (shown_.col > 0 && vpa_) consider(Way::kRow, vpa_.Length(row - 1), Along(row, col, nullptr));
  }
  if (out != nullptr) {
    switch (way) {
      case Way::kAddress: cup_.Append(*out, row - 1, col - 1); break;
      case Way::kAlong: Along(row, col, out); break;
      case Way::kLineFeed:
        *out += caps_.cursor_down;
        Along(row, col, out);
        break;
      case Way::kRow:
        vpa_.Append(*out, row - 1);
        Along(row, col, out);
        break;
    }
    shown_.row = row;
    shown_.col = col;
  }
  return best;
}

void ScreenRenderer::SetPen(std::uint8_t attribute, std::string& out) {
  if (shown_.pen == attribute) return;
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
