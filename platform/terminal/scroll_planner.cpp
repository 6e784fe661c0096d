// The cheaper way for an update with moves (see scroll_planner.h).
#include "platform/terminal/scroll_planner.h"

#include <algorithm>

#include "platform/terminal/screen_renderer.h"

namespace tov {
namespace {

// Narrows the columns [l, r] from both ends past those `skip` holds for.
template <class Skip>
void TrimEnds(int& l, int& r, Skip skip) {
  while (l <= r && skip(l)) ++l;
  while (r >= l && skip(r)) --r;
}

}  // namespace

void ScrollPlanner::SetCapabilities(const TerminalCapabilities& caps) {
  cup_ = ControlSequence(caps.cursor_address);
  csr_ = ControlSequence(caps.scroll_region);
  indn_ = ControlSequence(caps.scroll_up);
  smglr_ = ControlSequence(caps.left_right_margins);
  scroll_forward_ = caps.scroll_forward;
  margins_off_ = caps.margins_off;
  back_colour_erase_ = caps.back_colour_erase;
  margins_ = smglr_ && !margins_off_.empty();
  scrolls_ = csr_ && (indn_ || !scroll_forward_.empty());
  Forget();
}

void ScrollPlanner::SetSize(int rows, int cols) {
  rows_ = rows;
  cols_ = cols;
}

void ScrollPlanner::Forget() {
  for (Narrowed& n : narrowed_) n.valid = false;
  Watch();
}

void ScrollPlanner::Watch() {
  watched_.fill(false);
  for (const Narrowed& n : narrowed_)
    if (n.valid)
      for (int c = n.rect.left; c <= n.rect.right; ++c)
        if (c < n.left || c > n.right) watched_[static_cast<std::size_t>(c)] = true;
}

void ScrollPlanner::CheckWritten(int row, int col, const Cell& cell) {
  for (Narrowed& n : narrowed_)
    if (n.valid && (col < n.left || col > n.right) && row >= n.rect.top &&
        row <= n.rect.bottom && col >= n.rect.left && col <= n.rect.right &&
        !(cell == n.column[static_cast<std::size_t>(col - 1)])) {
      n.valid = false;
      Watch();
    }
}

ScrollPlanner::Plan ScrollPlanner::Make(const TextScreen& screen, const ScreenChanges& changes,
                                        const ShownScreen& shown) {
  // With margins a region holds the rectangle alone. Without them it holds
  // whole rows (not on a wider terminal: the cells beyond the model would
  // move too), which pays only where the rest of those rows stays as it
  // is; and without background-colour erase, where the uncovered rows,
  // written whole, cost less than the plain update.
  bool scroll = scrolls_ && (margins_ || cols_ == TextScreen::kCols);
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
  if (!apart && !margins_) scroll = false;
  // Each move's part that changes when it moves: its rows without the
  // blank ones at the bottom, its columns without those showing one cell
  // all down.
  Plan plan;
  std::array<Scroll, ScreenChanges::kMaxMoves> part{};
  // Per move, the columns the rows moved up from below the region change.
  struct Columns {
    int left, right;
  };
  std::array<Columns, ScreenChanges::kMaxMoves> from_below{};
  for (int m = 0; m < changes.move_count; ++m) {
    const ScreenChanges::Move& move = changes.moves[static_cast<std::size_t>(m)];
    from_below[static_cast<std::size_t>(m)] = {move.left, move.right};
    // Uncovered cells take the colours the model blanked them in.
    Scroll& s = part[static_cast<std::size_t>(m)];
    s = {move.top, move.bottom, move.left, move.right, move.lines,
         screen.At(move.bottom, move.left).attr};
    if (move.lines < 1 || move.lines > move.bottom - move.top) {
      scroll = false;
      continue;
    }
    // Rows at the bottom that were blank are left out of the region:
    // moving them up and uncovering them leaves the same blanks, and the
    // region then uncovers a row the model writes anyway (a pane's last
    // row is blank, the value goes on the row above).
    const Cell blank{' ', s.fill};
    const auto blank_row = [&](int r) {
      for (int c = move.left; c <= move.right;) {
        const int end = std::min(move.right, shown.cells.BandEnd(c));
        for (const ShownScreen::Known* k = &shown.cells.At(r, c); c <= end; ++c, ++k)
          if (!k->known || !(k->cell == blank)) return false;
      }
      return true;
    };
    while (s.bottom - move.top > move.lines && blank_row(s.bottom)) --s.bottom;
    if (!apart) continue;
    if (!scroll || margins_) {
      const Narrowed& n = Narrow(screen, changes, move, s.bottom, shown, blank);
      s.left = n.left;
      s.right = n.right;
      if (s.left > s.right) scroll = false;
      from_below[static_cast<std::size_t>(m)] = {n.below_left, n.below_right};
    } else {
      // Whole rows: only where every column beside the rectangle shows one
      // cell all down.
      ScreenChanges::Move rows = move;
      rows.left = 1;
      rows.right = TextScreen::kCols;
      const Narrowed& n = Narrow(screen, changes, rows, s.bottom, shown, blank);
      if (n.left <= n.right && n.left >= move.left && n.right <= move.right) {
        s.left = n.left;
        s.right = n.right;
        // An uncovered row written whole: its cells, the frame's multibyte
        // characters, a move and the colours, about 20 bytes over its width.
        if (!back_colour_erase_ && PlainCost(screen, shown, s) <= s.lines * (cols_ + 20))
          scroll = false;
      } else {
        scroll = false;
      }
    }
  }
  if (!scroll) {
    // The plain update: the cells of a moved rectangle may differ, except
    // in the columns that show one cell all down its rows: they differ
    // only on the rows where something else moved into them (the rows the
    // move uncovered are in the model's spans already).
    plan.rows = changes;
    for (int m = 0; m < changes.move_count; ++m) {
      const ScreenChanges::Move& move = changes.moves[static_cast<std::size_t>(m)];
      const Scroll& s = part[static_cast<std::size_t>(m)];
      const Columns& up = from_below[static_cast<std::size_t>(m)];
      const int whole_from = std::max(move.top, s.bottom - move.lines + 1);
      for (int r = move.top; r < whole_from; ++r) plan.rows.MarkSpan(r, s.left, s.right);
      for (int r = whole_from; r <= move.bottom; ++r) plan.rows.MarkSpan(r, up.left, up.right);
    }
    return plan;
  }
  // The cells where the terminal's scrolls leave something else than the
  // model's moves: the rows a scroll uncovers (across the region: without
  // margins the whole rows) and the rows left out at the bottom, carried
  // along by the scrolls after them; then what the model wrote.
  for (int m = 0; m < changes.move_count; ++m) {
    const ScreenChanges::Move& move = changes.moves[static_cast<std::size_t>(m)];
    Scroll s = part[static_cast<std::size_t>(m)];
    if (!margins_) s.left = 1, s.right = TextScreen::kCols;
    plan.scrolls[static_cast<std::size_t>(plan.scroll_count++)] = s;
    plan.rows.NoteMovedUp({s.top, s.bottom, s.left, s.right, s.lines});
    const int uncovered = std::max(s.top, s.bottom - s.lines + 1);
    for (int r = uncovered; r <= s.bottom; ++r) plan.rows.MarkSpan(r, s.left, s.right);
    for (int r = uncovered; r <= move.bottom; ++r) plan.rows.MarkSpan(r, move.left, move.right);
  }
  for (int r = 1; r <= TextScreen::kRows; ++r)
    if (changes.first[static_cast<std::size_t>(r - 1)] != 0)
      plan.rows.MarkSpan(r, changes.first[static_cast<std::size_t>(r - 1)],
                         changes.last[static_cast<std::size_t>(r - 1)]);
  return plan;
}

int ScrollPlanner::PlainCost(const TextScreen& screen, const ShownScreen& shown, const Scroll& s) {
  // About a byte a differing cell, and a few to reach each row with one.
  int cost = 0;
  for (int r = s.top; r <= s.bottom; ++r) {
    int differ = 0;
    for (int c = s.left; c <= s.right; ++c) differ += !shown.Shows(r, c, screen.At(r, c));
    if (differ > 0) cost += differ + 3;
  }
  return cost;
}

void ScrollPlanner::Apply(const Scroll& scroll, ShownScreen& shown, std::string& out) {
  // A scroll over a rectangle's blank columns may bring something else
  // into them; not the rectangle's own scroll of its rows, which moves
  // each such column onto itself (a region of whole rows).
  for (Narrowed& n : narrowed_)
    if (n.valid && scroll.top <= n.rect.bottom && n.rect.top <= scroll.bottom &&
        !(scroll.top == n.rect.top && scroll.bottom == n.bottom && n.rect.left <= scroll.left &&
          scroll.right <= n.rect.right) &&
        ((scroll.left < n.left && scroll.right >= n.rect.left) ||
         (scroll.right > n.right && scroll.left <= n.rect.right))) {
      n.valid = false;
      Watch();
    }
  SetRegion(scroll.top, scroll.bottom, scroll.left, scroll.right, shown, out);
  if (indn_) {
    indn_.Append(out, scroll.lines);
  } else {
    cup_.Append(out, scroll.bottom - 1, scroll.left - 1);
    for (int n = 0; n < scroll.lines; ++n) out += scroll_forward_;
    // A line feed may also return the carriage, depending on the tty: the
    // row is known, the column is not.
    shown.row = scroll.bottom;
    shown.col = -1;
  }
  // With background-colour erase the uncovered cells take the colours
  // being written in (the caller set them); elsewhere they are unknown.
  shown.cells.MoveUp(scroll.top, scroll.bottom, scroll.left, scroll.right, scroll.lines,
                     ShownScreen::Known{Cell{' ', scroll.fill}, back_colour_erase_});
}

const ScrollPlanner::Narrowed& ScrollPlanner::Narrow(const TextScreen& screen,
                                                     const ScreenChanges& changes,
                                                     const ScreenChanges::Move& move, int bottom,
                                                     const ShownScreen& shown, const Cell& blank) {
  Narrowed* kept = nullptr;
  for (Narrowed& n : narrowed_)
    if (n.valid && n.rect.top == move.top && n.rect.bottom == move.bottom &&
        n.rect.left == move.left && n.rect.right == move.right && n.bottom == bottom)
      kept = &n;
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
      const Cell cell = shown.cells.At(move.top, c).cell;
      for (int r = move.top; r <= bottom; ++r)
        if (!shown.Shows(r, c, cell) || !(screen.At(r, c) == cell)) return false;
      kept->column[static_cast<std::size_t>(c - 1)] = cell;
      return true;
    };
    int l = move.left, r = move.right;
    TrimEnds(l, r, uniform_column);
    // Columns between that happen to be uniform too are moved anyway.
    kept->left = l;
    kept->right = r;
    kept->valid = true;
    kept->below_left = 0;
    Watch();
  }
  if (kept->below_left == 0 || !(kept->below_blank == blank)) {
    // The blank rows that come up from below the region's bottom row change
    // the columns showing one cell all down only where it is not the blank.
    const auto same = [&](int c) {
      return (c < kept->left || c > kept->right) &&
             kept->column[static_cast<std::size_t>(c - 1)] == blank;
    };
    int l = move.left, r = move.right;
    TrimEnds(l, r, same);
    kept->below_blank = blank;
    kept->below_left = l;
    kept->below_right = r;
  }
  return *kept;
}

void ScrollPlanner::SetRegion(int top, int bottom, int left, int right, ShownScreen& shown,
                              std::string& out) const {
  if (shown.top != top || shown.bottom != bottom) {
    csr_.Append(out, top - 1, bottom - 1);
    shown.top = top;
    shown.bottom = bottom;
    // Setting the region homes the cursor on some terminals.
    shown.row = shown.col = 0;
  }
  const bool full_width = left == 1 && right == cols_;
  if (full_width) {
    if (shown.MarginsSet()) {
      out += margins_off_;
      shown.left = shown.right = 0;
      shown.row = shown.col = 0;
    }
  } else if (shown.left != left || shown.right != right) {
    smglr_.Append(out, left - 1, right - 1);
    shown.left = left;
    shown.right = right;
    shown.row = shown.col = 0;
  }
}

std::string ScrollPlanner::RegionOff(ShownScreen& shown) const {
  std::string out;
  if (shown.top != 0 && csr_) csr_.Append(out, 0, rows_ - 1);
  if (shown.MarginsSet()) out += margins_off_;
  if (shown.top != 0 || shown.MarginsSet()) shown.row = shown.col = 0;
  shown.top = shown.bottom = shown.left = shown.right = 0;
  return out;
}

std::string ScrollPlanner::RegionReset() const {
  std::string out;
  if (csr_) csr_.Append(out, 0, rows_ - 1);
  if (smglr_) out += margins_off_;
  return out;
}

}  // namespace tov
