/*
 * Forwards dialog input to the Keyboard and Terminal that their Get functions return, passing the
 * idle callback on unchanged.
 */
#include "platform/dialog_input.h"

#include "platform/keyboard.h"
#include "platform/terminal.h"

namespace tov {

KeyOrMouse TerminalDialogInput::WaitEvent(const std::function<void()>& idle) {
  return Keyboard::Get().WaitKeyOrMouse(idle);
}

void TerminalDialogInput::SetMouseReporting(bool on) { Terminal::Get().SetMouseReporting(on); }

}  // namespace tov
