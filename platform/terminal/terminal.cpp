// What the terminal does the same on both systems: the one terminal, and
// the model's record of changes handed to Show and cleared.
#include "platform/terminal/terminal.h"

namespace tov {

Terminal& Terminal::Get() {
  static Terminal terminal;
  return terminal;
}

void Terminal::Present(TextScreen& screen) {
  Show(screen, screen.Changes());
  screen.ClearChanges();
}

void Terminal::Present(const TextScreen& screen) { Show(screen, ScreenChanges::All()); }

}  // namespace tov
