// The error dialog's input in the running program: the terminal keyboard
// and its mouse reports.
//
// The window layer waits through a DialogInput; this one waits in the
// keyboard's WaitKeyOrMouse (which shows the screen first) and switches
// the terminal's mouse reporting, which is on only while a dialog is open.
#pragma once

#include <functional>

#include "platform/window_layer.h"

namespace tov {

class TerminalDialogInput final : public DialogInput {
 public:
  KeyOrMouse WaitEvent(const std::function<void()>& idle) override;
  void SetMouseReporting(bool on) override;
};

}  // namespace tov
