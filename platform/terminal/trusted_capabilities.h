// What the renderer may use of the user's terminal.
//
// A terminal type's description says what the type's own terminal has,
// yet many terminals take a type they only partly are: tmux, GNU screen,
// VTE (GNOME Terminal and its relatives), Konsole, kitty and Alacritty all
// run as xterm-256color, and none of them has xterm's left and right
// margins; GNU screen erases in the default colours whatever the
// description says. So the renderer gets a capability only where every
// common terminal that takes the type has it, or where the terminal
// itself said so when asked at the start:
//
//   left/right margins   only where the terminal answered the mode
//                        request for them (DECLRMM) with set or reset
//   scrolling by count   only with those margins (a terminal that has them
//                        is of the VT420 kind, which scrolls by count);
//                        otherwise a line feed at the region's bottom
//   background-colour    only for the Linux console's own type (linux),
//   erase                which nothing else common takes; elsewhere the
//                        cells an erase or a scroll uncovers are written
//                        afresh (GNU screen, say, erases in the default
//                        colours under any TERM)
//
// Cursor addressing, the column and row addresses, relative moves, the
// line feed, the scroll region and the colours are kept as the description
// has them. A type that terminfo does not know (or that cannot address the
// cursor) gets the minimal set below, which nearly every terminal has.
#pragma once

#include <string_view>

#include "platform/terminal/screen_renderer.h"

namespace tov {

// What the terminal answered at the start (nothing where it was not asked).
struct TerminalAnswers {
  bool margins = false;  // DECLRMM answered with 1 (set) or 2 (reset)
};

// The capabilities of terminal type `type`'s description cut to what is
// safe for the terminal.
TerminalCapabilities TrustedCapabilities(TerminalCapabilities described, std::string_view type,
                                         const TerminalAnswers& answers);

// For a terminal type nobody describes: cursor addressing, the relative
// moves, carriage return, line feed and backspace, the eight ANSI colours
// with bold for the bright foregrounds, clearing the screen and hiding the
// cursor. No scroll region, margins, column or row addresses.
TerminalCapabilities MinimalCapabilities();

}  // namespace tov
