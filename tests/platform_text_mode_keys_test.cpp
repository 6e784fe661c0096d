// The PC keyboard table: the scan codes of character keys, with and
// without Alt, and the key words built from them.

#include <gtest/gtest.h>

#include "platform/text_mode/keys.h"

namespace tov {
namespace {

TEST(KeysTest, ScanCodesWithAndWithoutAltComeFromTheOneKeyboardTable) {
  struct Case {
    std::uint8_t ch;
    std::uint8_t scan;
    std::uint8_t alt_scan;
  };
  const Case cases[] = {
      {'q', 0x10, 0x10},
      {'P', 0x19, 0x19},
      {'a', 0x1E, 0x1E},
      {'L', 0x26, 0x26},
      {'z', 0x2C, 0x2C},
      {'m', 0x32, 0x32},
      {'1', 0x02, 0x78},
      {'0', 0x0B, 0x81},
      {'-', 0x0C, 0x82},
      {'=', 0x0D, 0x83},
      {0xE1, 0, 0x82},  // CP437 "ß", on the key of the US "-"
      {kEscChar, scan::kEsc, 0},
      {kEnterChar, scan::kEnter, 0},
      {kTabChar, scan::kTab, 0},
      {kBackspaceChar, scan::kBackspace, 0},
      {' ', scan::kSpace, 0},
      {'!', 0, 0},
      {'#', 0, 0},
      {0x84, 0, 0},  // "ä"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.ch));
    EXPECT_EQ(ScanCode(c.ch), c.scan);
    EXPECT_EQ(AltScanCode(c.ch), c.alt_scan);
    EXPECT_EQ(Key::Char(c.ch).code, c.scan << 8 | c.ch);
  }
}

// The key words of Enter, Esc and Tab are the BIOS ones.
static_assert(kKeyEnter == 0x1C0D);
static_assert(kKeyEsc == 0x011B);
static_assert(kKeyTab == 0x0F09);

TEST(KeysTest, ShiftTabIsTheTabKeysScanCodeWithCharacterZero) {
  EXPECT_EQ(Key::Extended(scan::kShiftTab).code, 0x0F00);
}

}  // namespace
}  // namespace tov
