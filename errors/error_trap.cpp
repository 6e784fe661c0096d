#include "errors/error_trap.h"

#include <utility>

#include "errors/error_messages.h"
#include "errors/untrapped_error.h"
#include "platform/runtime/process_end.h"
#include "platform/runtime/run_time_error.h"

namespace tov {
namespace {
bool NeverTrapped(int number) { return number >= kFirstUntrappable && number <= kLastUntrappable; }

void Run(const std::function<void()>& action) {
  if (action) action();
}
}  // namespace

ErrorTrap::ErrorTrap(WindowLayer& windows, Actions actions)
    : Dialog(windows), actions_(std::move(actions)) {}

void ErrorTrap::Install() {
  InstallTrapHandler([this](int number, int position) { Trap(number, position); });
}

void ErrorTrap::Trap(int number, int position) {
  if (ErrorActive || NeverTrapped(number)) EndWithUntrappedError(number, position);
  ErrorNumber = number;
  ErrorActive = true;
  ErrorReason = FailureReason();
  try {
    ShowAndAsk();
  } catch (const RunTimeError& error) {
    // A failure raised here, outside any step, while this one is handled
    // (closing the channel, the dialog, ExitProgram) cannot be trapped
    // either; its position is not known.
    EndWithUntrappedError(error.number, 0);
  }
  // OK: the caller runs the failed step again.
  ErrorNumber = 0;
  ErrorActive = false;
  ErrorReason.clear();
}

void ErrorTrap::ShowAndAsk() {
  Run(actions_.Beep);
  Dialog.Open();
  ErrorText = DefaultErrorText(ErrorNumber);
  if (const ErrorMessage* message = FindErrorMessage(ErrorNumber)) {
    ErrorText = message->text;
    // While the dialog is already on the screen, before the user answers.
    if (message->close_all_channels) Run(actions_.CloseAllChannels);
  }
  if (actions_.Report) actions_.Report(ErrorNumber, ErrorText, ErrorReason);
  Dialog.ShowText(ErrorText);
  Dialog.RunInputLoop();
  Dialog.Close();
  if (Dialog.EndedWithEsc()) {
    // ErrorActive stays set: a failure in ExitProgram is not trapped again.
    Run(actions_.ExitProgram);
    // ExitProgram ends the process; should it ever return, end it here.
    throw ProcessEnd{};
  }
}

}  // namespace tov
