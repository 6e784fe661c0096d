// ErrorDialog: the modal "Fehlermeldung" box through which the error trap
// shows a failure, built from the window layer's dialog operations.
//
// The box is 10 rows by 35 columns with a frame, one push button "  OK  "
// at row offset 6, column offset 13, and the text line at row offset 3.
// DialogTop and DialogLeft start at 0, which the window layer turns into
// the centred position (row 7, column 23) and writes back, so every later
// dialog of the run opens where the first one stood, or where the user
// dragged it.
//
// The input loop ends with OK (Enter, or a click on the button: LastKey
// 0x1C0D with item 1 chosen) or with Esc (any key whose LastKeyChar is 27,
// or a press on the close box); everything else keeps it waiting.
#pragma once

#include <string_view>

#include "platform/window_kit/window_layer.h"

namespace tov {

class ErrorDialog {
 public:
  static constexpr int kHeight = 10;
  static constexpr int kWidth = 35;
  static constexpr int kButtonRow = 6;
  static constexpr int kButtonCol = 13;
  static constexpr int kTextRow = 3;

  explicit ErrorDialog(WindowLayer& windows);

  // OpenDialog at DialogTop/DialogLeft and AddDialogButton "  OK  ".
  void Open();
  // CentreTextInWindow on the text row.
  void ShowText(std::string_view cp437_text);
  // Cycles of PollDialog until OK or Esc.
  void RunInputLoop();
  // CloseDialog: what the box covered comes back.
  void Close();
  // After Close: whether the dialog ended with Esc (LastKeyChar is 27).
  bool EndedWithEsc() const;

  int DialogTop = 0;
  int DialogLeft = 0;
  int DialogChoice = 0;
  int DialogKey = 0;

 private:
  WindowLayer& windows_;
};

}  // namespace tov
