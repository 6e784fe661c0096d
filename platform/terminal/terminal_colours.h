// The PC text colours as the terminal shows them.
//
// A PC attribute byte holds the foreground colour in bits 0-3 and the
// background in bits 4-7 (bit 7 is a bright background, as blinking is off).
// PC colour numbers are not ANSI colour numbers: PC 1 is blue and 4 red,
// 3 cyan and 6 brown, where ANSI has them the other way round. This module
// owns that table and turns an attribute into the colours a terminal with a
// given number of colours can show:
//
//   8 colours        the eight ANSI colours; a bright foreground becomes
//                    bold and a bright background is dropped
//   16 (up to 255)   every PC colour is its own ANSI colour, shown in the
//                    user's palette
//   256              every PC colour is the nearest entry of the palette's
//                    fixed part to its VGA value (vga_palette.h), so the
//                    user's palette is neither used nor changed
//   direct colour    the VGA value itself, as 0xRRGGBB (kDirectColours:
//                    terminal descriptions with 2^24 colours take them so)
//   none (under 8)   a monochrome pen, after the PC's monochrome adapter:
//                    reverse where the background is brighter than the
//                    foreground or is light itself (light grey, white,
//                    yellow ...: the status line, a dialog, a push
//                    button's face), bold where the foreground is a bright
//                    colour (a dialog's text, the focused button, white
//                    on green, which so stands out of the reversed
//                    dialog); the panes' light grey on blue stays plain
//
// The numbers are those the terminal description's setaf and setab take.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tov {

// ANSI colour index (0-15) of each PC colour (0-15): black, blue, green,
// cyan, red, magenta, brown (ANSI yellow), light grey, then the bright
// eight (dark grey ... yellow, white).
inline constexpr std::array<std::uint8_t, 16> kPcToAnsiColour = {0, 4,  2,  6,  1, 5,  3,  7,
                                                                 8, 12, 10, 14, 9, 13, 11, 15};

// A terminal with this many colours (or more) takes colours as 0xRRGGBB.
inline constexpr int kDirectColours = 1 << 24;

struct TerminalColour {
  int foreground = 7;    // the colour's number for setaf (see above)
  int background = 0;    // the colour's number for setab
  bool bold = false;     // a bright foreground on an 8-colour or monochrome terminal
  bool reverse = false;  // a background brighter than the foreground, monochrome
  friend bool operator==(const TerminalColour&, const TerminalColour&) = default;
};

// Fewer colours than this: the monochrome pen (colours 0 asks for it).
inline constexpr int kLeastColours = 8;

// The terminal colours for a PC attribute on a terminal with `colours`
// colours; under kLeastColours only bold and reverse, in the terminal's
// own colours.
TerminalColour ColourForAttribute(std::uint8_t attribute, int colours);

// The SGR sequence that sets the colours of a PC attribute from scratch
// ("\x1b[0;...m"), for the screen printed at the end: 30-37 and 90-97
// for the 16 ANSI colours, "38;5;n" for a palette entry, "38;2;r;g;b" for
// a direct colour (40-47, 100-107 and 48 for the background); 1 and 7
// alone for the monochrome pen.
std::string SgrForAttribute(std::uint8_t attribute, int colours);

}  // namespace tov
