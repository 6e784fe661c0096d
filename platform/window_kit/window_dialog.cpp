// The window layer's message dialogs: a framed window above every open
// window, push buttons, mouse zones and the poll cycle that waits for a key
// or a click.
#include <algorithm>
#include <array>
#include <string_view>

#include "platform/window_kit/window_layer.h"

namespace tov {
namespace {

constexpr std::uint8_t kCloseBoxLeft = '[';
constexpr std::uint8_t kCloseBoxMark = 0xFE;  // "■"
constexpr std::uint8_t kCloseBoxRight = ']';
constexpr std::uint8_t kCloseMarkForeground = 0x0A;
constexpr std::uint8_t kLowerHalfBlock = 0xDC;  // "▄"
constexpr std::uint8_t kUpperHalfBlock = 0xDF;  // "▀"
constexpr std::size_t kMaxCaption = 29;
constexpr char kHotKeyMark = '^';

// A shadow cell keeps the background of the cell it falls on, with a black
// foreground; on a black background that would vanish, so it is light grey.
std::uint8_t ShadowOn(int background_attr) {
  const auto back = static_cast<std::uint8_t>(background_attr & 0xF0);
  return back != 0 ? back : 0x07;
}

bool IsChar(const Key& key, std::uint8_t ch) {
  return key.text.size() == 1 && static_cast<std::uint8_t>(key.text[0]) == ch;
}

// The BIOS key word of a key, which the key carries; Enter in either form
// (main or keypad) is 0x1C0D.
int KeyWordOf(const Key& key) { return IsChar(key, kEnterChar) ? kKeyEnter : key.code; }

int ExtendedScan(const Key& key) {
  return key.text.size() == 2 && key.text[0] == 0 ? static_cast<std::uint8_t>(key.text[1]) : -1;
}

}  // namespace

void WindowLayer::OpenDialog(int& top, int& left, int height, int width, std::string_view title,
                             bool framed) {
  // One dialog at a time: a second one first gives back what the first hid.
  if (dialog_) CloseDialog();
  if (top == 0) top = (TextScreen::kRows - height) / 2;
  if (left == 0) left = (TextScreen::kCols - width) / 2 + 1;

  Dialog d{};
  d.top_ref = &top;
  d.left_ref = &left;
  d.top = top;
  d.left = left;
  d.title = std::string(title);
  d.previous_current = current_;
  // The dialog's window goes above every open window, whichever is
  // current, so the windows below keep their entries.
  const int number = WindowCount() + 1;
  if (framed &&
      OpenWindowAs(number, top, left, height, width, scheme_.window_attr, scheme_.frame_style, DialogShadow) != 0) {
    d.window = number;
  }
  dialog_ = std::move(d);
  if (dialog_->window != 0) {
    DrawDialogDecoration();
    AddZone({MouseZone::Kind::kCloseBox, 0, 0, 0, 2, kKeyEsc, 0});
    AddZone({MouseZone::Kind::kDrag, 0, 5, 0, width - 6, 0, 0});
    AddZone({MouseZone::Kind::kInside, 1, 1, height - 2, width - 2, 0, 0});
  }
  input_.SetMouseReporting(true);
}

void WindowLayer::AddZone(MouseZone zone) {
  if (static_cast<int>(dialog_->zones.size()) < kMaxMouseZones) dialog_->zones.push_back(zone);
}

// Title and close box in the top frame line.
void WindowLayer::DrawDialogDecoration() {
  const Dialog& d = *dialog_;
  TitleWindow(DialogTitlePos, d.title, scheme_.title_attr);
  const auto frame = static_cast<std::uint8_t>(scheme_.window_attr);
  const auto mark = static_cast<std::uint8_t>((scheme_.window_attr & 0xF0) | kCloseMarkForeground);
  Put(d.top, d.left + 1, kCloseBoxLeft, frame);
  Put(d.top, d.left + 2, kCloseBoxMark, mark);
  Put(d.top, d.left + 3, kCloseBoxRight, frame);
}

void WindowLayer::AddDialogButton(int row_offset, int col_offset, std::string_view caption) {
  if (!dialog_ || caption.size() > kMaxCaption) return;
  Dialog& d = *dialog_;
  Button b{row_offset, col_offset, {}, -1, 0, scheme_.window_attr};
  for (std::size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == kHotKeyMark && b.hot_index < 0 && i + 1 < caption.size()) {
      b.hot_index = static_cast<int>(b.caption.size());
      b.hot_scan = AltScanCode(static_cast<std::uint8_t>(caption[i + 1]));
      continue;
    }
    b.caption += caption[i];
  }
  const int row = d.top + row_offset;
  const int col = d.left + col_offset;
  if (row >= 1 && row <= TextScreen::kRows && col >= 1 && col <= TextScreen::kCols)
    b.background_attr = screen_.At(row, col).attr;
  d.buttons.push_back(b);
  const int item = static_cast<int>(d.buttons.size());
  if (d.focus == 0) d.focus = item;
  // Without its window the dialog shows no button to click: Enter and the
  // hot key still choose it.
  if (d.window == 0) return;
  const int len = static_cast<int>(b.caption.size());
  AddZone({MouseZone::Kind::kButton, row_offset, col_offset, row_offset + 1, col_offset + len + 1, kKeyEnter, item});
  DrawButton(b, false, false);
}

// The face is a blank, the caption and a blank; right of it a lower half
// block and below it a row of upper half blocks make its shadow. Pressed,
// the face moves one column right over its shadow and the shadow goes.
void WindowLayer::DrawButton(const Button& b, bool focused, bool pressed) {
  const Dialog& d = *dialog_;
  const int row = d.top + b.row_offset;
  const int col = d.left + b.col_offset + (pressed ? 1 : 0);
  const int len = static_cast<int>(b.caption.size());
  const auto face = static_cast<std::uint8_t>(scheme_.button_face_attr);
  const auto back = static_cast<std::uint8_t>(b.background_attr);
  const std::uint8_t shadow = ShadowOn(b.background_attr);

  if (pressed) Put(row, col - 1, ' ', back);
  Put(row, col, ' ', face);
  for (int i = 0; i < len; ++i) Put(row, col + 1 + i, static_cast<std::uint8_t>(b.caption[i]), face);
  Put(row, col + len + 1, ' ', face);
  if (!pressed) Put(row, col + len + 2, kLowerHalfBlock, shadow);
  const int shadow_first = d.left + b.col_offset + 1;
  for (int c = shadow_first; c <= shadow_first + len + 1; ++c)
    Put(row + 1, c, pressed ? ' ' : kUpperHalfBlock, pressed ? back : shadow);
  for (int i = 0; i < len; ++i) PutAttr(row, col + 1 + i, CaptionAttr(b, i, focused));
}

// A caption cell's colour: the hot-key colour on the hot-key letter, else
// the focus colour on the focused button and the face colour elsewhere.
std::uint8_t WindowLayer::CaptionAttr(const Button& b, int index, bool focused) const {
  const int attr = index == b.hot_index ? scheme_.hot_key_attr
                   : focused            ? scheme_.button_focus_attr
                                        : scheme_.button_face_attr;
  return static_cast<std::uint8_t>(attr);
}

// Gives the focus colour to the focused button's caption and the face
// colour back to the others; only the caption cells' colours change.
void WindowLayer::DrawFocus() {
  const Dialog& d = *dialog_;
  if (d.window == 0) return;
  for (std::size_t n = 0; n < d.buttons.size(); ++n) {
    const Button& b = d.buttons[n];
    const bool focused = static_cast<int>(n) + 1 == d.focus;
    const int row = d.top + b.row_offset;
    const int col = d.left + b.col_offset + 1;
    for (int i = 0; i < static_cast<int>(b.caption.size()); ++i) PutAttr(row, col + i, CaptionAttr(b, i, focused));
  }
}

void WindowLayer::CentreTextInWindow(int row_offset, std::string_view text) {
  if (text.empty()) return;
  // A dialog whose window could not be opened shows no text either.
  if (dialog_ && dialog_->window == 0) return;
  const Window* w = Current();
  if (w == nullptr) return;
  PutCentredChars(*w, row_offset, text);
  // Kept, so that a dragged dialog shows its text again.
  if (dialog_ && current_ == dialog_->window) {
    auto& lines = dialog_->lines;
    std::erase_if(lines, [&](const TextLine& l) { return l.row_offset == row_offset; });
    lines.push_back({row_offset, std::string(text)});
  }
}

void WindowLayer::PutCentredChars(const Window& w, int row_offset, std::string_view text) {
  const int col = CentredStart(w.left, w.width, text.size());
  for (std::size_t i = 0; i < text.size(); ++i)
    PutChar(w.top + row_offset, col + static_cast<int>(i), static_cast<std::uint8_t>(text[i]));
}

bool WindowLayer::InZone(const MouseZone& z, int row, int col) const {
  const Dialog& d = *dialog_;
  return row >= d.top + z.top && row <= d.top + z.bottom && col >= d.left + z.left && col <= d.left + z.right;
}

// The zones are searched from the newest to the oldest.
const WindowLayer::MouseZone* WindowLayer::ZoneAt(int row, int col) const {
  const auto& zones = dialog_->zones;
  for (auto it = zones.rbegin(); it != zones.rend(); ++it)
    if (InZone(*it, row, col)) return &*it;
  return nullptr;
}

// Waits for the dialog's next event; the idle hook runs while it waits.
KeyOrMouse WindowLayer::WaitDialogEvent() {
  return input_.WaitEvent([this] {
    if (idle_hook_) idle_hook_();
  });
}

// The next mouse event while the left button is held. A key ends the
// holding: it is kept in `pending` for the poll cycle, and nothing is
// returned.
std::optional<MouseEvent> WindowLayer::NextMouseEvent(std::optional<KeyOrMouse>& pending) {
  KeyOrMouse event = WaitDialogEvent();
  if (const MouseEvent* mouse = std::get_if<MouseEvent>(&event)) return *mouse;
  pending = std::move(event);
  return std::nullopt;
}

int WindowLayer::PollDialog() {
  if (!dialog_) return 0;
  if (cursor_hook_) cursor_hook_(0);
  std::optional<KeyOrMouse> pending;
  for (;;) {
    Dialog& d = *dialog_;
    DrawFocus();
    KeyOrMouse event = pending ? std::move(*pending) : WaitDialogEvent();
    pending.reset();

    if (const Key* key = std::get_if<Key>(&event)) {
      const int items = static_cast<int>(d.buttons.size());
      if (IsChar(*key, kEnterChar)) {
        last_key_ = kKeyEnter;
        return d.focus;
      }
      // Tab and Shift+Tab move the focus round the buttons.
      if (IsChar(*key, kTabChar) || ExtendedScan(*key) == scan::kShiftTab) {
        if (items > 0) {
          const int step = IsChar(*key, kTabChar) ? 1 : items - 1;
          d.focus = (d.focus - 1 + step) % items + 1;
        }
        continue;
      }
      const int scan = ExtendedScan(*key);
      for (int n = 0; scan > 0 && n < items; ++n) {
        if (d.buttons[n].hot_scan == scan) {
          d.focus = n + 1;
          last_key_ = kKeyEnter;
          return d.focus;
        }
      }
      last_key_ = KeyWordOf(*key);
      return d.focus;
    }

    const MouseEvent& mouse = std::get<MouseEvent>(event);
    // Only a press starts anything; a press outside every zone is ignored.
    if (mouse.action != MouseEvent::Action::kPress) continue;
    const MouseZone* zone = ZoneAt(mouse.row, mouse.col);
    if (zone == nullptr) continue;
    switch (zone->kind) {
      case MouseZone::Kind::kButton: {
        const MouseZone button = *zone;
        if (!TrackButton(button, pending)) continue;
        d.focus = button.item;
        last_key_ = kKeyEnter;
        return button.item;
      }
      case MouseZone::Kind::kDrag:
        TrackDrag(mouse, pending);
        continue;
      case MouseZone::Kind::kCloseBox:
      case MouseZone::Kind::kInside:
        last_key_ = zone->key;
        return d.focus;
    }
  }
}

// Follows the mouse while the left button is held after a press on a
// button: drawn pressed while the pointer is inside, released inside it
// acts (true). A key ends the tracking and is handled by the caller.
bool WindowLayer::TrackButton(const MouseZone& zone, std::optional<KeyOrMouse>& pending) {
  const Button b = dialog_->buttons[zone.item - 1];
  const bool focused = dialog_->focus == zone.item;
  bool pressed = true;
  DrawButton(b, focused, true);
  for (;;) {
    const std::optional<MouseEvent> mouse = NextMouseEvent(pending);
    const bool inside = mouse && InZone(zone, mouse->row, mouse->col);
    if (!mouse || mouse->action == MouseEvent::Action::kRelease) {
      if (pressed) DrawButton(b, focused, false);
      return inside;
    }
    if (inside != pressed) {
      pressed = inside;
      DrawButton(b, focused, pressed);
    }
  }
}

// Moves the dialog with the mouse while the left button is held after a
// press in the drag zone. The dialog and its shadow stay on the screen.
void WindowLayer::TrackDrag(const MouseEvent& press, std::optional<KeyOrMouse>& pending) {
  // Only a dialog with a window has a drag zone.
  const Window& w = windows_[dialog_->window - 1];
  const int grab_row = press.row - w.top;
  const int grab_col = press.col - w.left;
  const int max_top = std::max(1, TextScreen::kRows - CoveredRows(w) + 1);
  const int max_left = std::max(1, TextScreen::kCols - CoveredCols(w) + 1);
  for (;;) {
    const std::optional<MouseEvent> mouse = NextMouseEvent(pending);
    if (!mouse) return;
    const int top = std::clamp(mouse->row - grab_row, 1, max_top);
    const int left = std::clamp(mouse->col - grab_col, 1, max_left);
    if (top != dialog_->top || left != dialog_->left) MoveDialog(top, left);
    if (mouse->action == MouseEvent::Action::kRelease) return;
  }
}

// Gives back what the dialog covered, then saves and draws it at the new
// place; the new position goes back to the caller's variables.
void WindowLayer::MoveDialog(int top, int left) {
  Dialog& d = *dialog_;
  if (d.window == 0) return;
  Window& w = windows_[d.window - 1];
  RestoreScreenArea(w.top, w.left, w.covered);
  w.top = d.top = top;
  w.left = d.left = left;
  SaveCovered(w);
  *d.top_ref = top;
  *d.left_ref = left;
  DrawDialog();
}

void WindowLayer::DrawDialog() {
  const Dialog& d = *dialog_;
  const Window& w = windows_[d.window - 1];
  DrawWindow(w, scheme_.frame_style);
  DrawDialogDecoration();
  for (std::size_t n = 0; n < d.buttons.size(); ++n)
    DrawButton(d.buttons[n], static_cast<int>(n) + 1 == d.focus, false);
  for (const TextLine& line : d.lines) PutCentredChars(w, line.row_offset, line.text);
}

int WindowLayer::LastKey() const { return last_key_; }

int WindowLayer::LastKeyChar() const {
  const int ch = last_key_ & 0xFF;
  return ch != 0 ? ch : (last_key_ >> 8) & 0xFF;
}

void WindowLayer::CloseDialog() {
  if (!dialog_) return;
  if (dialog_->window != 0) CloseTopWindow(dialog_->window);
  current_ = std::min(dialog_->previous_current, WindowCount());
  dialog_.reset();
  input_.SetMouseReporting(false);
}

}  // namespace tov
