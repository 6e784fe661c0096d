#include "platform/terminal/terminal_description.h"

#define NCURSES_NOMACROS
#include <curses.h>
#include <term.h>

namespace tov {

std::optional<bool> DescriptionHasAltScreen(const char* term, int fd) {
  // The current terminal (none before the take-over) stays as it was.
  TERMINAL* const previous = cur_term;
  int error = 0;
  if (setupterm(term, fd, &error) != OK) {
    set_curterm(previous);
    return std::nullopt;
  }
  static char kEnterCaMode[] = "smcup";
  const char* smcup = tigetstr(kEnterCaMode);
  const bool has = smcup != nullptr && smcup != reinterpret_cast<char*>(-1);
  del_curterm(set_curterm(previous));
  return has;
}

}  // namespace tov
