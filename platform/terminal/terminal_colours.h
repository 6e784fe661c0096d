// The PC text colours as the terminal shows them.
//
// A PC attribute byte holds the foreground colour in bits 0-3 and the
// background in bits 4-7 (bit 7 is a bright background, as blinking is off).
// PC colour numbers are not ANSI colour numbers: PC 1 is blue and 4 red,
// 3 cyan and 6 brown, where ANSI has them the other way round. This module
// owns that table and turns an attribute into the colours a terminal with a
// given number of colours can show: with 16 colours or more every PC colour
// is its own terminal colour; with 8, a bright foreground becomes bold and a
// bright background is dropped.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tov {

// ANSI colour index (0-15) of each PC colour (0-15).
inline constexpr std::array<std::uint8_t, 16> kPcToAnsiColour = {
    0,   // black
    4,   // blue
    2,   // green
    6,   // cyan
    1,   // red
    5,   // magenta
    3,   // brown (ANSI yellow)
    7,   // light grey
    8,   // dark grey
    12,  // light blue
    10,  // light green
    14,  // light cyan
    9,   // light red
    13,  // light magenta
    11,  // yellow
    15,  // white
};

struct TerminalColour {
  int foreground = 7;  // ANSI colour index
  int background = 0;  // ANSI colour index
  bool bold = false;   // a bright foreground on an 8-colour terminal
  friend bool operator==(const TerminalColour&, const TerminalColour&) = default;
};

// The terminal colours for a PC attribute on a terminal with `colours`
// colours (8 or more; fewer count as 8).
TerminalColour ColourForAttribute(std::uint8_t attribute, int colours);

// The SGR sequence that sets the colours of a PC attribute from scratch
// ("\x1b[0;...m"), for output written without curses.
std::string SgrForAttribute(std::uint8_t attribute, int colours);

}  // namespace tov
