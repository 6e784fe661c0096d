// The message dialog (see message_dialog.h): its window, push buttons,
// mouse zones and the poll cycle that waits for a key or a click.
#include "platform/window_kit/message_dialog.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "platform/window_kit/screen_cells.h"
#include "platform/window_kit/window_layer.h"

namespace tov {
namespace {

using screen_cells::Put;
using screen_cells::PutAttr;

// The built-in colour schemes, numbered 0 to 5. Scheme 1 is the one the
// program selects: white on light grey dialogs with a green push button.
constexpr std::array<ColourScheme, 6> kColourSchemes = {{
    // window title  frame face  focus hot key
    {0x70, 0x70, 2, 0x07, 0x0F, 0x0F},  // 0: black on light grey
    {0x7F, 0x7E, 2, 0x20, 0x2F, 0x2E},  // 1: white on light grey
    {0x1F, 0x1E, 2, 0x30, 0x3F, 0x3E},  // 2: white on blue
    {0x3F, 0x3E, 2, 0x70, 0x7F, 0x74},  // 3: white on cyan
    {0x4F, 0x4E, 2, 0x70, 0x7F, 0x74},  // 4: white on red
    {0x0F, 0x0E, 2, 0x70, 0x7F, 0x74},  // 5: white on black
}};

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

MessageDialog::MessageDialog(WindowLayer& windows, TextScreen& screen, DialogInput& input)
    : windows_(windows), screen_(screen), input_(input) {}

void MessageDialog::SelectColourScheme(int scheme) {
  const int n = std::clamp(scheme, 0, static_cast<int>(kColourSchemes.size()) - 1);
  scheme_ = kColourSchemes[n];
}

void MessageDialog::SetHooks(std::function<void(int)> cursor_hook,
                             std::function<void()> idle_hook) {
  cursor_hook_ = std::move(cursor_hook);
  idle_hook_ = std::move(idle_hook);
}

void MessageDialog::Open(int& top, int& left, int height, int width, std::string_view title,
                         bool framed, int title_pos, int shadow) {
  // One dialog at a time: a second one first gives back what the first hid.
  if (open_) Close();
  if (top == 0) top = (TextScreen::kRows - height) / 2;
  if (left == 0) left = (TextScreen::kCols - width) / 2 + 1;

  Forget();
  open_ = true;
  top_ref_ = &top;
  left_ref_ = &left;
  top_ = top;
  left_ = left;
  width_ = width;
  title_ = std::string(title);
  title_pos_ = title_pos;
  previous_current_ = windows_.CurrentWindow();
  window_ = framed ? windows_.OpenWindowAbove(top, left, height, width, scheme_.window_attr,
                                              scheme_.frame_style, shadow)
                   : 0;
  if (window_ != 0) {
    DrawDecoration();
    AddZone({MouseZone::Kind::kCloseBox, 0, 0, 0, 2, kKeyEsc, 0});
    AddZone({MouseZone::Kind::kDrag, 0, 5, 0, width - 6, 0, 0});
    AddZone({MouseZone::Kind::kInside, 1, 1, height - 2, width - 2, 0, 0});
  }
  input_.SetMouseReporting(true);
}

void MessageDialog::AddZone(MouseZone zone) {
  if (static_cast<int>(zones_.size()) < kMaxMouseZones) zones_.push_back(zone);
}

// Title and close box in the top frame line.
void MessageDialog::DrawDecoration() {
  windows_.TitleWindow(title_pos_, title_, scheme_.title_attr);
  const auto frame = static_cast<std::uint8_t>(scheme_.window_attr);
  const auto mark = static_cast<std::uint8_t>((scheme_.window_attr & 0xF0) | kCloseMarkForeground);
  Put(screen_, top_, left_ + 1, kCloseBoxLeft, frame);
  Put(screen_, top_, left_ + 2, kCloseBoxMark, mark);
  Put(screen_, top_, left_ + 3, kCloseBoxRight, frame);
}

void MessageDialog::AddButton(int row_offset, int col_offset, std::string_view caption) {
  if (!open_ || caption.size() > kMaxCaption) return;
  Button b{row_offset, col_offset, {}, -1, 0, scheme_.window_attr};
  for (std::size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == kHotKeyMark && b.hot_index < 0 && i + 1 < caption.size()) {
      b.hot_index = static_cast<int>(b.caption.size());
      b.hot_scan = AltScanCode(static_cast<std::uint8_t>(caption[i + 1]));
      continue;
    }
    b.caption += caption[i];
  }
  const int row = top_ + row_offset;
  const int col = left_ + col_offset;
  if (screen_cells::OnScreen(row, col)) b.background_attr = std::as_const(screen_).At(row, col).attr;
  buttons_.push_back(b);
  const int item = static_cast<int>(buttons_.size());
  if (focus_ == 0) focus_ = item;
  // Without its window the dialog shows no button to click: Enter and the
  // hot key still choose it.
  if (window_ == 0) return;
  const int len = static_cast<int>(b.caption.size());
  AddZone({MouseZone::Kind::kButton, row_offset, col_offset, row_offset + 1, col_offset + len + 1,
           kKeyEnter, item});
  DrawButton(b, false, false);
}

// The face is a blank, the caption and a blank; right of it a lower half
// block and below it a row of upper half blocks make its shadow. Pressed,
// the face moves one column right over its shadow and the shadow goes.
void MessageDialog::DrawButton(const Button& b, bool focused, bool pressed) {
  const int row = top_ + b.row_offset;
  const int col = left_ + b.col_offset + (pressed ? 1 : 0);
  const int len = static_cast<int>(b.caption.size());
  const auto face = static_cast<std::uint8_t>(scheme_.button_face_attr);
  const auto back = static_cast<std::uint8_t>(b.background_attr);
  const std::uint8_t shadow = ShadowOn(b.background_attr);

  if (pressed) Put(screen_, row, col - 1, ' ', back);
  Put(screen_, row, col, ' ', face);
  for (int i = 0; i < len; ++i)
    Put(screen_, row, col + 1 + i, static_cast<std::uint8_t>(b.caption[i]), face);
  Put(screen_, row, col + len + 1, ' ', face);
  if (!pressed) Put(screen_, row, col + len + 2, kLowerHalfBlock, shadow);
  const int shadow_first = left_ + b.col_offset + 1;
  for (int c = shadow_first; c <= shadow_first + len + 1; ++c)
    Put(screen_, row + 1, c, pressed ? ' ' : kUpperHalfBlock, pressed ? back : shadow);
  for (int i = 0; i < len; ++i) PutAttr(screen_, row, col + 1 + i, CaptionAttr(b, i, focused));
}

// A caption cell's colour: the hot-key colour on the hot-key letter, else
// the focus colour on the focused button and the face colour elsewhere.
std::uint8_t MessageDialog::CaptionAttr(const Button& b, int index, bool focused) const {
  const int attr = index == b.hot_index ? scheme_.hot_key_attr
                   : focused            ? scheme_.button_focus_attr
                                        : scheme_.button_face_attr;
  return static_cast<std::uint8_t>(attr);
}

// Gives the focus colour to the focused button's caption and the face
// colour back to the others; only the caption cells' colours change.
void MessageDialog::DrawFocus() {
  if (window_ == 0) return;
  for (std::size_t n = 0; n < buttons_.size(); ++n) {
    const Button& b = buttons_[n];
    const bool focused = static_cast<int>(n) + 1 == focus_;
    const int row = top_ + b.row_offset;
    const int col = left_ + b.col_offset + 1;
    for (int i = 0; i < static_cast<int>(b.caption.size()); ++i)
      PutAttr(screen_, row, col + i, CaptionAttr(b, i, focused));
  }
}

void MessageDialog::KeepText(int row_offset, std::string_view text) {
  std::erase_if(lines_, [&](const TextLine& l) { return l.row_offset == row_offset; });
  lines_.push_back({row_offset, std::string(text)});
}

// Characters only: the cells keep their attributes.
void MessageDialog::DrawText(const TextLine& line) {
  const int col = screen_cells::CentredStart(left_, width_, line.text.size());
  for (std::size_t i = 0; i < line.text.size(); ++i)
    screen_cells::PutChar(screen_, top_ + line.row_offset, col + static_cast<int>(i),
                          static_cast<std::uint8_t>(line.text[i]));
}

bool MessageDialog::InZone(const MouseZone& z, int row, int col) const {
  return row >= top_ + z.top && row <= top_ + z.bottom && col >= left_ + z.left &&
         col <= left_ + z.right;
}

// The zones are searched from the newest to the oldest.
const MessageDialog::MouseZone* MessageDialog::ZoneAt(int row, int col) const {
  for (auto it = zones_.rbegin(); it != zones_.rend(); ++it)
    if (InZone(*it, row, col)) return &*it;
  return nullptr;
}

// Waits for the dialog's next event; the idle hook runs while it waits.
KeyOrMouse MessageDialog::WaitEvent() {
  return input_.WaitEvent([this] {
    if (idle_hook_) idle_hook_();
  });
}

// The next mouse event while the left button is held. A key ends the
// holding: it is kept in `pending` for the poll cycle, and nothing is
// returned.
std::optional<MouseEvent> MessageDialog::NextMouseEvent(std::optional<KeyOrMouse>& pending) {
  KeyOrMouse event = WaitEvent();
  if (const MouseEvent* mouse = std::get_if<MouseEvent>(&event)) return *mouse;
  pending = std::move(event);
  return std::nullopt;
}

int MessageDialog::Poll() {
  if (!open_) return 0;
  if (cursor_hook_) cursor_hook_(0);
  std::optional<KeyOrMouse> pending;
  for (;;) {
    DrawFocus();
    KeyOrMouse event = pending ? std::move(*pending) : WaitEvent();
    pending.reset();
    const Key* key = std::get_if<Key>(&event);
    const std::optional<int> answer = key ? OnKey(*key) : OnMouse(std::get<MouseEvent>(event), pending);
    if (answer) return *answer;
  }
}

// A key's answer: the button Enter or a hot key chooses (the focused one
// for any other key, whose word LastKey gives), none for Tab and Shift+Tab,
// which move the focus round the buttons.
std::optional<int> MessageDialog::OnKey(const Key& key) {
  const int items = static_cast<int>(buttons_.size());
  if (IsChar(key, kEnterChar)) {
    last_key_ = kKeyEnter;
    return focus_;
  }
  if (IsChar(key, kTabChar) || ExtendedScan(key) == scan::kShiftTab) {
    if (items > 0) {
      const int step = IsChar(key, kTabChar) ? 1 : items - 1;
      focus_ = (focus_ - 1 + step) % items + 1;
    }
    return std::nullopt;
  }
  const int scan_code = ExtendedScan(key);
  for (int n = 0; scan_code > 0 && n < items; ++n) {
    if (buttons_[n].hot_scan == scan_code) {
      focus_ = n + 1;
      last_key_ = kKeyEnter;
      return focus_;
    }
  }
  last_key_ = KeyWordOf(key);
  return focus_;
}

// A mouse event's answer: only a press starts anything, and a press
// outside every zone is ignored; a drag moves the dialog and answers
// nothing. A key that ends the tracking is left in pending.
std::optional<int> MessageDialog::OnMouse(const MouseEvent& mouse, std::optional<KeyOrMouse>& pending) {
  if (mouse.action != MouseEvent::Action::kPress) return std::nullopt;
  const MouseZone* zone = ZoneAt(mouse.row, mouse.col);
  if (zone == nullptr) return std::nullopt;
  switch (zone->kind) {
    case MouseZone::Kind::kButton: {
      const MouseZone button = *zone;
      if (!TrackButton(button, pending)) return std::nullopt;
      focus_ = button.item;
      last_key_ = kKeyEnter;
      return button.item;
    }
    case MouseZone::Kind::kDrag:
      TrackDrag(mouse, pending);
      return std::nullopt;
    case MouseZone::Kind::kCloseBox:
    case MouseZone::Kind::kInside:
      last_key_ = zone->key;
      return focus_;
  }
  return std::nullopt;
}

// Follows the mouse while the left button is held after a press on a
// button: drawn pressed while the pointer is inside, released inside it
// acts (true). A key ends the tracking and is handled by the caller.
bool MessageDialog::TrackButton(const MouseZone& zone, std::optional<KeyOrMouse>& pending) {
  const Button b = buttons_[zone.item - 1];
  const bool focused = focus_ == zone.item;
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
void MessageDialog::TrackDrag(const MouseEvent& press, std::optional<KeyOrMouse>& pending) {
  // Only a dialog with a window has a drag zone.
  const WindowLayer::Extent covered = windows_.CoveredExtent(window_);
  const int grab_row = press.row - top_;
  const int grab_col = press.col - left_;
  const int max_top = std::max(1, TextScreen::kRows - covered.rows + 1);
  const int max_left = std::max(1, TextScreen::kCols - covered.cols + 1);
  for (;;) {
    const std::optional<MouseEvent> mouse = NextMouseEvent(pending);
    if (!mouse) return;
    const int top = std::clamp(mouse->row - grab_row, 1, max_top);
    const int left = std::clamp(mouse->col - grab_col, 1, max_left);
    if (top != top_ || left != left_) Move(top, left);
    if (mouse->action == MouseEvent::Action::kRelease) return;
  }
}

// Gives back what the dialog covered, then saves and draws it at the new
// place; the new position goes back to the caller's variables.
void MessageDialog::Move(int top, int left) {
  if (window_ == 0) return;
  windows_.MoveWindow(window_, top, left, scheme_.frame_style);
  top_ = top;
  left_ = left;
  *top_ref_ = top;
  *left_ref_ = left;
  Draw();
}

// All but the window itself, which MoveWindow drew.
void MessageDialog::Draw() {
  DrawDecoration();
  for (std::size_t n = 0; n < buttons_.size(); ++n)
    DrawButton(buttons_[n], static_cast<int>(n) + 1 == focus_, false);
  for (const TextLine& line : lines_) DrawText(line);
}

int MessageDialog::LastKey() const { return last_key_; }

int MessageDialog::LastKeyChar() const {
  const int ch = last_key_ & 0xFF;
  return ch != 0 ? ch : (last_key_ >> 8) & 0xFF;
}

void MessageDialog::Close() {
  if (!open_) return;
  if (window_ != 0) windows_.CloseWindowsFrom(window_);
  windows_.SelectWindow(std::min(previous_current_, windows_.WindowCount()));
  Forget();
  input_.SetMouseReporting(false);
}

void MessageDialog::Reset() {
  Forget();
  last_key_ = 0;
}

void MessageDialog::Forget() {
  open_ = false;
  window_ = 0;
  buttons_.clear();
  zones_.clear();
  lines_.clear();
  focus_ = 0;
}

}  // namespace tov
