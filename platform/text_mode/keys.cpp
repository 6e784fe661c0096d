#include "platform/text_mode/keys.h"

#include <string_view>

namespace tov {
namespace {

// The character keys of the PC keyboard (US layout), a row of keys at a
// time: the keys of a row have consecutive scan codes, with and without Alt
// (0: none). Characters not listed get 0 in the high byte of their key word;
// nothing in the program needs theirs.
struct KeyRow {
  std::string_view keys;  // small letters; CP437
  std::uint8_t first_scan;
  std::uint8_t first_alt_scan;
};

constexpr KeyRow kKeyRows[] = {
    {"1234567890-=", 0x02, 0x78},
    {"qwertyuiop", 0x10, 0x10},
    {"asdfghjkl", 0x1E, 0x1E},
    {"zxcvbnm", 0x2C, 0x2C},
    {"\x1b", scan::kEsc, 0},
    {"\b", scan::kBackspace, 0},
    {"\t", scan::kTab, 0},
    {"\r", scan::kEnter, 0},
    {" ", scan::kSpace, 0},
    // "ß" on the German keyboard, where the US "-" is: its Alt code is that
    // key's. The character itself keeps 0 in the high byte, as the terminal
    // does not say which layout typed it.
    {"\xE1", 0, 0x82},
};

// The row and place of ch's key; nullptr when the table has no key for it.
const KeyRow* RowOf(std::uint8_t ch, std::uint8_t& place) {
  // A capital letter is the same key as its small letter.
  if (ch >= 'A' && ch <= 'Z') ch = static_cast<std::uint8_t>(ch - 'A' + 'a');
  for (const KeyRow& row : kKeyRows) {
    const std::size_t i = row.keys.find(static_cast<char>(ch));
    if (i == std::string_view::npos) continue;
    place = static_cast<std::uint8_t>(i);
    return &row;
  }
  return nullptr;
}

}  // namespace

std::uint8_t ScanCode(std::uint8_t ch) {
  std::uint8_t place = 0;
  const KeyRow* row = RowOf(ch, place);
  if (row == nullptr || row->first_scan == 0) return 0;
  return static_cast<std::uint8_t>(row->first_scan + place);
}

std::uint8_t AltScanCode(std::uint8_t ch) {
  std::uint8_t place = 0;
  const KeyRow* row = RowOf(ch, place);
  if (row == nullptr || row->first_alt_scan == 0) return 0;
  return static_cast<std::uint8_t>(row->first_alt_scan + place);
}

Key Key::Char(std::uint8_t ch) {
  return Key{std::string(1, static_cast<char>(ch)),
             static_cast<std::uint16_t>(ScanCode(ch) << 8 | ch)};
}

Key Key::Extended(std::uint8_t scan_code) {
  return Key{std::string{'\0', static_cast<char>(scan_code)},
             static_cast<std::uint16_t>(scan_code << 8)};
}

}  // namespace tov
