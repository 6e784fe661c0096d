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
// An update this short is not bettered by trying the other way.
constexpr std::size_t kShortUpdate = 48;
// After the plain update won, the scrolled one is tried again only every
// this many updates with moves.
constexpr int kRetryEvery = 16;

// No limit on an update's length.
constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

// The ways of moving along a row, in the order they are preferred when
// equally short.
enum class Way { kAddress, kColumn, kReturn, kReturnRight, kRight, kLeft, kBack, kOver };

}  // namespace

void ScreenRenderer::Journal::Start(const Pen& now) {
  on = true;
  pen = now;
  cells.clear();
  scrolls.clear();
  lost_cells.clear();
  lost_known.clear();
}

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
  // A trial's journal holds at most every cell once over.
  journal_.cells.reserve(kCells);
  journal_.scrolls.reserve(2 * ScreenChanges::kMaxMoves);
  journal_.lost_cells.reserve(kCells);
  journal_.lost_known.reserve(kCells);
}

void ScreenRenderer::SetCapabilities(TerminalCapabilities capabilities) {
  caps_ = std::move(capabilities);
  cup_ = ControlSequence(caps_.cursor_address);
  hpa_ = ControlSequence(caps_.column_address);
  vpa_ = ControlSequence(caps_.row_address);
  cuf_ = ControlSequence(caps_.cursor_right);
  cub_ = ControlSequence(caps_.cursor_left);
  csr_ = ControlSequence(caps_.scroll_region);
  indn_ = ControlSequence(caps_.scroll_up);
  smglr_ = ControlSequence(caps_.left_right_margins);
  pen_colours_ = Monochrome(caps_) ? 0 : caps_.colours;
  // Without a way to turn attributes off, none is turned on.
  if (caps_.attributes_off.empty()) caps_.bold.clear(), caps_.reverse.clear();
  for (Narrowed& n : narrowed_) n.valid = false;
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
    return out_;
  }
  if (changes.move_count == 0 || !PlanMoves(screen, changes)) {
    UpdatePlain(screen, changes, kNoLimit, out_);
    return out_;
  }
  // Both ways, last time's shorter one first: a short update is kept at
  // once, else the other is tried up to its length, and the first made
  // again where the other is not shorter.
  const bool plain_first = plain_won_;
  const auto way = [&](bool plain, std::size_t limit, std::string& out) {
    return plain ? UpdatePlain(screen, changes, limit, out)
                 : UpdateScrolled(screen, changes, limit, out);
  };
  // The other way is tried only now and then once it lost: which is
  // shorter depends on the terminal far more than on the update.
  const bool retry = ++since_retry_ >= kRetryEvery;
  journal_.on = false;
  if (retry || !plain_first) journal_.Start(shown_);
  way(plain_first, kNoLimit, out_);
  if (out_.size() <= kShortUpdate || !journal_.on) {
    journal_.on = false;
    return out_;
  }
  since_retry_ = 0;
  Undo();
  trial_.clear();
  journal_.Start(shown_);
  if (way(!plain_first, out_.size(), trial_)) {
    journal_.on = false;
    plain_won_ = !plain_first;
    out_.swap(trial_);
    return out_;
  }
  Undo();
  out_.clear();
  way(plain_first, kNoLimit, out_);
  return out_;
}

bool ScreenRenderer::UpdatePlain(const TextScreen& screen, const ScreenChanges& changes,
                                 std::size_t limit, std::string& out) {
  // Without scrolling, the cells of a moved rectangle may differ, except
  // in the columns that show one cell all down its rows (PlanMoves): they
  // differ only on the rows where something else moved into them.
  ScreenChanges rows = changes;
  for (int m = 0; m < changes.move_count; ++m) {
    const ScreenChanges::Move& move = changes.moves[static_cast<std::size_t>(m)];
    const Scroll& narrowed = planned_[static_cast<std::size_t>(m)];
    const int whole_from = std::max(move.top, narrowed.bottom - move.lines + 1);
    for (int r = move.top; r < whole_from; ++r) rows.MarkSpan(r, narrowed.left, narrowed.right);
    for (int r = whole_from; r <= move.bottom; ++r) rows.MarkSpan(r, move.left, move.right);
  }
  return Update(screen, rows, limit, out);
}

bool ScreenRenderer::UpdateScrolled(const TextScreen& screen, const ScreenChanges& changes,
                                    std::size_t limit, std::string& out) {
  // The cells where the terminal's scrolls leave something else than the
  // model's moves: a region wider than the moved rectangle (the other
  // pane, without margins) and the rows a scroll uncovers, carried along
  // by the scrolls after them.
  ScreenChanges rows;
  for (int m = 0; m < changes.move_count; ++m) {
    const ScreenChanges::Move& move = changes.moves[static_cast<std::size_t>(m)];
    Scroll scroll = planned_[static_cast<std::size_t>(m)];
    // Without margins a region holds whole rows.
    if (!Margins()) scroll.left = 1, scroll.right = kCols;
    rows.NoteMovedUp({scroll.top, scroll.bottom, scroll.left, scroll.right, scroll.lines});
    for (int r = scroll.top; r <= scroll.bottom; ++r) {
      rows.MarkSpan(r, scroll.left, move.left - 1);
      rows.MarkSpan(r, move.right + 1, scroll.right);
    }
    // The rows left out at the bottom, and the rows the region uncovers,
    // are looked at across the moved rectangle whatever they hold: the
    // columns the region leaves out were moved into them in the model.
    for (int r = std::max(scroll.top, scroll.bottom - scroll.lines + 1); r <= move.bottom; ++r)
      rows.MarkSpan(r, move.left, move.right);
    ApplyScroll(scroll, planned_fill_[static_cast<std::size_t>(m)], out);
  }
  for (int r = 1; r <= kRows; ++r)
    if (changes.first[static_cast<std::size_t>(r - 1)] != 0)
      rows.MarkSpan(r, changes.first[static_cast<std::size_t>(r - 1)],
                    changes.last[static_cast<std::size_t>(r - 1)]);
  return Update(screen, rows, limit, out);
}

void ScreenRenderer::Undo() {
  Journal& j = journal_;
  for (auto it = j.cells.rbegin(); it != j.cells.rend(); ++it) {
    shown_.cells[static_cast<std::size_t>(it->index)] = it->cell;
    shown_.known[static_cast<std::size_t>(it->index)] = it->known;
  }
  // The scrolls came before any cell was written: undone after them, the
  // last first, each moving its rows back down and its lost rows back in.
  std::size_t lost = j.lost_cells.size();
  for (auto it = j.scrolls.rbegin(); it != j.scrolls.rend(); ++it) {
    const auto width = static_cast<std::size_t>(it->right - it->left + 1);
    for (int row = it->bottom; row >= it->top + it->lines; --row) {
      const auto to = static_cast<std::size_t>(Shown::Index(row, it->left));
      const auto from = static_cast<std::size_t>(Shown::Index(row - it->lines, it->left));
      std::memmove(&shown_.cells[to], &shown_.cells[from], width * sizeof(Cell));
      std::memmove(&shown_.known[to], &shown_.known[from], width * sizeof(bool));
    }
    lost -= width * static_cast<std::size_t>(it->lines);
    std::size_t at = lost;
    for (int row = it->top; row < it->top + it->lines; ++row) {
      const auto to = static_cast<std::size_t>(Shown::Index(row, it->left));
      for (std::size_t i = 0; i < width; ++i, ++at) {
        shown_.cells[to + i] = j.lost_cells[at];
        shown_.known[to + i] = j.lost_known[at] != 0;
      }
    }
  }
  static_cast<Pen&>(shown_) = j.pen;
  j.on = false;
}

void ScreenRenderer::FullRepaint(const TextScreen& screen) {
  for (Narrowed& n : narrowed_) n.valid = false;
  out_ += RegionOff();
  shown_.pen = -1;
  SetPen(kOutsideAttribute, out_);
  out_ += caps_.clear_screen;
  shown_.row = shown_.col = 1;
  shown_.cells.fill(kBlankOutside);
  shown_.known.fill(caps_.back_colour_erase);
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
  Update(screen, ScreenChanges::All(), kNoLimit, out_);
  valid_ = true;
}

std::string ScreenRenderer::Notice(std::string_view utf8) {
  std::string out = RegionOff();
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

std::string ScreenRenderer::RegionReset() const {
  std::string out;
  if (csr_) csr_.Append(out, 0, rows_ - 1);
  if (smglr_) out += caps_.margins_off;
  return out;
}

std::string ScreenRenderer::Home() const {
  std::string out;
  cup_.Append(out, 0, 0);
  return out;
}

std::string ScreenRenderer::Reset() {
  std::string out = RegionOff();
  out += caps_.attributes_off;
  shown_.pen = -1;
  shown_.row = shown_.col = 0;
  return out;
}

void ScreenRenderer::Write(int row, int col, const Cell& cell) {
  const auto index = static_cast<std::size_t>(Shown::Index(row, col));
  if (journal_.on)
    journal_.cells.push_back({static_cast<int>(index), shown_.cells[index], shown_.known[index]});
  shown_.cells[index] = cell;
  shown_.known[index] = true;
  for (Narrowed& n : narrowed_)
    if (n.valid && row >= n.rect.top && row <= n.rect.bottom && col >= n.rect.left &&
        col <= n.rect.right && (col < n.left || col > n.right) &&
        !(cell == n.column[static_cast<std::size_t>(col - 1)]))
      n.valid = false;
}

bool ScreenRenderer::Update(const TextScreen& screen, const ScreenChanges& rows, std::size_t limit,
                            std::string& out) {
  for (int row = 1; row <= kRows; ++row) {
    const int first = rows.first[static_cast<std::size_t>(row - 1)];
    if (first == 0) continue;
    if (out.size() >= limit) return false;
    const int last = rows.last[static_cast<std::size_t>(row - 1)];
    for (int col = first; col <= last; ++col) {
      const Cell& want = screen.At(row, col);
      if (shown_.Shows(row, col, want) || Scrolls(row, col)) continue;
      MoveTo(screen, row, col, out);
      SetPen(want.attr, out);
      const Glyph& glyph = glyphs_[want.ch];
      out.append(glyph.bytes, glyph.size);
      Write(row, col, want);
      // At the last column the terminal holds the cursor there until the
      // next character wraps it; at a right margin it would wrap inside
      // the region. Either way the next cell is reached by an address.
      const bool at_margin =
          MarginsSet() && col == shown_.right && row >= shown_.top && row <= shown_.bottom;
      if ((col == kCols && cols_ == kCols) || at_margin) {
        shown_.row = shown_.col = 0;
      } else {
        ++shown_.col;
      }
    }
  }
  const int visible = screen.CursorVisible() ? 1 : 0;
  if (visible) {
    MoveTo(screen, screen.CursorRow(), screen.CursorCol(), out);
  } else if (!out.empty()) {
    // A hidden cursor waits in the top row: a window made smaller keeps
    // the cursor's row on the screen and drops the rows above it, from the
    // saved user's screen too (xterm, st, Alacritty), which would come
    // back shifted at the end.
    MoveTo(screen, 1, 1, out);
  }
  if (shown_.cursor_visible != visible) {
    out += visible ? caps_.cursor_visible : caps_.cursor_invisible;
    shown_.cursor_visible = visible;
  }
  return out.size() < limit;
}

std::size_t ScreenRenderer::Along(const TextScreen& screen, int row, int from, int col,
                                  std::string* out) const {
  // The same row, from a known column.
  if (from == col) return 0;
  Way way = Way::kAddress;
  std::size_t best = cup_.Length(row - 1, col - 1);
  const auto consider = [&](Way candidate, std::size_t length) {
    if (length < best) {
      best = length;
      way = candidate;
    }
  };
  const bool margins = MarginsSet();
  const std::size_t cr = caps_.carriage_return.size();
  if (hpa_) consider(Way::kColumn, hpa_.Length(col - 1));
  // Relative moves and the carriage return stop at margins.
  const auto returns = [&] {
    if (margins || cr == 0) return;
    if (col == 1)
      consider(Way::kReturn, cr);
    else if (cuf_)
      consider(Way::kReturnRight, cr + cuf_.Length(col - 1));
  };
  if (from <= 0) {
    returns();
  } else {
    if (!margins) {
      if (col > from && cuf_) consider(Way::kRight, cuf_.Length(col - from));
      if (col < from && cub_) consider(Way::kLeft, cub_.Length(from - col));
      if (col < from && from - col <= kMaxOverwrite && !caps_.cursor_back.empty())
        consider(Way::kBack, caps_.cursor_back.size() * static_cast<std::size_t>(from - col));
      returns();
    }
    // Writing over cells that already show what the model has, in the
    // colours being written in.
    if (col > from && col - from <= kMaxOverwrite && shown_.pen >= 0) {
      std::size_t length = 0;
      bool ok = true;
      for (int c = from; c < col && ok; ++c) {
        const Cell& have = shown_.At(row, c);
        const bool crosses_margin =
            margins && c == shown_.right && row >= shown_.top && row <= shown_.bottom;
        ok = shown_.Shows(row, c, screen.At(row, c)) && have.attr == shown_.pen &&
             !crosses_margin && !(c == kCols && cols_ == kCols);
        length += glyphs_[have.ch].size;
      }
      if (ok) consider(Way::kOver, length);
    }
  }
  if (out == nullptr) return best;
  switch (way) {
    case Way::kAddress: cup_.Append(*out, row - 1, col - 1); break;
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
    case Way::kOver:
      for (int c = from; c < col; ++c) {
        const Glyph& glyph = glyphs_[shown_.At(row, c).ch];
        out->append(glyph.bytes, glyph.size);
      }
      break;
  }
  return best;
}

void ScreenRenderer::MoveTo(const TextScreen& screen, int row, int col, std::string& out) {
  if (shown_.row == row && shown_.col == col) return;
  if (shown_.row == row) {
    // shown_.col is -1 when only the row is known (after a line feed).
    Along(screen, row, shown_.col, col, &out);
  } else {
    enum class Down { kAddress, kRow, kLineFeed } way = Down::kAddress;
    std::size_t best = cup_.Length(row - 1, col - 1);
    if (shown_.row > 0 && shown_.col > 0 && vpa_) {
      const std::size_t length = vpa_.Length(row - 1) + Along(screen, row, shown_.col, col, nullptr);
      if (length < best) {
        best = length;
        way = Down::kRow;
      }
    }
    // A line feed moves down one row, unless it would scroll.
    const int scrolls_at = shown_.top != 0 ? shown_.bottom : rows_;
    if (shown_.row > 0 && row == shown_.row + 1 && shown_.row != scrolls_at &&
        !caps_.cursor_down.empty()) {
      const std::size_t length =
          caps_.cursor_down.size() + Along(screen, row, shown_.col, col, nullptr);
      if (length < best) way = Down::kLineFeed;
    }
    switch (way) {
      case Down::kAddress: cup_.Append(out, row - 1, col - 1); break;
      case Down::kRow:
        vpa_.Append(out, row - 1);
        Along(screen, row, shown_.col, col, &out);
        break;
      case Down::kLineFeed:
        out += caps_.cursor_down;
        Along(screen, row, shown_.col, col, &out);
        break;
    }
  }
  shown_.row = row;
  shown_.col = col;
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

void ScreenRenderer::SetRegion(int top, int bottom, int left, int right, std::string& out) {
  if (shown_.top != top || shown_.bottom != bottom) {
    csr_.Append(out, top - 1, bottom - 1);
    shown_.top = top;
    shown_.bottom = bottom;
    // Setting the region homes the cursor on some terminals.
    shown_.row = shown_.col = 0;
  }
  const bool full_width = left == 1 && right == cols_;
  if (full_width) {
    if (MarginsSet()) {
      out += caps_.margins_off;
      shown_.left = shown_.right = 0;
      shown_.row = shown_.col = 0;
    }
  } else if (shown_.left != left || shown_.right != right) {
    smglr_.Append(out, left - 1, right - 1);
    shown_.left = left;
    shown_.right = right;
    shown_.row = shown_.col = 0;
  }
}

std::string ScreenRenderer::RegionOff() {
  std::string out;
  if (shown_.top != 0 && csr_) csr_.Append(out, 0, rows_ - 1);
  if (MarginsSet()) out += caps_.margins_off;
  if (shown_.top != 0 || MarginsSet()) shown_.row = shown_.col = 0;
  shown_.top = shown_.bottom = shown_.left = shown_.right = 0;
  return out;
}

bool ScreenRenderer::PlanMoves(const TextScreen& screen, const ScreenChanges& changes) {
  bool scrolls = csr_ && (indn_ || !caps_.scroll_forward.empty());
  // Without margins a region holds whole rows; on a wider terminal it
  // would scroll the cells beyond the model too.
  if (!Margins() && cols_ != kCols) scrolls = false;
  // Columns are narrowed only where no two moved rectangles overlap, so
  // that one's scroll cannot put something into another's columns.
  bool apart = true;
  for (int a = 0; a < changes.move_count; ++a)
    for (int b = a + 1; b < changes.move_count; ++b) {
      const ScreenChanges::Move& x = changes.moves[static_cast<std::size_t>(a)];
      const ScreenChanges::Move& y = changes.moves[static_cast<std::size_t>(b)];
      if (x.left <= y.right && y.left <= x.right && x.top <= y.bottom && y.top <= x.bottom)
        apart = false;
    }
  for (int m = 0; m < changes.move_count; ++m) {
    const ScreenChanges::Move& move = changes.moves[static_cast<std::size_t>(m)];
    Scroll& plan = planned_[static_cast<std::size_t>(m)];
    plan = {move.top, move.bottom, move.left, move.right, move.lines};
    if (move.lines < 1 || move.lines > move.bottom - move.top) {
      scrolls = false;
      continue;
    }
    // Uncovered cells take the colours the model blanked them in.
    const std::uint8_t fill = screen.At(move.bottom, move.left).attr;
    planned_fill_[static_cast<std::size_t>(m)] = fill;
    const Cell blank{' ', fill};
    // Rows at the bottom that were blank are left out of the region:
    // moving them up and uncovering them leaves the same blanks, and the
    // region then uncovers a row the model writes anyway (a pane's last
    // row is blank, the value goes on the row above).
    const auto blank_row = [&](int r) {
      for (int c = move.left; c <= move.right; ++c)
        if (!shown_.Shows(r, c, blank)) return false;
      return true;
    };
    while (plan.bottom - move.top > move.lines && blank_row(plan.bottom)) --plan.bottom;
    if (apart && !Narrow(screen, changes, move, plan.bottom, plan.left, plan.right))
      scrolls = false;  // nothing in it moves
  }
  return scrolls;
}

bool ScreenRenderer::Narrow(const TextScreen& screen, const ScreenChanges& changes,
                            const ScreenChanges::Move& move, int bottom, int& left, int& right) {
  const auto same = [&](const Narrowed& n) {
    return n.rect.top == move.top && n.rect.bottom == move.bottom && n.rect.left == move.left &&
           n.rect.right == move.right && n.bottom == bottom;
  };
  Narrowed* kept = nullptr;
  for (Narrowed& n : narrowed_)
    if (n.valid && same(n)) kept = &n;
  if (kept != nullptr) {
    // Still so where the model wrote nothing else into those columns of
    // the region's rows this update.
    for (int r = move.top; r <= bottom && kept != nullptr; ++r) {
      const int first = changes.first[static_cast<std::size_t>(r - 1)];
      if (first == 0) continue;
      const int last = changes.last[static_cast<std::size_t>(r - 1)];
      for (int c = std::max(first, move.left); c <= std::min(last, move.right); ++c)
        if ((c < kept->left || c > kept->right) &&
            !(screen.At(r, c) == kept->column[static_cast<std::size_t>(c - 1)])) {
          kept->valid = false;
          kept = nullptr;
          break;
        }
    }
  }
  if (kept == nullptr) {
    kept = &narrowed_[static_cast<std::size_t>(next_narrowed_)];
    next_narrowed_ = (next_narrowed_ + 1) % kNarrowed;
    kept->rect = move;
    kept->bottom = bottom;
    // A column that shows one cell all down the region's rows, and holds
    // it in the model too, is the same after a scroll as before.
    const auto uniform_column = [&](int c) {
      const Cell cell = shown_.At(move.top, c);
      for (int r = move.top; r <= bottom; ++r)
        if (!shown_.Shows(r, c, cell) || !(screen.At(r, c) == cell)) return false;
      kept->column[static_cast<std::size_t>(c - 1)] = cell;
      return true;
    };
    int l = move.left, r = move.right;
    while (l <= r && uniform_column(l)) ++l;
    while (r >= l && uniform_column(r)) --r;
    // Columns between that happen to be uniform too are moved anyway.
    kept->left = l;
    kept->right = r;
    kept->valid = true;
  }
  left = kept->left;
  right = kept->right;
  return left <= right;
}

bool ScreenRenderer::Margins() const { return smglr_ && !caps_.margins_off.empty(); }

void ScreenRenderer::ApplyScroll(const Scroll& scroll, std::uint8_t fill, std::string& out) {
  // A scroll over a rectangle's blank columns may bring something else
  // into them.
  for (Narrowed& n : narrowed_)
    if (n.valid && scroll.top <= n.rect.bottom && n.rect.top <= scroll.bottom &&
        ((scroll.left < n.left && scroll.right >= n.rect.left) ||
         (scroll.right > n.right && scroll.left <= n.rect.right)))
      n.valid = false;
  SetRegion(scroll.top, scroll.bottom, scroll.left, scroll.right, out);
  // With background-colour erase the uncovered cells take these colours;
  // elsewhere they are written afresh in whatever colours they need.
  if (caps_.back_colour_erase) SetPen(fill, out);
  if (indn_) {
    indn_.Append(out, scroll.lines);
  } else {
    cup_.Append(out, scroll.bottom - 1, scroll.left - 1);
    for (int n = 0; n < scroll.lines; ++n) out += caps_.scroll_forward;
    // A line feed may also return the carriage, depending on the tty: the
    // row is known, the column is not.
    shown_.row = scroll.bottom;
    shown_.col = -1;
  }
  const auto width = static_cast<std::size_t>(scroll.right - scroll.left + 1);
  if (journal_.on) {
    journal_.scrolls.push_back(scroll);
    for (int row = scroll.top; row < scroll.top + scroll.lines; ++row) {
      const auto at = static_cast<std::size_t>(Shown::Index(row, scroll.left));
      for (std::size_t i = 0; i < width; ++i) {
        journal_.lost_cells.push_back(shown_.cells[at + i]);
        journal_.lost_known.push_back(shown_.known[at + i] ? 1 : 0);
      }
    }
  }
  for (int row = scroll.top; row <= scroll.bottom; ++row) {
    const auto to = static_cast<std::size_t>(Shown::Index(row, scroll.left));
    if (row + scroll.lines <= scroll.bottom) {
      const auto from = static_cast<std::size_t>(Shown::Index(row + scroll.lines, scroll.left));
      std::memmove(&shown_.cells[to], &shown_.cells[from], width * sizeof(Cell));
      std::memmove(&shown_.known[to], &shown_.known[from], width * sizeof(bool));
    } else {
      std::fill_n(&shown_.cells[to], width, Cell{' ', fill});
      std::fill_n(&shown_.known[to], width, caps_.back_colour_erase);
    }
  }
}

}  // namespace tov
