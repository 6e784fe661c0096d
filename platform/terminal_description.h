// Adjustments to the terminal description that ncurses works from.
//
// ncurses ends every screen update by switching the terminal back to plain
// attributes, unless the description says the terminal has no magic-cookie
// glitch ("xmc" 0). Modern terminals have none, but their descriptions leave
// the entry out, so each update of a few cells paid about 30 bytes of colour
// changes: a reset at its end and the colours set again at the next one.
// Stating "no glitch" keeps the colours between updates. The terminal is
// still reset when it is given back (endwin).
//
// Kept apart because <term.h> defines a macro for every capability name.
#pragma once

namespace tov {

// Call after newterm, for the terminal it set up.
void KeepAttributesBetweenUpdates();

}  // namespace tov
