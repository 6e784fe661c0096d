// What the renderer may use of the user's terminal: one table of the
// capabilities (field, terminfo name, trust rule, value in the minimal
// set) drives the look-up (terminfo_capabilities.cpp), the cut below and
// the minimal set alike.
//
// Many terminals take a type they only partly are: tmux, GNU screen, VTE,
// Konsole, kitty and Alacritty all run as xterm-256color, and none has
// xterm's left and right margins; GNU screen erases in the default
// colours whatever the description says. So a capability is kept only
// where every common terminal that takes the type has it, or where the
// terminal itself said so when asked at the start:
//
//   kDescribed        as the description has it
//   kMarginsAnswered  only where the terminal answered the mode request for
//                     left and right margins (DECLRMM) with set or reset:
//                     the margins, and scrolling by count (a terminal with
//                     them is of the VT420 kind; elsewhere a line feed at
//                     the region's bottom scrolls)
//   kLinuxConsole     only for the Linux console's own type (linux):
//                     background-colour erase; elsewhere the cells an
//                     erase or a scroll uncovers are written afresh
//
// A type that terminfo does not know (or that cannot address the cursor),
// and a terminal whose database cannot be read at all, get the minimal
// set, which nearly every terminal has: cursor addressing, relative moves,
// carriage return, line feed, backspace, the eight ANSI colours with bold
// for the bright foregrounds, clearing the screen, hiding the cursor.
#pragma once

#include <string_view>
#include <variant>

#include "platform/terminal/screen_renderer.h"

namespace tov {

enum class Trust { kDescribed, kMarginsAnswered, kLinuxConsole };

struct Capability {
  using Caps = TerminalCapabilities;
  std::variant<Caps::Param2 Caps::*, Caps::Param1 Caps::*, std::string Caps::*, bool Caps::*,
               int Caps::*>
      field;
  const char* name;  // terminfo's
  Trust trust;
  // In terminfo's form (a number for a number); nullptr: not in the set.
  const char* minimal;
};

// Where two lines fill one field, the first the description has wins
// (reverse: rev, else the standout mode). wraps_at_once is no capability
// of its own: automatic margins (am) without the delayed wrap (xenl).
inline constexpr Capability kCapabilities[] = {
    {&Capability::Caps::cursor_address, "cup", Trust::kDescribed, "\x1b[%i%p1%d;%p2%dH"},
    {&Capability::Caps::column_address, "hpa", Trust::kDescribed, nullptr},
    {&Capability::Caps::row_address, "vpa", Trust::kDescribed, nullptr},
    {&Capability::Caps::cursor_right, "cuf", Trust::kDescribed, "\x1b[%p1%dC"},
    {&Capability::Caps::cursor_left, "cub", Trust::kDescribed, "\x1b[%p1%dD"},
    {&Capability::Caps::carriage_return, "cr", Trust::kDescribed, "\r"},
    {&Capability::Caps::cursor_down, "cud1", Trust::kDescribed, "\n"},
    {&Capability::Caps::cursor_back, "cub1", Trust::kDescribed, "\b"},
    {&Capability::Caps::clear_screen, "clear", Trust::kDescribed, "\x1b[H\x1b[2J"},
    {&Capability::Caps::cursor_invisible, "civis", Trust::kDescribed, "\x1b[?25l"},
    {&Capability::Caps::cursor_visible, "cnorm", Trust::kDescribed, "\x1b[?25h"},
    {&Capability::Caps::attributes_off, "sgr0", Trust::kDescribed, "\x1b[0m"},
    {&Capability::Caps::bold, "bold", Trust::kDescribed, "\x1b[1m"},
    {&Capability::Caps::reverse, "rev", Trust::kDescribed, nullptr},
    {&Capability::Caps::reverse, "smso", Trust::kDescribed, nullptr},
    {&Capability::Caps::foreground, "setaf", Trust::kDescribed, "\x1b[3%p1%dm"},
    {&Capability::Caps::background, "setab", Trust::kDescribed, "\x1b[4%p1%dm"},
    {&Capability::Caps::colours, "colors", Trust::kDescribed, "8"},
    {&Capability::Caps::back_colour_erase, "bce", Trust::kLinuxConsole, nullptr},
    {&Capability::Caps::scroll_region, "csr", Trust::kDescribed, nullptr},
    {&Capability::Caps::scroll_up, "indn", Trust::kMarginsAnswered, nullptr},
    {&Capability::Caps::scroll_forward, "ind", Trust::kDescribed, nullptr},
    {&Capability::Caps::left_right_margins, "smglr", Trust::kMarginsAnswered, nullptr},
    {&Capability::Caps::margins_off, "mgc", Trust::kMarginsAnswered, nullptr},
};

// What the terminal answered at the start (nothing where it was not asked).
struct TerminalAnswers {
  bool margins = false;  // DECLRMM answered with 1 (set) or 2 (reset)
};

// The capabilities of terminal type `type`'s description cut to what is
// safe for the terminal (the trust rules).
TerminalCapabilities TrustedCapabilities(TerminalCapabilities described, std::string_view type,
                                         const TerminalAnswers& answers);

// The minimal set: for a terminal type nobody describes.
TerminalCapabilities MinimalCapabilities();

}  // namespace tov
