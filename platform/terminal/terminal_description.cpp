#include "platform/terminal/terminal_description.h"

#define NCURSES_NOMACROS
#include <curses.h>
#include <term.h>

namespace tov {

namespace {

bool Has(const char* name) {
  const char* value = tigetstr(name);
  return value != nullptr && value != reinterpret_cast<char*>(-1);
}

}  // namespace

std::optional<DescriptionFacts> DescribeTerminalType(const char* term, int fd) {
  // The current terminal (none before the take-over) stays as it was.
  TERMINAL* const previous = cur_term;
  int error = 0;
  if (setupterm(term, fd, &error) != OK) {
    set_curterm(previous);
    return std::nullopt;
  }
  DescriptionFacts facts;
  facts.alt_screen = Has("smcup");
  facts.margins = Has("smglr") && Has("mgc");
  del_curterm(set_curterm(previous));
  return facts;
}

}  // namespace tov
