#include "platform/text_mode/keys.h"

#include <array>

namespace tov {
namespace {

// The scan codes the PC keyboard sends with a character (US layout). Keys
// not listed get 0 in the high byte; nothing in the program needs theirs.
struct ScanOfChar {
  char ch;
  std::uint8_t scan;
};

constexpr auto kScanOfChar = std::to_array<ScanOfChar>({
    {'\r', 0x1C}, {'\x1b', 0x01}, {'\t', 0x0F}, {'\b', 0x0E}, {' ', 0x39},
    {'1', 0x02},  {'2', 0x03},    {'3', 0x04},  {'4', 0x05},  {'5', 0x06},
    {'6', 0x07},  {'7', 0x08},    {'8', 0x09},  {'9', 0x0A},  {'0', 0x0B},
    {'q', 0x10},  {'w', 0x11},    {'e', 0x12},  {'r', 0x13},  {'t', 0x14},
    {'y', 0x15},  {'u', 0x16},    {'i', 0x17},  {'o', 0x18},  {'p', 0x19},
    {'a', 0x1E},  {'s', 0x1F},    {'d', 0x20},  {'f', 0x21},  {'g', 0x22},
    {'h', 0x23},  {'j', 0x24},    {'k', 0x25},  {'l', 0x26},  {'z', 0x2C},
    {'x', 0x2D},  {'c', 0x2E},    {'v', 0x2F},  {'b', 0x30},  {'n', 0x31},
    {'m', 0x32},
});

std::uint8_t ScanCodeOf(std::uint8_t ch) {
  // A capital letter is the same key as its small letter.
  const std::uint8_t key = (ch >= 'A' && ch <= 'Z') ? static_cast<std::uint8_t>(ch - 'A' + 'a') : ch;
  for (const ScanOfChar& entry : kScanOfChar)
    if (static_cast<std::uint8_t>(entry.ch) == key) return entry.scan;
  return 0;
}

}  // namespace

Key Key::Char(std::uint8_t ch) {
  return Key{std::string(1, static_cast<char>(ch)),
             static_cast<std::uint16_t>(ScanCodeOf(ch) << 8 | ch)};
}

Key Key::Extended(std::uint8_t scan_code) {
  return Key{std::string{'\0', static_cast<char>(scan_code)},
             static_cast<std::uint16_t>(scan_code << 8)};
}

}  // namespace tov
