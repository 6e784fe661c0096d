/*
 * Sorts each key press by the character in its record: a press without one is looked up by virtual
 * key in two tables, a press with one goes through code page 437 and, with Alt held, on to its Alt
 * scan code. Key presses are judged one at a time and leave no state behind. The mouse half does
 * keep state, the last known left button, so its records must be passed in the order they came.
 */
#include "platform/terminal/console_input.h"

#include <array>

#include "platform/text_mode/cp437.h"
#include "platform/text_mode/keys.h"

namespace tov {
namespace {

// Keys without a character: virtual-key code to PC scan code.
struct VirtualKeyScan {
  std::uint16_t virtual_key;
  std::uint8_t scan;
};
// F11 and F12 have their own scan constants because their scan codes do not follow on from F10's,
// though the virtual keys do (F10 0x79, F11 0x7A).
constexpr auto kExtendedKeys = std::to_array<VirtualKeyScan>({
    {vk::kF1 + 0, scan::kF1 + 0}, {vk::kF1 + 1, scan::kF1 + 1}, {vk::kF1 + 2, scan::kF1 + 2},
    {vk::kF1 + 3, scan::kF1 + 3}, {vk::kF1 + 4, scan::kF1 + 4}, {vk::kF1 + 5, scan::kF1 + 5},
    {vk::kF1 + 6, scan::kF1 + 6}, {vk::kF1 + 7, scan::kF1 + 7}, {vk::kF1 + 8, scan::kF1 + 8},
    {vk::kF1 + 9, scan::kF1 + 9}, {vk::kF11, scan::kF11},        {vk::kF12, scan::kF12},
    {vk::kHome, scan::kHome},     {vk::kUp, scan::kUp},          {vk::kPrior, scan::kPageUp},
    {vk::kLeft, scan::kLeft},     {vk::kRight, scan::kRight},    {vk::kEnd, scan::kEnd},
    {vk::kDown, scan::kDown},     {vk::kNext, scan::kPageDown},  {vk::kInsert, scan::kInsert},
    {vk::kDelete, scan::kDelete},
});

// Keys with a character that a console may report without it.
struct VirtualKeyChar {
  std::uint16_t virtual_key;
  std::uint8_t ch;
};
constexpr auto kCharacterKeys = std::to_array<VirtualKeyChar>({
    {vk::kEscape, kEscChar},
    {vk::kBack, kBackspaceChar},
    {vk::kTab, kTabChar},
    {vk::kReturn, kEnterChar},
});

constexpr char16_t kCtrlC = 0x03;
constexpr char16_t kDeleteChar = 0x7F;  // Ctrl+Backspace
constexpr std::uint8_t kCtrlAtScan = 0x03;

std::optional<InputEvent> KeyWithoutCharacter(const ConsoleKeyPress& press) {
  // Comes before the tables, where Tab would match as a plain tab character.
  if (press.virtual_key == vk::kTab && press.shift) return Key::Extended(scan::kShiftTab);
  // Ctrl+2 is Ctrl+@: code 0 and scan code 3, as from a terminal.
  if (press.virtual_key == vk::kDigit2 && press.ctrl) return Key::Extended(kCtrlAtScan);
  // Shift, Ctrl and Alt are not looked at from here on: Alt+F1 gives the same key as F1.
  for (const VirtualKeyScan& key : kExtendedKeys)
    if (key.virtual_key == press.virtual_key) return Key::Extended(key.scan);
  for (const VirtualKeyChar& key : kCharacterKeys)
    if (key.virtual_key == press.virtual_key) return Key::Char(key.ch);
  return std::nullopt;
}

}  // namespace

std::optional<InputEvent> ConsoleKeyEvent(const ConsoleKeyPress& press) {
  // Must come before the test for 0: Ctrl+Break without a character is in neither table and would
  // be lost.
  if (press.virtual_key == vk::kCancel || press.ch == kCtrlC) return BreakKey{};
  if (press.ch == 0) return KeyWithoutCharacter(press);
  if (press.ch == u'\t' && press.shift) return Key::Extended(scan::kShiftTab);
  if (press.ch == kDeleteChar) return Key::Char(kBackspaceChar);
  const std::optional<std::uint8_t> ch = UnicodeToCp437(press.ch);
  if (!ch) return std::nullopt;
  // Alt without Ctrl: AltGr reports both and types its character.
  if (press.alt && !press.ctrl) {
    // A scan code of 0 means the character has no Alt form; it is then typed as if Alt were up.
    if (const std::uint8_t alt_scan = AltScanCode(*ch); alt_scan != 0) return Key::Extended(alt_scan);
  }
  return Key::Char(*ch);
}

std::optional<MouseEvent> ConsoleMouse::Next(const ConsoleMouseRecord& record) {
  const MouseEvent at{MouseEvent::Action::kPress, record.y + 1, record.x + 1};
  if (record.left_down && !down_) {
    down_ = true;
    return at;
  }
  // Even a move record with the button up ends the press, so a drag cannot outlive the button.
  // Cell x 4, y 2 gives row 3, column 5.
  if (!record.left_down && down_) {
    down_ = false;
    return MouseEvent{MouseEvent::Action::kRelease, at.row, at.col};
  }
  if (record.moved && record.left_down) return MouseEvent{MouseEvent::Action::kDrag, at.row, at.col};
  return std::nullopt;
}

}  // namespace tov
