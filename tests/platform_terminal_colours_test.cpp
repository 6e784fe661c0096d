// PC attributes to terminal colours, on 16-colour and 8-colour terminals.
#include <gtest/gtest.h>

#include "platform/terminal/terminal_colours.h"

namespace tov {
namespace {

TEST(TerminalColours, PcColoursBecomeTheirAnsiColours) {
  // PC order: black blue green cyan red magenta brown light-grey, then the
  // bright ones. ANSI has blue/red and cyan/brown (yellow) the other way.
  const int ansi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (int pc = 0; pc < 16; ++pc) {
    EXPECT_EQ(ColourForAttribute(static_cast<std::uint8_t>(pc), 256).foreground, ansi[pc]) << pc;
    EXPECT_EQ(ColourForAttribute(static_cast<std::uint8_t>(pc << 4), 16).background, ansi[pc]) << pc;
  }
}

TEST(TerminalColours, AttributesOnSixteenAndEightColours) {
  struct Case {
    std::uint8_t attribute;
    int colours;
    TerminalColour colour;
    const char* sgr;
  } cases[] = {
      {0x07, 256, {7, 0, false}, "\x1b[0;37;40m"},
      {0x17, 256, {7, 4, false}, "\x1b[0;37;44m"},
      {0x70, 16, {0, 7, false}, "\x1b[0;30;47m"},
      {0x4F, 16, {15, 1, false}, "\x1b[0;97;41m"},
      // Bit 7 is a bright background, not blinking.
      {0x9E, 256, {11, 12, false}, "\x1b[0;93;104m"},
      // Eight colours: a bright foreground is bold, a bright background
      // falls back to its dark colour.
      {0x4F, 8, {7, 1, true}, "\x1b[0;1;37;41m"},
      {0x9E, 8, {3, 4, true}, "\x1b[0;1;33;44m"},
      {0x36, 8, {3, 6, false}, "\x1b[0;33;46m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.attribute) << " on " << std::dec << c.colours);
    EXPECT_EQ(ColourForAttribute(c.attribute, c.colours), c.colour);
    EXPECT_EQ(SgrForAttribute(c.attribute, c.colours), c.sgr);
  }
}

}  // namespace
}  // namespace tov
