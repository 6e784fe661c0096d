/*
 * Runs one modal box through the window layer, in the order Open, ShowText, RunInputLoop, Close;
 * the layer's last key both ends the loop and later tells how it ended.
 */
#include "errors/error_dialog.h"

#include "platform/text_mode/cp437.h"
#include "platform/text_mode/keys.h"

namespace tov {
namespace {
constexpr int kOkItem = 1;
}  // namespace

ErrorDialog::ErrorDialog(WindowLayer& windows) : windows_(windows) {}

void ErrorDialog::Open() {
  windows_.OpenDialog(DialogTop, DialogLeft, kHeight, kWidth, "Fehlermeldung"_cp437, true);
  windows_.AddDialogButton(kButtonRow, kButtonCol, "  OK  "_cp437);
}

void ErrorDialog::ShowText(std::string_view cp437_text) {
  windows_.CentreTextInWindow(kTextRow, cp437_text);
}

void ErrorDialog::RunInputLoop() {
  for (;;) {
    DialogChoice = windows_.PollDialog();
    DialogKey = windows_.LastKey();
    if (DialogKey == kKeyEnter && DialogChoice == kOkItem) return;
    if (windows_.LastKeyChar() == kEscChar) return;
  }
}

void ErrorDialog::Close() { windows_.CloseDialog(); }

// Reads the window layer's last key afresh, so ask before anything polls another key.
bool ErrorDialog::EndedWithEsc() const { return windows_.LastKeyChar() == kEscChar; }

}  // namespace tov
