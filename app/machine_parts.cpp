#include "app/machine_parts.h"

#include <cstdlib>
#include <string>
#include <variant>

#include "platform/runtime/event_wait.h"
#include "platform/runtime/timer_ticks.h"
#include "platform/serial_port/port_table.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/terminal.h"
#include "platform/text_mode/text_screen.h"

namespace tov {
namespace {

void ShowScreen() { Terminal::Get().Present(TextScreen::Get()); }

// TOVIRELAN_LOG names the byte log's file; it is read for nothing else.
// Set but empty, it means no log, as unset does (as an empty port variable
// means no port).
std::optional<std::string> LogPath() {
  const char* path = std::getenv("TOVIRELAN_LOG");
  if (path == nullptr || *path == '\0') return std::nullopt;
  return std::string(path);
}

}  // namespace

std::optional<Key> TerminalKeys::ReadKeyNoWait() { return Keyboard::Get().ReadKeyNoWait(); }

void TerminalKeys::WaitForKeyOrData() { Keyboard::Get().WaitForKeyOrData(ShowScreen); }

KeyOrMouse TerminalDialogInput::WaitEvent(const std::function<void()>& idle) {
  for (;;) {
    KeyOrMouse event = Keyboard::Get().WaitKeyOrMouse(idle, ShowScreen);
    // While the terminal is too small the dialog is not on it, only the
    // notice: a click there must not hit a zone the user cannot see.
    if (std::holds_alternative<MouseEvent>(event) && !Terminal::Get().ModelVisible()) continue;
    return event;
  }
}

void TerminalDialogInput::SetMouseReporting(bool on) { Terminal::Get().SetMouseReporting(on); }

ProgramParts MachineParts() {
  static TerminalDialogInput dialog_input;
  static TerminalKeys keys;
  // The handshake wait and the beep's pause show the model first: after
  // OK the dialog is gone from the screen while the step runs again.
  SystemClock::Get().SetBeforeWait(ShowScreen);
  // A resize (or a stop and continue) in those waits, or in a remote
  // port's open, is acted on in the wait: the screen is shown anew at once.
  SetScreenSignalHook([] {
    Terminal::Get().TakeSignalNotes();
    ShowScreen();
  });
  return ProgramParts{
      TextScreen::Get(),
      dialog_input,
      keys,
      [](int port) { return OpenPort(port); },
      SystemClock::Get(),
      [] { Terminal::Get().Bell(); },
      [] { return Terminal::Get().IsTerminal(); },
      ShowScreen,
      [](int port) { return PortDevice(port); },
      [](std::string_view title) { Terminal::Get().SetTitle(title); },
      LogPath(),
  };
}

}  // namespace tov
