// PC attributes to terminal colours (see terminal_colours.h).
#include "platform/terminal/terminal_colours.h"

namespace tov {

namespace {
constexpr int kBrightBit = 8;
}  // namespace

TerminalColour ColourForAttribute(std::uint8_t attribute, int colours) {
  const int foreground = attribute & 0x0F;
  const int background = attribute >> 4;
  if (colours >= 16) return {kPcToAnsiColour[foreground], kPcToAnsiColour[background], false};
  return {kPcToAnsiColour[foreground & 7], kPcToAnsiColour[background & 7],
          (foreground & kBrightBit) != 0};
}

std::string SgrForAttribute(std::uint8_t attribute, int colours) {
  const TerminalColour colour = ColourForAttribute(attribute, colours);
  // ANSI 0-7 are SGR 30-37 / 40-47, the bright 8-15 are SGR 90-97 / 100-107.
  const auto code = [](int index, int normal_base, int bright_base) {
    return std::to_string(index < 8 ? normal_base + index : bright_base + index - 8);
  };
  std::string sgr = "\x1b[0";
  if (colour.bold) sgr += ";1";
  sgr += ";" + code(colour.foreground, 30, 90) + ";" + code(colour.background, 40, 100) + "m";
  return sgr;
}

}  // namespace tov
