// PC attributes to terminal colours on terminals with 8, 16 and 256
// colours and with direct colour: the table of choices, and the nearest
// entries of the 256-colour palette to the VGA's values.
#include <gtest/gtest.h>

#include "platform/terminal/terminal_colours.h"
#include "platform/terminal/vga_palette.h"

namespace tov {
namespace {

TEST(TerminalColours, PcColoursBecomeTheirAnsiColoursOnSixteenColours) {
  // PC order: black blue green cyan red magenta brown light-grey, then the
  // bright ones. ANSI has blue/red and cyan/brown (yellow) the other way.
  const int ansi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (int pc = 0; pc < 16; ++pc) {
    EXPECT_EQ(ColourForAttribute(static_cast<std::uint8_t>(pc), 16).foreground, ansi[pc]) << pc;
    EXPECT_EQ(ColourForAttribute(static_cast<std::uint8_t>(pc << 4), 16).background, ansi[pc]) << pc;
    // 88 colours are no 256: the palette's fixed part is not there.
    EXPECT_EQ(ColourForAttribute(static_cast<std::uint8_t>(pc), 88).foreground, ansi[pc]) << pc;
  }
}

TEST(TerminalColours, TheVgaColoursAreTheNearestFixedEntriesOfThe256ColourPalette) {
  struct Case {
    int pc;
    int index;  // the entry of the 256-colour palette
    Rgb shown;  // what that entry shows
  } cases[] = {
      {0, 16, {0, 0, 0}},          {1, 19, {0, 0, 175}},       {2, 34, {0, 175, 0}},
      {3, 37, {0, 175, 175}},      {4, 124, {175, 0, 0}},      {5, 127, {175, 0, 175}},
      {6, 130, {175, 95, 0}},      {7, 248, {168, 168, 168}},  {8, 240, {88, 88, 88}},
      {9, 63, {95, 95, 255}},      {10, 83, {95, 255, 95}},    {11, 87, {95, 255, 255}},
      {12, 203, {255, 95, 95}},    {13, 207, {255, 95, 255}},  {14, 227, {255, 255, 95}},
      {15, 231, {255, 255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pc);
    EXPECT_EQ(kVgaTo256[static_cast<std::size_t>(c.pc)], c.index);
    EXPECT_EQ(FixedPaletteColour(c.index), c.shown);
    EXPECT_EQ(ColourForAttribute(static_cast<std::uint8_t>(c.pc), 256).foreground, c.index);
    EXPECT_EQ(ColourForAttribute(static_cast<std::uint8_t>(c.pc << 4), 256).background, c.index);
  }
  // Both ends of the grey ramp and a corner of the cube.
  EXPECT_EQ(FixedPaletteColour(232), (Rgb{8, 8, 8}));
  EXPECT_EQ(FixedPaletteColour(255), (Rgb{238, 238, 238}));
  EXPECT_EQ(FixedPaletteColour(196), (Rgb{255, 0, 0}));
}

TEST(TerminalColours, TheChoiceForEachNumberOfColours) {
  struct Case {
    std::uint8_t attribute;
    int colours;
    TerminalColour colour;
    const char* sgr;
  } cases[] = {
      // Eight colours: a bright foreground is bold, a bright background
      // falls back to its dark colour.
      {0x07, 8, {7, 0, false}, "\x1b[0;37;40m"},
      {0x7F, 8, {7, 7, true}, "\x1b[0;1;37;47m"},
      {0x4F, 8, {7, 1, true}, "\x1b[0;1;37;41m"},
      {0x9E, 8, {3, 4, true}, "\x1b[0;1;33;44m"},
      {0x36, 8, {3, 6, false}, "\x1b[0;33;46m"},
      // Sixteen: the user's palette, every PC colour its own ANSI colour.
      {0x07, 16, {7, 0, false}, "\x1b[0;37;40m"},
      {0x17, 16, {7, 4, false}, "\x1b[0;37;44m"},
      {0x70, 16, {0, 7, false}, "\x1b[0;30;47m"},
      {0x7F, 16, {15, 7, false}, "\x1b[0;97;47m"},
      {0x4F, 16, {15, 1, false}, "\x1b[0;97;41m"},
      // Bit 7 is a bright background, not blinking.
      {0x9E, 16, {11, 12, false}, "\x1b[0;93;104m"},
      // 256: the fixed entries nearest to the VGA's values.
      {0x07, 256, {248, 16, false}, "\x1b[0;38;5;248;48;5;16m"},
      {0x17, 256, {248, 19, false}, "\x1b[0;38;5;248;48;5;19m"},
      {0x7F, 256, {231, 248, false}, "\x1b[0;38;5;231;48;5;248m"},
      {0x7E, 256, {227, 248, false}, "\x1b[0;38;5;227;48;5;248m"},
      {0x20, 256, {16, 34, false}, "\x1b[0;38;5;16;48;5;34m"},
      {0x9E, 256, {227, 63, false}, "\x1b[0;38;5;227;48;5;63m"},
      {0x86, 256, {130, 240, false}, "\x1b[0;38;5;130;48;5;240m"},
      // Direct colour: the VGA's values; black and dark blue, which a
      // description would read as palette numbers, with one step of red.
      {0x7F, kDirectColours, {0xFFFFFF, 0xAAAAAA, false}, "\x1b[0;38;2;255;255;255;48;2;170;170;170m"},
      {0x6E, kDirectColours, {0xFFFF55, 0xAA5500, false}, "\x1b[0;38;2;255;255;85;48;2;170;85;0m"},
      {0x10, kDirectColours, {0x010000, 0x0100AA, false}, "\x1b[0;38;2;1;0;0;48;2;1;0;170m"},
      // No colours: the panes plain, the status line and a button's face
      // reversed, a dialog (white on light grey) reversed and bold, the
      // focused button (white on green) bold only, a shadow on a pane
      // reversed, white on dark grey bold only, both for a bright colour
      // on a brighter one; equal colours (nothing to read) plain.
      {0x17, 0, {7, 0, false, false}, "\x1b[0m"},
      {0x07, 0, {7, 0, false, false}, "\x1b[0m"},
      {0x70, 0, {7, 0, false, true}, "\x1b[0;7m"},
      {0x20, 0, {7, 0, false, true}, "\x1b[0;7m"},
      {0x7F, 0, {7, 0, true, true}, "\x1b[0;1;7m"},
      {0x7E, 0, {7, 0, true, true}, "\x1b[0;1;7m"},
      {0x2F, 0, {7, 0, true, false}, "\x1b[0;1m"},
      {0x10, 0, {7, 0, false, true}, "\x1b[0;7m"},
      {0x8F, 0, {7, 0, true, false}, "\x1b[0;1m"},
      {0xF8, 0, {7, 0, true, true}, "\x1b[0;1;7m"},
      {0x44, 0, {7, 0, false, false}, "\x1b[0m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.attribute) << " on " << std::dec << c.colours);
    EXPECT_EQ(ColourForAttribute(c.attribute, c.colours), c.colour);
    EXPECT_EQ(SgrForAttribute(c.attribute, c.colours), c.sgr);
  }
}

}  // namespace
}  // namespace tov
