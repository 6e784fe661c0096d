// The machine's parts, wired for the running program: the process's
// screen, the terminal keyboard, the port table and the system timer.
//
// The two adapters here forward to the terminal keyboard, as the event
// loop (KeySource) and the window kit (DialogInput) wait on it; the dialog
// input also switches the terminal's mouse reporting, which is on only
// while a dialog is open, and drops mouse events while the terminal shows
// its too-small notice instead of the dialog. InstallBeforeSleep makes
// every sleep of the main thread show the model and gather the byte log
// first (the keyboard's, the dialog's, the handshake's, the beep's, a
// remote port's open), so what the user sees while it waits is what the
// model holds: after OK the dialog is gone while the step runs again.
#pragma once

#include <functional>
#include <optional>

#include "app/key_source.h"
#include "app/program.h"
#include "platform/window_kit/window_layer.h"

namespace tov {

// The terminal keyboard as the event loop's key source.
class TerminalKeys final : public KeySource {
 public:
  std::optional<Key> ReadKeyNoWait() override;
  void WaitForKeyOrData() override;
  std::shared_ptr<void> TakeKeysDuringStep(std::function<void()> on_esc) override;
};

// The terminal keyboard and its mouse reports as the error dialog's input.
class TerminalDialogInput final : public DialogInput {
 public:
  KeyOrMouse WaitEvent(const std::function<void()>& idle) override;
  void SetMouseReporting(bool on) override;
};

// The parts above with the process's screen, the port table, the system
// timer, the terminal's window title and the byte log's path from
// TOVIRELAN_LOG. They live for the whole process.
ProgramParts MachineParts();

// Before every sleep of the main thread: the model shown on the terminal,
// then the program's byte log written. Removed again with {}.
void InstallBeforeSleep(Program& program);
void RemoveBeforeSleep();

}  // namespace tov
