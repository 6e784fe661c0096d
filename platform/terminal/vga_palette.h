// The PC's 16 text colours as the VGA showed them, and where a terminal
// with more than 16 colours finds them.
//
// A terminal's first 16 colours are the user's palette: xterm shows colour
// 7 as #E5E5E5, so white text on "light grey" is hardly readable there,
// where the PC showed #AAAAAA. A terminal with 256 colours also has a fixed
// part, which nobody's palette changes: a 6 x 6 x 6 colour cube (16-231,
// levels 0, 95, 135, 175, 215, 255) and a ramp of 24 greys (232-255, 8 to
// 238 in steps of 10). Each PC colour is shown there as the nearest entry
// of that fixed part; a direct-colour terminal is given the value itself.
// Everything here is computed at compile time, so the table of the nearest
// entries is a fact of the build that tests (and the terminal harness,
// which maps colours back to PC colours) can read.
#pragma once

#include <array>
#include <cstdint>

namespace tov {

struct Rgb {
  std::uint8_t red = 0, green = 0, blue = 0;
  friend constexpr bool operator==(const Rgb&, const Rgb&) = default;
};

// The VGA's values of PC colours 0 to 15 (black, blue, green, cyan, red,
// magenta, brown, light grey, then the bright eight).
inline constexpr std::array<Rgb, 16> kVgaColours = {{
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
}};

// The first entry of the fixed part of a 256-colour palette, and its end.
inline constexpr int kFirstFixedColour = 16;
inline constexpr int kPaletteSize = 256;

// The colour of a fixed entry (16 to 255) of a 256-colour palette.
constexpr Rgb FixedPaletteColour(int index) {
  constexpr std::uint8_t kCubeLevels[6] = {0, 95, 135, 175, 215, 255};
  if (index >= 232) {
    const auto grey = static_cast<std::uint8_t>(8 + 10 * (index - 232));
    return {grey, grey, grey};
  }
  const int cube = index - kFirstFixedColour;
  return {kCubeLevels[cube / 36], kCubeLevels[cube / 6 % 6], kCubeLevels[cube % 6]};
}

// The fixed entry nearest to a colour (the smallest sum of squared
// differences; the lower index where two are as near).
constexpr int NearestFixedColour(Rgb colour) {
  int best = kFirstFixedColour;
  long best_distance = -1;
  for (int index = kFirstFixedColour; index < kPaletteSize; ++index) {
    const Rgb entry = FixedPaletteColour(index);
    const long dr = entry.red - colour.red, dg = entry.green - colour.green,
               db = entry.blue - colour.blue;
    const long distance = dr * dr + dg * dg + db * db;
    if (best_distance < 0 || distance < best_distance) {
      best = index;
      best_distance = distance;
    }
  }
  return best;
}

// The 256-colour palette entry of each PC colour.
inline constexpr std::array<std::uint8_t, 16> kVgaTo256 = [] {
  std::array<std::uint8_t, 16> table{};
  for (std::size_t pc = 0; pc < table.size(); ++pc)
    table[pc] = static_cast<std::uint8_t>(NearestFixedColour(kVgaColours[pc]));
  return table;
}();

// A colour as one number 0xRRGGBB, the form direct-colour terminal
// descriptions take their colours in.
constexpr int PackedRgb(Rgb colour) { return colour.red << 16 | colour.green << 8 | colour.blue; }

}  // namespace tov
