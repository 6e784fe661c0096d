// The window layer's message dialog: a window placed above every open
// window, with a title and a close box in its top frame line, push buttons
// and mouse zones (close box, drag zone, inside, buttons; searched newest
// first), and the poll cycle that waits for a key or a click.
//
// The program reaches it through the window layer, whose OpenDialog,
// AddDialogButton, PollDialog, LastKey, LastKeyChar and CloseDialog forward
// here; it uses the layer's window table for its window (opened above every
// other, moved when dragged, closed at the end) and draws its decoration and
// buttons into the layer's TextScreen itself.
//
// It waits for keys and mouse events through a DialogInput; the program's
// one is the terminal keyboard (app/machine_parts.h), the tests use scripted
// ones. Mouse reporting is on from Open to Close. When the dialog's window
// cannot be opened (the window table full) the dialog draws nothing and
// still answers keys.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text_mode/keys.h"
#include "platform/text_mode/text_screen.h"

namespace tov {

class WindowLayer;

class DialogInput {
 public:
  virtual ~DialogInput() = default;
  // Waits for the next key or left-button mouse event. The screen is shown
  // before waiting; idle() runs each time the wait wakes up with nothing.
  virtual KeyOrMouse WaitEvent(const std::function<void()>& idle) = 0;
  // Mouse reports are wanted only while a dialog is open.
  virtual void SetMouseReporting(bool on) = 0;
};

// The dialog settings of a colour scheme.
struct ColourScheme {
  int window_attr;        // dialog window: frame, inside, text
  int title_attr;         // title in the top frame line
  int frame_style;        // 2: double line
  int button_face_attr;   // button face
  int button_focus_attr;  // caption of the focused button
  int hot_key_attr;       // a button's hot-key letter
};

class MessageDialog {
 public:
  static constexpr int kMaxMouseZones = 100;

  MessageDialog(WindowLayer& windows, TextScreen& screen, DialogInput& input);

  // The built-in schemes 0 to 5 (others are clamped to that range).
  void SelectColourScheme(int scheme);
  // See WindowLayer::SetHooks.
  void SetHooks(std::function<void(int)> cursor_hook, std::function<void()> idle_hook);

  // See WindowLayer::OpenDialog; title_pos and shadow are the layer's
  // DialogTitlePos and DialogShadow.
  void Open(int& top, int& left, int height, int width, std::string_view title, bool framed,
            int title_pos, int shadow);
  void AddButton(int row_offset, int col_offset, std::string_view caption);
  int Poll();
  int LastKey() const;
  int LastKeyChar() const;
  void Close();
  // Forgets the dialog and the last key without giving anything back; for
  // the layer's InitWindows.
  void Reset();

  bool IsOpen() const { return open_; }
  // The dialog's number in the window table; 0 when closed or when its
  // window could not be opened.
  int Window() const { return window_; }
  // A text line centred in the dialog's window, kept so that a dragged
  // dialog shows it again.
  void KeepText(int row_offset, std::string_view text);

 private:
  // A mouse zone, kept relative to the dialog's top-left corner so that it
  // moves with a dragged dialog.
  struct MouseZone {
    enum class Kind { kCloseBox, kDrag, kInside, kButton };
    Kind kind;
    int top, left, bottom, right;  // offsets from the dialog's corner
    int key;                       // the key a press counts as
    int item;                      // kButton: the button's item number
  };
  struct Button {
    int row_offset, col_offset;
    std::string caption;  // as shown: without the '^'
    int hot_index;        // index of the hot-key character in caption, or -1
    int hot_scan;         // Alt scan code of the hot key, or 0
    int background_attr;  // attribute of the cells the button stands on
  };
  struct TextLine {
    int row_offset;
    std::string text;
  };

  void Draw();
  void DrawDecoration();
  void DrawButton(const Button& b, bool focused, bool pressed);
  void DrawFocus();
  void DrawText(const TextLine& line);
  std::uint8_t CaptionAttr(const Button& b, int index, bool focused) const;
  const MouseZone* ZoneAt(int row, int col) const;
  bool InZone(const MouseZone& z, int row, int col) const;
  KeyOrMouse WaitEvent();
  std::optional<MouseEvent> NextMouseEvent(std::optional<KeyOrMouse>& pending);
  // Poll's two halves: a key's or a mouse event's answer, none to go on waiting.
  std::optional<int> OnKey(const Key& key);
  std::optional<int> OnMouse(const MouseEvent& mouse, std::optional<KeyOrMouse>& pending);
  bool TrackButton(const MouseZone& zone, std::optional<KeyOrMouse>& pending);
  void TrackDrag(const MouseEvent& press, std::optional<KeyOrMouse>& pending);
  void Move(int top, int left);
  void AddZone(MouseZone zone);
  // Drops the open dialog's state; the last key stays.
  void Forget();

  WindowLayer& windows_;
  TextScreen& screen_;
  DialogInput& input_;
  ColourScheme scheme_{};
  std::function<void(int)> cursor_hook_;
  std::function<void()> idle_hook_;
  int last_key_ = 0;

  // The open dialog.
  bool open_ = false;
  int* top_ref_ = nullptr;
  int* left_ref_ = nullptr;
  int top_ = 0, left_ = 0, width_ = 0;
  std::string title_;
  int title_pos_ = 0;
  int window_ = 0;  // its number in the window table; 0 when none opened
  int previous_current_ = 0;
  std::vector<Button> buttons_;
  std::vector<MouseZone> zones_;
  std::vector<TextLine> lines_;
  int focus_ = 0;  // item number with the focus; 0 without items
};

}  // namespace tov
