// Adjustments to the terminal description (see terminal_description.h).
#include "platform/terminal_description.h"

#define NCURSES_NOMACROS
#include <curses.h>
#include <term.h>

namespace tov {

void KeepAttributesBetweenUpdates() {
  // Absent (-1) means "not stated"; a terminal that states a real glitch
  // (a positive count) keeps it.
  if (cur_term != nullptr && magic_cookie_glitch < 0) magic_cookie_glitch = 0;
}

}  // namespace tov
