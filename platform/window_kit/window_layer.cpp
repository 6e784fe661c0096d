// The window layer's windows, status line and screen areas. The dialog
// operations forward to the message dialog (message_dialog.cpp).
#include "platform/window_kit/window_layer.h"

#include <algorithm>

#include "platform/text_mode/cp437.h"
#include "platform/window_kit/screen_cells.h"

namespace tov {
namespace {

// Frame characters: corners top-left, top-right, bottom-left, bottom-right,
// then the horizontal and the vertical line. Style 2 is the double line,
// style 1 the single line; every other style is drawn as style 2.
struct FrameChars {
  std::uint8_t top_left, top_right, bottom_left, bottom_right, horizontal, vertical;
};
constexpr FrameChars kSingleFrame{0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3};
constexpr FrameChars kDoubleFrame{0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA};

constexpr const FrameChars& FrameFor(int style) { return style == 1 ? kSingleFrame : kDoubleFrame; }

// Shadow code 2: two columns right of the window from its second row to
// its last, and the row below it from its third column to the outer column
// of that strip. The shadowed cells keep their characters.
constexpr int kShadowCode = 2;
constexpr std::uint8_t kShadowAttr = 0x07;
constexpr int kShadowCols = 2;
constexpr int kShadowRows = 1;

constexpr int kStatusLastRow = 0;
constexpr char kStatusSwap = '^';
constexpr char kNoNewLine = ';';

using screen_cells::CentredStart;
using screen_cells::OnScreen;

}  // namespace

WindowLayer::WindowLayer(TextScreen& screen, DialogInput& input)
    : screen_(screen), dialog_(*this, screen, input) {}

void WindowLayer::Put(int row, int col, std::uint8_t ch, std::uint8_t attr) {
  screen_cells::Put(screen_, row, col, ch, attr);
}

void WindowLayer::PutChar(int row, int col, std::uint8_t ch) {
  screen_cells::PutChar(screen_, row, col, ch);
}

void WindowLayer::PutAttr(int row, int col, std::uint8_t attr) {
  screen_cells::PutAttr(screen_, row, col, attr);
}

// The cell model has no blinking, so bit 7 of an attribute is already a
// bright background; there is no insert state or mouse driver to reset.
// What is left is to start with an empty window table.
void WindowLayer::InitWindows() {
  windows_.clear();
  current_ = 0;
  cursor_row_ = 1;
  cursor_col_ = 1;
  dialog_.Reset();
}

// Strings here are std::string, whose storage cannot run short the way a
// fixed string segment can, so the check always passes. The window table is
// reserved in full, so opening a window never reallocates it.
void WindowLayer::CheckStringSpace() {
  windows_.clear();
  windows_.reserve(kMaxWindows);
  current_ = 0;
}

// The colour schemes hold the dialogs' colours only.
void WindowLayer::SelectColourScheme(int scheme) { dialog_.SelectColourScheme(scheme); }

std::string WindowLayer::SaveScreenArea(int top, int left, int rows, int cols) {
  // Only cells on the screen can be saved; the counts say how many were.
  rows = std::clamp(rows, 0, std::max(0, TextScreen::kRows - top + 1));
  cols = std::clamp(cols, 0, std::max(0, TextScreen::kCols - left + 1));
  if (top < 1 || left < 1) rows = cols = 0;
  std::string saved;
  saved.reserve(2 + 2 * rows * cols);
  saved += static_cast<char>(rows);
  saved += static_cast<char>(cols);
  const TextScreen& cells = screen_;  // read only: nothing is recorded as changed
  for (int r = top; r < top + rows; ++r) {
    for (int c = left; c < left + cols; ++c) {
      const Cell& cell = cells.At(r, c);
      saved += static_cast<char>(cell.ch);
      saved += static_cast<char>(cell.attr);
    }
  }
  return saved;
}

void WindowLayer::RestoreScreenArea(int top, int left, std::string_view saved) {
  if (saved.size() < 2) return;
  const int rows = static_cast<unsigned char>(saved[0]);
  const int cols = static_cast<unsigned char>(saved[1]);
  // A string shorter than its counts say gives back the cells it holds.
  const std::size_t cells = std::min<std::size_t>((saved.size() - 2) / 2, std::size_t(rows) * cols);
  for (std::size_t i = 0; i < cells; ++i) {
    const int r = top + static_cast<int>(i) / cols;
    const int c = left + static_cast<int>(i) % cols;
    Put(r, c, static_cast<std::uint8_t>(saved[2 + 2 * i]), static_cast<std::uint8_t>(saved[3 + 2 * i]));
  }
}

int WindowLayer::GetCursorRow() { return screen_.CursorRow(); }

int WindowLayer::OpenWindow(int top, int left, int height, int width, int attr, int frame_style,
                            int shadow) {
  if (current_ >= kMaxWindows) return 0;
  return OpenWindowAs(current_ + 1, top, left, height, width, attr, frame_style, shadow);
}

// Opens window `number` (at most one above the highest open window),
// replacing the entry that had that number.
int WindowLayer::OpenWindowAs(int number, int top, int left, int height, int width, int attr,
                              int frame_style, int shadow) {
  if (number < 1 || number > kMaxWindows) return 0;
  Window w{top, left, height, width, attr, shadow, {}};
  SaveCovered(w);
  if (number > static_cast<int>(windows_.size())) {
    windows_.resize(number);
  }
  windows_[number - 1] = std::move(w);
  current_ = number;
  if (attr != 0) DrawWindow(windows_[number - 1], frame_style);
  return -1;
}

int WindowLayer::CoveredRows(const Window& w) {
  return w.height + (w.shadow == kShadowCode ? kShadowRows : 0);
}

int WindowLayer::CoveredCols(const Window& w) {
  return w.width + (w.shadow == kShadowCode ? kShadowCols : 0);
}

void WindowLayer::SaveCovered(Window& w) {
  w.covered = SaveScreenArea(w.top, w.left, CoveredRows(w), CoveredCols(w));
}

void WindowLayer::DrawWindow(const Window& w, int frame_style) {
  const FrameChars& f = FrameFor(frame_style);
  const auto attr = static_cast<std::uint8_t>(w.attr);
  const int bottom = w.top + w.height - 1;
  const int right = w.left + w.width - 1;
  for (int r = w.top; r <= bottom; ++r) {
    const bool edge_row = r == w.top || r == bottom;
    for (int c = w.left; c <= right; ++c) {
      const bool edge_col = c == w.left || c == right;
      std::uint8_t ch = ' ';
      if (edge_row && edge_col) {
        ch = r == w.top ? (c == w.left ? f.top_left : f.top_right)
                        : (c == w.left ? f.bottom_left : f.bottom_right);
      } else if (edge_row) {
        ch = f.horizontal;
      } else if (edge_col) {
        ch = f.vertical;
      }
      Put(r, c, ch, attr);
    }
  }
  if (w.shadow != kShadowCode) return;
  for (int r = w.top + 1; r <= bottom; ++r)
    for (int c = right + 1; c <= right + kShadowCols; ++c) PutAttr(r, c, kShadowAttr);
  for (int c = w.left + 2; c <= right + kShadowCols; ++c) PutAttr(bottom + 1, c, kShadowAttr);
}

void WindowLayer::CloseWindowsFrom(int number) {
  if (number < 1 || number > static_cast<int>(windows_.size())) return;
  const Window& w = windows_[number - 1];
  RestoreScreenArea(w.top, w.left, w.covered);
  windows_.resize(number - 1);
}

const WindowLayer::Window* WindowLayer::Current() const {
  if (current_ < 1 || current_ > static_cast<int>(windows_.size())) return nullptr;
  return &windows_[current_ - 1];
}

// Only position 2, centred, is used; every position is drawn centred.
void WindowLayer::TitleWindow(int /*position*/, std::string_view text, int attr) {
  const Window* w = Current();
  if (w == nullptr) return;
  const auto a = static_cast<std::uint8_t>(attr == 0 ? w->attr : attr);
  const int start = CentredStart(w->left, w->width, text.size());
  for (std::size_t i = 0; i < text.size(); ++i)
    Put(w->top, start + static_cast<int>(i), static_cast<std::uint8_t>(text[i]), a);
}

void WindowLayer::ShowStatusLine(int row, std::string_view text, int attr, int highlight_attr) {
  if (row == kStatusLastRow) row = TextScreen::kRows;
  int a = attr;
  int h = highlight_attr;
  int written = 0;
  for (char ch : text) {
    if (ch == kStatusSwap) {
      std::swap(a, h);
      continue;
    }
    // Past column 80 the text runs on into the next row.
    Put(row + written / TextScreen::kCols, 1 + written % TextScreen::kCols,
        static_cast<std::uint8_t>(ch), static_cast<std::uint8_t>(a));
    ++written;
  }
  for (int c = written + 1; c <= TextScreen::kCols; ++c)
    Put(row, c, 0x00, static_cast<std::uint8_t>(highlight_attr));
}

void WindowLayer::SelectWindow(int number) {
  if (number >= 0 && number <= static_cast<int>(windows_.size())) current_ = number;
}

void WindowLayer::SetWindowCursor(int row, int col) {
  cursor_row_ = row;
  cursor_col_ = col;
  const Window* w = Current();
  if (w != nullptr && OnScreen(w->top + row, w->left + col)) screen_.MoveCursor(w->top + row, w->left + col);
}

void WindowLayer::WindowPrint(std::string_view text) {
  const Window* w = Current();
  if (w == nullptr) return;
  const bool new_line = text.empty() || text.back() != kNoNewLine;
  if (!new_line) text.remove_suffix(1);
  const int inner_rows = w->height - 2;
  const int inner_cols = w->width - 2;

  // Characters only: every cell keeps its attribute. Text that would pass
  // the interior's last column is cut there.
  const int room = std::max(0, inner_cols - cursor_col_ + 1);
  const int shown = std::min(static_cast<int>(text.size()), room);
  for (int i = 0; i < shown; ++i)
    PutChar(w->top + cursor_row_, w->left + cursor_col_ + i, static_cast<std::uint8_t>(text[i]));
  cursor_col_ = std::max(cursor_col_, std::min(cursor_col_ + static_cast<int>(text.size()), inner_cols + 1));

  if (new_line) {
    cursor_col_ = 1;
    if (cursor_row_ < inner_rows) {
      ++cursor_row_;
    } else {
      // On the last interior row the interior scrolls up by one row; the
      // new last row is blank in the colour of its first cell.
      cursor_row_ = inner_rows;
      const int first = w->top + 1;
      const int last = w->top + inner_rows;
      const int left = w->left + 1;
      const int right = w->left + inner_cols;
      const TextScreen& cells = screen_;
      const std::uint8_t blank_attr = OnScreen(last, left) ? cells.At(last, left).attr : 0x07;
      if (OnScreen(first, left) && OnScreen(last, right)) {
        // The screen moves the cells and records the move, so that the
        // terminal can scroll instead of writing the interior again.
        screen_.MoveUp(first, last, left, right, 1, blank_attr);
      } else {
        for (int r = first; r < last; ++r)
          for (int c = left; c <= right; ++c)
            if (OnScreen(r, c) && OnScreen(r + 1, c)) screen_.At(r, c) = cells.At(r + 1, c);
        for (int c = left; c <= right; ++c) Put(last, c, ' ', blank_attr);
      }
    }
  }
  // The text cursor shows where the next character of the window goes.
  if (OnScreen(w->top + cursor_row_, w->left + cursor_col_))
    screen_.MoveCursor(w->top + cursor_row_, w->left + cursor_col_);
}

int WindowLayer::OpenWindowAbove(int top, int left, int height, int width, int attr,
                                 int frame_style, int shadow) {
  const int number = WindowCount() + 1;
  return OpenWindowAs(number, top, left, height, width, attr, frame_style, shadow) != 0 ? number
                                                                                       : 0;
}

void WindowLayer::MoveWindow(int number, int top, int left, int frame_style) {
  if (number < 1 || number > WindowCount()) return;
  Window& w = windows_[number - 1];
  RestoreScreenArea(w.top, w.left, w.covered);
  w.top = top;
  w.left = left;
  SaveCovered(w);
  DrawWindow(w, frame_style);
}

WindowLayer::Extent WindowLayer::CoveredExtent(int number) const {
  if (number < 1 || number > WindowCount()) return {0, 0};
  const Window& w = windows_[number - 1];
  return {CoveredRows(w), CoveredCols(w)};
}

void WindowLayer::CentreTextInWindow(int row_offset, std::string_view text) {
  if (text.empty()) return;
  // A dialog whose window could not be opened shows no text either.
  if (dialog_.IsOpen() && dialog_.Window() == 0) return;
  const Window* w = Current();
  if (w == nullptr) return;
  PutCentredChars(*w, row_offset, text);
  // Kept, so that a dragged dialog shows its text again.
  if (dialog_.IsOpen() && current_ == dialog_.Window()) dialog_.KeepText(row_offset, text);
}

void WindowLayer::PutCentredChars(const Window& w, int row_offset, std::string_view text) {
  const int col = CentredStart(w.left, w.width, text.size());
  for (std::size_t i = 0; i < text.size(); ++i)
    PutChar(w.top + row_offset, col + static_cast<int>(i), static_cast<std::uint8_t>(text[i]));
}

// The dialog operations, answered by the message dialog.
void WindowLayer::OpenDialog(int& top, int& left, int height, int width, std::string_view title,
                             bool framed) {
  dialog_.Open(top, left, height, width, title, framed, DialogTitlePos, DialogShadow);
}

void WindowLayer::AddDialogButton(int row_offset, int col_offset, std::string_view caption) {
  dialog_.AddButton(row_offset, col_offset, caption);
}

int WindowLayer::PollDialog() { return dialog_.Poll(); }

int WindowLayer::LastKey() const { return dialog_.LastKey(); }

int WindowLayer::LastKeyChar() const { return dialog_.LastKeyChar(); }

void WindowLayer::CloseDialog() { dialog_.Close(); }

void WindowLayer::SetHooks(std::function<void(int)> cursor_hook, std::function<void()> idle_hook) {
  dialog_.SetHooks(std::move(cursor_hook), std::move(idle_hook));
}

int WindowLayer::CurrentWindow() const { return current_; }

int WindowLayer::WindowCount() const { return static_cast<int>(windows_.size()); }

}  // namespace tov
