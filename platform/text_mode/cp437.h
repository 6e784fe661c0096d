// Code page 437: the character set of every text this program shows.
//
// The program keeps all of its texts as CP437 byte strings, because their
// lengths and positions on the 80 x 25 screen are counted in those bytes.
// This module owns the table from each CP437 byte to the Unicode character
// that the terminal shows for it, the conversions between UTF-8 and CP437,
// and the literal suffix `_cp437` that turns a readable UTF-8 literal in the
// source into CP437 bytes at compile time:
//
//     WindowPrint("übertragen"_cp437);   // 10 bytes, 0x81 first
//
// The table is constexpr so that the literal suffix can use it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/runtime/utf8.h"

namespace tov {

// Byte 0x00 is shown as a blank; 0x01-0x1F and 0x7F are the CP437 glyphs
// (smileys, card suits, arrows, the house), not control characters.
inline constexpr std::array<char32_t, 256> kCp437ToUnicode = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The glyph shown for a CP437 byte.
constexpr char32_t Cp437ToUnicode(std::uint8_t byte) { return kCp437ToUnicode[byte]; }

// The CP437 byte for a Unicode character, if CP437 has it. U+0020 gives
// 0x20 (not 0x00, which is only shown as a blank). ASCII control characters
// (a tab in a command tail, say) keep their byte, as in any text in the code
// page; the glyphs that CP437 shows for those bytes map to them as well.
// U+0000 has no form: it would end the text on the reference system.
constexpr std::optional<std::uint8_t> UnicodeToCp437(char32_t c) {
  if (c < 0x80 && c != 0) return static_cast<std::uint8_t>(c);
  for (int b = 1; b < 256; ++b)
    if (kCp437ToUnicode[b] == c) return static_cast<std::uint8_t>(b);
  return std::nullopt;
}

// A character that CP437 cannot show becomes this byte: it is neither "?"
// nor one of the letters of "COM", so it cannot change what a command
// line means. It is the CP437 "■".
inline constexpr std::uint8_t kNoCp437Form = 0xFE;

// Decodes one UTF-8 character from s at i and advances i. A malformed
// sequence yields U+FFFD and skips one byte. Overlong forms, surrogates and
// values beyond U+10FFFF are malformed too: an overlong form of "C", "O",
// "M" or "?" must not become that letter.
constexpr char32_t DecodeUtf8(std::string_view s, std::size_t& i) {
  constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
  const auto b0 = static_cast<unsigned char>(s[i]);
  const int extra = b0 < 0x80 ? 0
                  : (b0 & 0xE0) == 0xC0 ? 1
                  : (b0 & 0xF0) == 0xE0 ? 2
                  : (b0 & 0xF8) == 0xF0 ? 3
                                        : -1;
  if (extra == 0) { ++i; return b0; }
  if (extra < 0 || i + extra >= s.size()) { ++i; return 0xFFFD; }
  char32_t c = b0 & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) { ++i; return 0xFFFD; }
    c = (c << 6) | (b & 0x3F);
  }
  if (c < kSmallest[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) { ++i; return 0xFFFD; }
  i += extra + 1;
  return c;
}

// UTF-8 text (for example the command line, typed in the terminal's
// character set) to CP437; characters without a CP437 form become
// kNoCp437Form.
std::string Utf8ToCp437(std::string_view utf8);

// CP437 bytes to UTF-8, each byte as its glyph (0x00 as a blank).
std::string Cp437ToUtf8(std::string_view cp437);

// Text from outside the program (an environment variable, an argument),
// made safe to print in a line or a terminal's title: UTF-8 as it is, but
// every control character (C0, DEL and C1, which could start an escape
// sequence) and every malformed byte becomes '?'. At most max_characters,
// the last of them "…" when there were more.
std::string PrintableUtf8(std::string_view bytes, std::size_t max_characters = SIZE_MAX);

namespace detail {

template <std::size_t N>
struct Utf8Literal {
  char bytes[N]{};
  constexpr Utf8Literal(const char (&s)[N]) {
    for (std::size_t i = 0; i < N; ++i) bytes[i] = s[i];
  }
  constexpr std::string_view view() const { return {bytes, N - 1}; }
};

template <Utf8Literal S>
constexpr std::size_t Cp437Length() {
  std::size_t n = 0;
  for (std::size_t i = 0; i < S.view().size(); ++n) DecodeUtf8(S.view(), i);
  return n;
}

template <Utf8Literal S>
struct Cp437Storage {
  static constexpr std::array<char, Cp437Length<S>() + 1> value = [] {
    std::array<char, Cp437Length<S>() + 1> out{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < S.view().size();) {
      const char32_t c = DecodeUtf8(S.view(), i);
      const auto b = UnicodeToCp437(c);
      // A literal with a character CP437 lacks does not compile.
      if (!b) throw "character without a CP437 form";
      out[n++] = static_cast<char>(*b);
    }
    return out;
  }();
};

}  // namespace detail

// "text"_cp437: the CP437 bytes of a UTF-8 literal, made at compile time.
template <detail::Utf8Literal S>
constexpr std::string_view operator""_cp437() {
  return {detail::Cp437Storage<S>::value.data(), detail::Cp437Storage<S>::value.size() - 1};
}

}  // namespace tov
