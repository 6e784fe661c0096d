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

void TerminalKeys::WaitForKeyOrData() { Keyboard::Get().WaitForKeyOrData(); }

std::shared_ptr<void> TerminalKeys::TakeKeysDuringStep(std::function<void()> on_esc) {
  return std::make_shared<Keyboard::StepInput>(Keyboard::Get(), std::move(on_esc));
}

KeyOrMouse TerminalDialogInput::WaitEvent(const std::function<void()>& idle) {
  for (;;) {
    KeyOrMouse event = Keyboard::Get().WaitKeyOrMouse(idle);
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
  return ProgramParts{
      TextScreen::Get(),
      dialog_input,
      keys,
      [](int port) { return OpenPort(port); },
      SystemClock::Get(),
      [] { Terminal::Get().Bell(); },
      [] { return Terminal::Get().IsTerminal(); },
      [](int port) { return PortDevice(port); },
      [](std::string_view title) { Terminal::Get().SetTitle(title); },
      LogPath(),
      [] { return Terminal::Get().ScreenRefusal(); },
  };
}

void InstallBeforeSleep(Program& program) {
  SetBeforeSleep([&program] {
    // What the user is to see goes out first; the file can wait for it.
    Terminal::Get().Present(TextScreen::Get());
    program.Log().Gather();
  });
}

void RemoveBeforeSleep() { SetBeforeSleep({}); }

}  // namespace tov
