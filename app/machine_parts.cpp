#include "app/machine_parts.h"

#include "platform/runtime/timer_ticks.h"
#include "platform/serial_port/port_table.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/terminal.h"
#include "platform/text_mode/text_screen.h"

namespace tov {
namespace {

void ShowScreen() { Terminal::Get().Present(TextScreen::Get()); }

}  // namespace

std::optional<Key> TerminalKeys::ReadKeyNoWait() { return Keyboard::Get().ReadKeyNoWait(); }

void TerminalKeys::WaitForKeyOrData() { Keyboard::Get().WaitForKeyOrData(ShowScreen); }

KeyOrMouse TerminalDialogInput::WaitEvent(const std::function<void()>& idle) {
  return Keyboard::Get().WaitKeyOrMouse(idle, ShowScreen);
}

void TerminalDialogInput::SetMouseReporting(bool on) { Terminal::Get().SetMouseReporting(on); }

ProgramParts MachineParts() {
  static TerminalDialogInput dialog_input;
  static TerminalKeys keys;
  return ProgramParts{
      TextScreen::Get(),
      dialog_input,
      keys,
      [](int port) { return OpenPort(port); },
      SystemClock::Get(),
      [] { Terminal::Get().Bell(); },
      [] { return Terminal::Get().IsTerminal(); },
      ShowScreen,
  };
}

}  // namespace tov
