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
// back. The dialog operations forward to the layer's one MessageDialog
// (message_dialog.h), which builds on the window table.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text_mode/keys.h"
#include "platform/text_mode/text_screen.h"
#include "platform/window_kit/message_dialog.h"

namespace tov {

class WindowLayer {
 public:
  static constexpr int kMaxWindows = 50;
  static constexpr int kMaxMouseZones = MessageDialog::kMaxMouseZones;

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

  // The window table as the message dialog uses it. OpenWindowAbove opens
  // a window above every open window, whichever is current, so the windows
  // below keep their entries; it gives the window's number, 0 when the
  // table is full. CloseWindowsFrom gives back what window `number` covered
  // and drops it and every window above it. MoveWindow gives back what the
  // window covered, then saves and draws it (frame, inside, shadow) at its
  // new place. CoveredExtent: the rows and columns it covers, its shadow
  // included.
  struct Extent {
    int rows, cols;
  };
  int OpenWindowAbove(int top, int left, int height, int width, int attr, int frame_style,
                      int shadow);
  void CloseWindowsFrom(int number);
  void MoveWindow(int number, int top, int left, int frame_style);
  Extent CoveredExtent(int number) const;

 private:
  struct Window {
    int top, left, height, width, attr, shadow;
    std::string covered;  // saved cells under the window and its shadow, from (top, left)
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
  const Window* Current() const;
  // The text's characters on row top + row_offset of window w, centred by
  // CentredStart; the cells keep their attributes.
  void PutCentredChars(const Window& w, int row_offset, std::string_view text);

  TextScreen& screen_;
  std::vector<Window> windows_;  // entry n - 1 is window n
  int current_ = 0;
  int cursor_row_ = 1;  // the shared window cursor
  int cursor_col_ = 1;
  MessageDialog dialog_;
};

}  // namespace tov
