// The Windows console's input records in the PC's terms.
//
// The console reports each key press as a record: its virtual-key code, the
// character it types (UTF-16; 0 for keys without one) and the state of
// Shift, Ctrl and Alt. ConsoleKeyEvent turns one press into what the PC
// keyboard gives, like the input decoder does for a terminal's bytes: one
// CP437 character, or code 0 and the PC scan code (F11 0x85, F12 0x86), Alt
// with a letter or digit as its Alt scan code, Shift+Tab as 0x0F, keypad
// Enter as 13, Ctrl+C and Ctrl+Break as the break key. AltGr (which the
// console reports as Ctrl+Alt) types its character. Esc, Backspace, Tab and
// Enter are their characters even from a console that leaves the character
// out of the record (wine does for Esc).
//
// ConsoleMouse follows the left button through the console's mouse records
// and gives press, release and drag, at 1-based cells of the window.
//
// Neither knows a Windows type, so both are tested on every system; the
// console keyboard (keyboard_win.cpp) fills them from the records.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/terminal/input_decoder.h"

namespace tov {

// The virtual-key codes that matter here (the values of winuser.h).
namespace vk {
inline constexpr std::uint16_t kCancel = 0x03;  // Ctrl+Break
inline constexpr std::uint16_t kBack = 0x08;
inline constexpr std::uint16_t kTab = 0x09;
inline constexpr std::uint16_t kReturn = 0x0D;
inline constexpr std::uint16_t kEscape = 0x1B;
inline constexpr std::uint16_t kPrior = 0x21;
inline constexpr std::uint16_t kNext = 0x22;
inline constexpr std::uint16_t kEnd = 0x23;
inline constexpr std::uint16_t kHome = 0x24;
inline constexpr std::uint16_t kLeft = 0x25;
inline constexpr std::uint16_t kUp = 0x26;
inline constexpr std::uint16_t kRight = 0x27;
inline constexpr std::uint16_t kDown = 0x28;
inline constexpr std::uint16_t kInsert = 0x2D;
inline constexpr std::uint16_t kDelete = 0x2E;
inline constexpr std::uint16_t kDigit2 = 0x32;
inline constexpr std::uint16_t kF1 = 0x70;  // F1 to F12 are 0x70 to 0x7B
inline constexpr std::uint16_t kF11 = 0x7A;
inline constexpr std::uint16_t kF12 = 0x7B;
}  // namespace vk

struct ConsoleKeyPress {
  std::uint16_t virtual_key = 0;
  char16_t ch = 0;  // the character typed; 0 for none
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
};

// The key (or break) of one key press; none for keys the PC keyboard gives
// nothing for (Shift alone, a character outside code page 437).
std::optional<InputEvent> ConsoleKeyEvent(const ConsoleKeyPress& press);

struct ConsoleMouseRecord {
  int x = 0;  // 0-based cell of the window
  int y = 0;
  bool left_down = false;
  bool moved = false;  // the record reports a move, not a button change
};

class ConsoleMouse {
 public:
  // Press when the left button goes down, release when it comes up, drag
  // when the mouse moves with it held; none for anything else.
  std::optional<MouseEvent> Next(const ConsoleMouseRecord& record);

 private:
  bool down_ = false;
};

}  // namespace tov
