// The TerminalCapabilities of a terminal type, read from terminfo.
//
// Each parameterised capability becomes a function over the capability's
// own string (terminfo's parameter language, through tiparm), so the
// renderer needs no curses. A capability the description lacks stays
// empty. Margins count only where the description can both set and clear
// them. cursor_down is terminfo's as it is: where it is a line feed and
// the tty adds a carriage return to line feeds, the caller drops it.
#pragma once

#include <optional>

#include "platform/terminal/screen_renderer.h"

namespace tov {

// The capabilities of the terminal that curses set up last (the current
// terminal of the running program).
TerminalCapabilities CurrentCapabilities();

// The capabilities of a terminal type by name, without touching the
// current terminal; empty when terminfo does not know the type.
std::optional<TerminalCapabilities> CapabilitiesFor(const char* terminal_type);

}  // namespace tov
