// Key and mouse events as the program sees them, in the PC's terms.
//
// A key is what the PC BIOS keyboard gives: one CP437 character, or, for a
// key without a character (function keys, cursor keys), code 0 and the
// key's scan code. The terminal's byte sequences are translated into these
// by the input decoder.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace tov {

// The characters of the keys the program looks for.
inline constexpr std::uint8_t kBackspaceChar = 0x08;
inline constexpr std::uint8_t kTabChar = 0x09;
inline constexpr std::uint8_t kEnterChar = 0x0D;
inline constexpr std::uint8_t kEscChar = 0x1B;

// PC scan codes.
namespace scan {
// Keys with a character (the high byte of their key word).
inline constexpr std::uint8_t kEsc = 0x01;
inline constexpr std::uint8_t kBackspace = 0x0E;
inline constexpr std::uint8_t kTab = 0x0F;
inline constexpr std::uint8_t kEnter = 0x1C;
inline constexpr std::uint8_t kSpace = 0x39;
// Keys without a character (code 0, then the scan code).
inline constexpr std::uint8_t kShiftTab = kTab;  // the Tab key, with character 0
inline constexpr std::uint8_t kF1 = 0x3B;        // F1 to F10 are 0x3B to 0x44
inline constexpr std::uint8_t kF11 = 0x85;
inline constexpr std::uint8_t kF12 = 0x86;
inline constexpr std::uint8_t kHome = 0x47;
inline constexpr std::uint8_t kUp = 0x48;
inline constexpr std::uint8_t kPageUp = 0x49;
inline constexpr std::uint8_t kLeft = 0x4B;
inline constexpr std::uint8_t kRight = 0x4D;
inline constexpr std::uint8_t kEnd = 0x4F;
inline constexpr std::uint8_t kDown = 0x50;
inline constexpr std::uint8_t kPageDown = 0x51;
inline constexpr std::uint8_t kInsert = 0x52;
inline constexpr std::uint8_t kDelete = 0x53;
}  // namespace scan

// BIOS key words (scan code in the high byte, character in the low byte).
inline constexpr std::uint16_t kKeyEnter = scan::kEnter << 8 | kEnterChar;
inline constexpr std::uint16_t kKeyEsc = scan::kEsc << 8 | kEscChar;
inline constexpr std::uint16_t kKeyTab = scan::kTab << 8 | kTabChar;

// The scan code the PC keyboard sends with a character (capital letters as
// their small ones); 0 for characters it has no key for that matters here.
std::uint8_t ScanCode(std::uint8_t ch);

// The scan code of the key of ch with Alt held (Alt+A 0x1E, Alt+1 0x78,
// Alt+"ß" 0x82); 0 when Alt with that key gives none: the letters, the
// digits, "-", "=" and the German "ß" have one.
std::uint8_t AltScanCode(std::uint8_t ch);

struct Key {
  // One CP437 character, or two characters: code 0 and the scan code.
  std::string text;
  // The BIOS key word: scan code high byte, character code low byte. Keys
  // whose scan code the program does not need have 0 in the high byte.
  std::uint16_t code = 0;

  // Key with a character; the scan code comes from the BIOS table where the
  // key has one that matters (Enter, Esc, Tab, Backspace).
  static Key Char(std::uint8_t ch);
  // Key without a character.
  static Key Extended(std::uint8_t scan_code);
  friend bool operator==(const Key&, const Key&) = default;
};

// The left mouse button, at a 1-based screen cell.
struct MouseEvent {
  enum class Action { kPress, kRelease, kDrag };
  Action action = Action::kPress;
  int row = 1;
  int col = 1;
  friend bool operator==(const MouseEvent&, const MouseEvent&) = default;
};

using KeyOrMouse = std::variant<Key, MouseEvent>;

// The key of the event loop's current pass.
struct CurrentKey {
  std::string KeyText;  // empty when no key was waiting
  int KeyCode = -1;     // code of the first character; -1 when empty
};

}  // namespace tov
