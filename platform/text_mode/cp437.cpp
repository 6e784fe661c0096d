// Conversions between UTF-8 and code page 437 (see cp437.h).
#include "platform/text_mode/cp437.h"

namespace tov {

std::string Utf8ToCp437(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    // DecodeUtf8 advances i by at least one byte, so malformed input cannot stall the loop.
    const auto byte = UnicodeToCp437(DecodeUtf8(utf8, i));
    out += static_cast<char>(byte ? *byte : kNoCp437Form);
  }
  return out;
}

std::string Cp437ToUtf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size() * 2);
  for (const char b : cp437) AppendUtf8(out, Cp437ToUnicode(static_cast<std::uint8_t>(b)));
  return out;
}

std::string PrintableUtf8(std::string_view bytes, std::size_t max_characters) {
  std::string out;
  for (std::size_t i = 0, n = 0; i < bytes.size();) {
    const char32_t c = DecodeUtf8(bytes, i);
    // i is already past c, so c gives way to the ellipsis only when more follows: with a maximum
    // of 3, "abcd" gives "ab…" and "abc" stays whole.
    if (++n == max_characters && i < bytes.size()) {
      AppendUtf8(out, U'\u2026');  // …
      break;
    }
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    // A validly encoded U+FFFD becomes '?' too, as it cannot be told from a decoding error here.
    AppendUtf8(out, control || c == 0xFFFD ? U'?' : c);
  }
  return out;
}

}  // namespace tov
