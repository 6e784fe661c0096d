#include "platform/terminal/terminal_description.h"

#include <term.h>

#include <string_view>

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
  // 0: found (curses' OK).
  if (setupterm(term, fd, &error) != 0) {
    // A hardcopy type's description is made all the same.
    if (TERMINAL* const made = set_curterm(previous); made != previous) del_curterm(made);
    // 1: a hardcopy type, known to place no cursor.
    if (error == 1) return DescriptionFacts{};
    return std::nullopt;
  }
  DescriptionFacts facts;
  facts.alt_screen = Has("smcup");
  facts.alt_screen_1049 =
      facts.alt_screen && std::string_view(tigetstr("smcup")).find("\x1b[?1049h") != std::string_view::npos;
  facts.margins = Has("smglr") && Has("mgc");
  facts.places_cursor = Has("cup") && Has("clear");
  del_curterm(set_curterm(previous));
  return facts;
}

}  // namespace tov
