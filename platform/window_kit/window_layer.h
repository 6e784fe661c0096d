// The text-mode window layer: framed windows, a status line, text output
// inside the current window, and modal message dialogs with push buttons and
// mouse zones, all drawn straight into the cells of a TextScreen.
//
// Its operations keep the names, arguments and results the program is
// written against (16-bit integers are int here; texts are CP437). Rows and
// columns are 1-based screen positions, row first. No operation clips text
// at a window or screen edge unless it says so; none moves or hides the
// text cursor unless it says so.
//
// The window table holds up to 50 windows, numbered from 1, each with the
// cells it covered (its shadow included) so that closing it gives them
// back. Windows are in window_layer.cpp, dialogs in window_dialog.cpp.
//
// A dialog is a window placed above every open window, with a title and a
// close box in its top frame line, push buttons and mouse zones (close box,
// drag zone, inside, buttons; searched newest first). It waits for keys and
// mouse events through a DialogInput; the program's one is the terminal
// keyboard (dialog_input.h), the tests use scripted ones. Mouse reporting is
// on from OpenDialog to CloseDialog. When the dialog's window cannot be
// opened (50 windows open) the dialog draws nothing and still answers keys.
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

class DialogInput {
 public:
  virtual ~DialogInput() = default;
  // Waits for the next key or left-button mouse event. The screen is shown
  // before waiting; idle() runs each time the wait wakes up with nothing.
  virtual KeyOrMouse WaitEvent(const std::function<void()>& idle) = 0;
  // Mouse reports are wanted only while a dialog is open.
  virtual void SetMouseReporting(bool on) = 0;
};

// The dialog settings of a colour scheme that the program's dialogs show.
struct ColourScheme {
  int window_attr;        // dialog window: frame, inside, text
  int title_attr;         // title in the top frame line
  int frame_style;        // 2: double line
  int button_style;       // 0: push button with a half-block shadow
  int button_face_attr;   // button face
  int button_focus_attr;  // caption of the focused button
  int hot_key_attr;       // a button's hot-key letter
};

class WindowLayer {
 public:
  static constexpr int kMaxWindows = 50;
  static constexpr int kMaxMouseZones = 100;

  WindowLayer(TextScreen& screen, DialogInput& input);

  // Start-up.
  void InitWindows();
  void CheckStringSpace();
  void SelectColourScheme(int scheme);
  // Read when a dialog is opened: title position code and shadow code.
  int DialogTitlePos = 0;
  int DialogShadow = 0;

  // Screen areas, in the saved-screen layout: byte 0 the row count, byte 1
  // the column count, then character and attribute of every cell, row by
  // row.
  std::string SaveScreenArea(int top, int left, int rows, int cols);
  void RestoreScreenArea(int top, int left, std::string_view saved);
  int GetCursorRow();

  // Windows. OpenWindow gives -1 when opened, 0 when not.
  int OpenWindow(int top, int left, int height, int width, int attr, int frame_style, int shadow);
  void TitleWindow(int position, std::string_view text, int attr);
  void ShowStatusLine(int row, std::string_view text, int attr, int highlight_attr);
  void SelectWindow(int number);
  void SetWindowCursor(int row, int col);
  void WindowPrint(std::string_view text);

  // Dialogs. A top or left of 0 is centred ((25 - height) div 2 and
  // (80 - width) div 2 + 1) and written back; a dragged dialog writes its
  // new place back through the same references, which must outlive it.
  void OpenDialog(int& top, int& left, int height, int width, std::string_view title, bool framed);
  // A '^' marks the next character as the hot key (Alt with it chooses the
  // button); a caption over 29 characters gives no button.
  void AddDialogButton(int row_offset, int col_offset, std::string_view caption);
  // Characters only, from left + (width - length) div 2 of the current
  // window, rounded down.
  void CentreTextInWindow(int row_offset, std::string_view text);
  // One cycle: hides the cursor (cursor hook 0), shows the focus and waits.
  // Enter and a click on a button give Enter; the close box gives Esc, the
  // inside code 0, any other key its own code; Tab and Shift+Tab move the
  // focus and wait on; a drag moves the dialog and waits on; presses
  // outside every zone are ignored. Returns the focused item.
  int PollDialog();
  // Scan code high byte, character low byte; Enter is 0x1C0D either way.
  int LastKey() const;
  // The character code of LastKey, or its scan code when that is 0.
  int LastKeyChar() const;
  // Gives back what the dialog covered, shadow included; the window that
  // was current before OpenDialog is current again.
  void CloseDialog();

  // The two procedures of the program that the window layer calls:
  // the cursor hook (0 hides the text cursor, anything else shows it) and
  // the idle hook (called over and over while a dialog waits).
  void SetHooks(std::function<void(int)> cursor_hook, std::function<void()> idle_hook);

  // For inspection.
  int CurrentWindow() const;
  int WindowCount() const;

 private:
  struct Window {
    int top, left, height, width, attr, shadow;
    std::string covered;  // saved cells under the window and its shadow, from (top, left)
  };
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
  struct Dialog {
    int* top_ref;
    int* left_ref;
    int top, left;
    std::string title;
    int window = 0;  // its number in the window table; 0 when none opened
    int previous_current = 0;
    std::vector<Button> buttons;
    std::vector<MouseZone> zones;
    std::vector<TextLine> lines;
    int focus = 0;  // item number with the focus; 0 without items
  };

  // Cell writes that keep to the screen; off-screen cells are skipped.
  void Put(int row, int col, std::uint8_t ch, std::uint8_t attr);
  void PutChar(int row, int col, std::uint8_t ch);
  void PutAttr(int row, int col, std::uint8_t attr);
  int OpenWindowAs(int number, int top, int left, int height, int width, int attr, int frame_style,
                   int shadow);
  // Rows and columns a window covers, its shadow included.
  static int CoveredRows(const Window& w);
  static int CoveredCols(const Window& w);
  void SaveCovered(Window& w);
  void DrawWindow(const Window& w, int frame_style);
  void CloseTopWindow(int number);
  const Window* Current() const;
  // left + (width - length) div 2, rounded down: a text wider than the
  // window starts left of it.
  static int CentredStart(int left, int width, std::size_t length);
  // The text's characters on row top + row_offset of window w, centred by
  // CentredStart; the cells keep their attributes.
  void PutCentredChars(const Window& w, int row_offset, std::string_view text);

  // Dialog parts (window_dialog.cpp).
  void DrawDialog();
  void DrawDialogDecoration();
  void DrawButton(const Button& b, bool focused, bool pressed);
  void DrawFocus();
  std::uint8_t CaptionAttr(const Button& b, int index, bool focused) const;
  const MouseZone* ZoneAt(int row, int col) const;
  bool InZone(const MouseZone& z, int row, int col) const;
  KeyOrMouse WaitDialogEvent();
  std::optional<MouseEvent> NextMouseEvent(std::optional<KeyOrMouse>& pending);
  bool TrackButton(const MouseZone& zone, std::optional<KeyOrMouse>& pending);
  void TrackDrag(const MouseEvent& press, std::optional<KeyOrMouse>& pending);
  void MoveDialog(int top, int left);
  void AddZone(MouseZone zone);

  TextScreen& screen_;
  DialogInput& input_;
  std::vector<Window> windows_;  // entry n - 1 is window n
  int current_ = 0;
  int cursor_row_ = 1;  // the shared window cursor
  int cursor_col_ = 1;
  ColourScheme scheme_{};
  int last_key_ = 0;
  std::optional<Dialog> dialog_;
  std::function<void(int)> cursor_hook_;
  std::function<void()> idle_hook_;
};

}  // namespace tov
