// ErrorTrap: where every run-time failure ends up once it is installed.
//
// Install makes Trap the handler that RunStep calls (run_time_error.h). For
// a failure the trap beeps, shows the German ErrorDialog with ErrorText,
// and then either returns, so that RunStep runs exactly the failed step
// again (OK), or runs ExitProgram with ErrorActive still set (Esc), which
// ends the process by throwing ProcessEnd.
//
// A failure that comes while ErrorActive is set (in the dialog, in
// CloseAllChannels, in ExitProgram after Esc), and every failure numbered
// 241 to 255, is not trapped: the process ends with the one line
// "Error <n>" (and " at pgm-ctr: <position>" when the position is known),
// the program's screen left as it is, exit code 0. That line is handed to
// main in ProcessEnd; main closes the channel and gives the terminal back.
//
// The trap knows the rest of the program only through its Actions: the
// beep (the terminal bell and the 8-tick pause), closing the serial
// channel (for 55 and 62, while the dialog is shown), ExitProgram, and
// Report, told of every failure shown (its number, its text, and the
// system's reason, which the dialog never shows) for the byte log.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "errors/error_dialog.h"
#include "platform/window_kit/window_layer.h"

namespace tov {

class ErrorTrap {
 public:
  struct Actions {
    std::function<void()> Beep;
    std::function<void()> CloseAllChannels;
    std::function<void()> ExitProgram;  // does not return: throws ProcessEnd
    // number, ErrorText (CP437), ErrorReason; may be empty.
    std::function<void(int, std::string_view, std::string_view)> Report = {};
  };

  ErrorTrap(WindowLayer& windows, Actions actions);

  // InstallTrapHandler(Trap). The trap must outlive its installation.
  void Install();

  // Handles failure `number` of the step at `position` (0: not known).
  // Returns to have the step run again; otherwise throws ProcessEnd.
  void Trap(int number, int position);

  int ErrorNumber = 0;
  bool ErrorActive = false;
  std::string ErrorText;  // CP437
  // The system's reason for the failure being handled (FailureReason, in
  // run_time_error.h), kept for the line after Esc; empty when none.
  std::string ErrorReason;

  // The dialog keeps its position from one failure to the next.
  ErrorDialog Dialog;

 private:
  void ShowAndAsk();

  Actions actions_;
};

}  // namespace tov
