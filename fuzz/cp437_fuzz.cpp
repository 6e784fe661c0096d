// The code page 437 and UTF-8 conversions on any bytes. Properties:
// - CP437 text shown as UTF-8 and read back is the same text (0x00, shown
//   as a blank, comes back as the blank);
// - UTF-8 text read as CP437 is shown as UTF-8 that reads back to the same
//   CP437 (the conversion is stable), and has one CP437 byte per
//   character;
// - text made of CP437's glyphs keeps every character.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "platform/text_mode/cp437.h"

using tov::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  std::string as_blank(bytes);
  for (char& c : as_blank)
    if (c == '\0') c = ' ';
  Check(tov::Utf8ToCp437(tov::Cp437ToUtf8(bytes)) == as_blank, "CP437 round-trips through UTF-8");

  const std::string cp437 = tov::Utf8ToCp437(bytes);
  Check(tov::Utf8ToCp437(tov::Cp437ToUtf8(cp437)) == cp437, "UTF-8 read as CP437 is stable");
  std::size_t characters = 0;
  bool all_shown = true;
  for (std::size_t i = 0; i < bytes.size();) {
    const char32_t c = tov::DecodeUtf8(bytes, i);
    ++characters;
    const auto byte = tov::UnicodeToCp437(c);
    // A glyph of the code page (not an ASCII control character, which
    // keeps its byte and is then shown as that byte's glyph).
    all_shown = all_shown && byte && tov::Cp437ToUnicode(*byte) == c;
  }
  Check(cp437.size() == characters, "one CP437 byte per character");
  if (all_shown) Check(tov::Cp437ToUtf8(cp437) == bytes, "text CP437 can show keeps every character");
  return 0;
}
