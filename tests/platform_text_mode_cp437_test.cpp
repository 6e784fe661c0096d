// Code page 437: the glyph table, the conversions from and to UTF-8 and the
// _cp437 literal.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/text_mode/cp437.h"

namespace tov {
namespace {

TEST(Cp437, EveryByteShowsAsItsGlyphAndComesBack) {
  std::set<char32_t> glyphs;
  for (int b = 0; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    const std::string utf8 = Cp437ToUtf8(byte);
    // 0x00 is shown as a blank, so it comes back as the blank 0x20.
    const std::string expected_back = b == 0 ? std::string(" ") : byte;
    EXPECT_EQ(Utf8ToCp437(utf8), expected_back) << "byte " << b;
    if (b != 0) glyphs.insert(Cp437ToUnicode(static_cast<std::uint8_t>(b)));
  }
  // 255 distinct glyphs: no two bytes share one, so the table round-trips.
  EXPECT_EQ(glyphs.size(), 255u);
}

TEST(Cp437, GlyphsOfTheControlBytesAndTheUpperHalf) {
  struct Case {
    std::uint8_t byte;
    const char* utf8;
  } cases[] = {
      {0x00, " "},  {0x01, "☺"}, {0x0D, "♪"}, {0x1B, "←"}, {0x7F, "⌂"}, {0x81, "ü"},
      {0x8E, "Ä"},  {0xB0, "░"}, {0xC9, "╔"}, {0xCD, "═"}, {0xBB, "╗"}, {0xBA, "║"},
      {0xE1, "ß"},  {0xFE, "■"}, {0xFF, "\u00A0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp437ToUtf8(std::string(1, static_cast<char>(c.byte))), c.utf8) << int(c.byte);
  }
}

TEST(Cp437, Utf8TextBecomesCp437Bytes) {
  struct Case {
    std::string utf8;
    std::string cp437;
  } cases[] = {
      {"übertragen", "\x81" "bertragen"},
      {"Wert zu groß", "Wert zu gro\xE1"},
      {"/COM2", "/COM2"},
      // A tab keeps its byte; the glyph "○" of byte 0x09 maps there too.
      {"\t○", "\t\t"},
      // Characters that CP437 lacks become the one stand-in byte.
      {"€", "\xFE"},
      {"a😀b", "a\xFE" "b"},
      {"？", "\xFE"},
      // Malformed UTF-8: each bad byte becomes one stand-in byte, the rest
      // is read on.
      {"a\x80" "b", "a\xFE" "b"},
      {"\xC3", "\xFE"},
      {"\xC3(", "\xFE("},
      {"\xFF\xFE", "\xFE\xFE"},
      // Overlong forms of "C", "/" and "?" are not those characters.
      {"\xC1\x83OM", "\xFE\xFEOM"},
      {"\xE0\x80\xBF", "\xFE\xFE\xFE"},
      // A surrogate and a value beyond U+10FFFF.
      {"\xED\xA0\x80", "\xFE\xFE\xFE"},
      {"\xF4\x90\x80\x80", "\xFE\xFE\xFE\xFE"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8ToCp437(c.utf8), c.cp437) << testing::PrintToString(c.utf8);
  }
  // The stand-in is neither "?" nor a letter of "COM".
  EXPECT_EQ(std::string("?COM").find(static_cast<char>(kNoCp437Form)), std::string::npos);
}

TEST(Cp437, AppendUtf8WritesEveryLengthAndReplacesNonCharacters) {
  struct Case {
    char32_t c;
    std::string utf8;
  } cases[] = {
      {U'A', "A"},          {0xFC, "\xC3\xBC"},           {0x2550, "\xE2\x95\x90"},
      {0x1F600, "\xF0\x9F\x98\x80"}, {0xD800, "\xEF\xBF\xBD"}, {0x110000, "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    std::string out = "x";
    AppendUtf8(out, c.c);
    EXPECT_EQ(out, "x" + c.utf8) << static_cast<unsigned>(c.c);
  }
}

TEST(Cp437, LiteralsAreCp437BytesMadeAtCompileTime) {
  constexpr std::string_view text = "Zeitüberschreitung am COM-Port"_cp437;
  static_assert(text.size() == 30);
  static_assert(text[4] == '\x81');
  EXPECT_EQ(text, "Zeit\x81" "berschreitung am COM-Port");
  constexpr std::string_view frame = " ╔══╗ "_cp437;
  static_assert(frame.size() == 6);
  EXPECT_EQ(frame, " \xC9\xCD\xCD\xBB ");
  EXPECT_EQ(""_cp437.size(), 0u);
}

}  // namespace
}  // namespace tov
