// PC attributes to terminal colours (see terminal_colours.h).
#include "platform/terminal/terminal_colours.h"

#include "platform/terminal/vga_palette.h"

namespace tov {

namespace {

constexpr int kBrightBit = 8;
constexpr int kAnsiColours = 16;

// A packed colour that a direct-colour description would read as one of
// its palette entries (the descriptions keep the lowest numbers, up to 256
// in some, for the palette) gets the least step of red, which no eye tells
// apart, so that black and dark blue stay the VGA's and not the user's.
constexpr int DirectColour(int pc) {
  const int packed = PackedRgb(kVgaColours[static_cast<std::size_t>(pc)]);
  return packed < kPaletteSize ? packed | 0x010000 : packed;
}

int ColourNumber(int pc, int colours) {
  if (colours >= kDirectColours) return DirectColour(pc);
  if (colours >= kPaletteSize) return kVgaTo256[static_cast<std::size_t>(pc)];
  return kPcToAnsiColour[static_cast<std::size_t>(pc)];
}

// The SGR parameters for one colour number; base is 30 (foreground) or 40.
std::string SgrColour(int number, int colours, int base) {
  if (colours >= kDirectColours)
    return std::to_string(base + 8) + ";2;" + std::to_string(number >> 16 & 0xFF) + ";" +
           std::to_string(number >> 8 & 0xFF) + ";" + std::to_string(number & 0xFF);
  if (number >= kAnsiColours) return std::to_string(base + 8) + ";5;" + std::to_string(number);
  // ANSI 0-7 are SGR 30-37 / 40-47, the bright 8-15 are SGR 90-97 / 100-107.
  return std::to_string(number < 8 ? base + number : base + 60 + number - 8);
}

constexpr int kLightGrey = 7;

// How bright a PC colour looks (the VGA value weighed as the eye sees
// red, green and blue), for the monochrome pen.
constexpr int Brightness(int pc) {
  const Rgb rgb = kVgaColours[static_cast<std::size_t>(pc)];
  return 299 * rgb.red + 587 * rgb.green + 114 * rgb.blue;
}

}  // namespace

TerminalColour ColourForAttribute(std::uint8_t attribute, int colours) {
  const int foreground = attribute & 0x0F;
  const int background = attribute >> 4;
  if (colours < kLeastColours) {
    TerminalColour pen;
    pen.bold = (foreground & kBrightBit) != 0;
    pen.reverse = Brightness(background) > Brightness(foreground) ||
                  Brightness(background) >= Brightness(kLightGrey);
    return pen;
  }
  if (colours >= kAnsiColours)
    return {ColourNumber(foreground, colours), ColourNumber(background, colours), false};
  return {kPcToAnsiColour[foreground & 7], kPcToAnsiColour[background & 7],
          (foreground & kBrightBit) != 0};
}

std::string SgrForAttribute(std::uint8_t attribute, int colours) {
  const TerminalColour colour = ColourForAttribute(attribute, colours);
  std::string sgr = "\x1b[0";
  if (colour.bold) sgr += ";1";
  if (colours < kLeastColours) return sgr + (colour.reverse ? ";7m" : "m");
  sgr += ";" + SgrColour(colour.foreground, colours, 30) + ";" +
         SgrColour(colour.background, colours, 40) + "m";
  return sgr;
}

}  // namespace tov
