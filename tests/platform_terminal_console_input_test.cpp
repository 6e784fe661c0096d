// The Windows console's key and mouse records in the PC's terms, as a table
// of presses and what the PC keyboard gives for them.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/terminal/console_input.h"
#include "platform/text_mode/keys.h"

namespace tov {
namespace {

// Runs made-up console records through ConsoleKeyEvent and ConsoleMouse and compares the results
// with the PC events expected for them. Key presses are looked at one by one, so the rows of their
// table don't depend on each other. Mouse records do depend on what came before, so a single
// ConsoleMouse takes the whole run in order. In both tables std::nullopt means that the input
// gives no event.
struct PressCase {
  const char* name;
  ConsoleKeyPress press;
  std::optional<InputEvent> expected;
};

// Leaves Shift, Ctrl and Alt at their defaults; a press with a modifier is written out as virtual
// key, character, Shift, Ctrl, Alt.
ConsoleKeyPress Typed(char16_t ch, std::uint16_t virtual_key = 0) { return {virtual_key, ch}; }

// Neither the character nor the virtual key decides alone: Esc with character 0 is still Esc,
// Ctrl+Backspace is Backspace although its character is 0x7F, and Ctrl and Alt together with '@'
// type that character instead of making an Alt key.
TEST(ConsoleInput, KeyPressesBecomeThePcKeys) {
  const std::vector<PressCase> cases = {
      {"letter", Typed(u'a', 'A'), Key::Char('a')},
      {"umlaut through code page 437", Typed(u'ü', 0xBA), Key::Char(0x81)},
      {"sharp s", Typed(u'ß', 0xDB), Key::Char(0xE1)},
      {"digit", Typed(u'6', '6'), Key::Char('6')},
      {"Enter", Typed(u'\r', vk::kReturn), Key::Char(kEnterChar)},
      {"keypad Enter (an enhanced Return)", Typed(u'\r', vk::kReturn), Key::Char(kEnterChar)},
      {"Esc", Typed(0x1B, vk::kEscape), Key::Char(kEscChar)},
      {"Esc without its character (wine)", Typed(0, vk::kEscape), Key::Char(kEscChar)},
      {"Backspace", Typed(0x08, vk::kBack), Key::Char(kBackspaceChar)},
      {"Ctrl+Backspace", {vk::kBack, 0x7F, false, true, false}, Key::Char(kBackspaceChar)},
      {"Tab", Typed(u'\t', vk::kTab), Key::Char(kTabChar)},
      {"Shift+Tab", {vk::kTab, u'\t', true, false, false}, Key::Extended(scan::kShiftTab)},
      {"Shift+Tab without a character", {vk::kTab, 0, true, false, false},
       Key::Extended(scan::kShiftTab)},
      {"F1", Typed(0, vk::kF1), Key::Extended(scan::kF1)},
      {"F10", Typed(0, vk::kF1 + 9), Key::Extended(0x44)},
      {"F11", Typed(0, vk::kF11), Key::Extended(scan::kF11)},
      {"F12", Typed(0, vk::kF12), Key::Extended(scan::kF12)},
      {"Home", Typed(0, vk::kHome), Key::Extended(scan::kHome)},
      {"End", Typed(0, vk::kEnd), Key::Extended(scan::kEnd)},
      {"Up", Typed(0, vk::kUp), Key::Extended(scan::kUp)},
      {"Page Down", Typed(0, vk::kNext), Key::Extended(scan::kPageDown)},
      {"Delete", Typed(0, vk::kDelete), Key::Extended(scan::kDelete)},
      {"Alt+A", {'A', u'a', false, false, true}, Key::Extended(0x1E)},
      {"Alt+1", {'1', u'1', false, false, true}, Key::Extended(0x78)},
      {"AltGr+Q types @", {'Q', u'@', false, true, true}, Key::Char('@')},
      {"Ctrl+2 is Ctrl+@", {vk::kDigit2, 0, false, true, false}, Key::Extended(0x03)},
      {"Ctrl+C", {'C', 0x03, false, true, false}, BreakKey{}},
      {"Ctrl+Break", {vk::kCancel, 0, false, true, false}, BreakKey{}},
      {"Shift alone", Typed(0, 0x10), std::nullopt},
      {"a character outside code page 437", Typed(u'€', 0xDD), std::nullopt},
  };
  for (const PressCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ConsoleKeyEvent(c.press), c.expected);
  }
}

TEST(ConsoleInput, TheLeftButtonGivesPressDragAndReleaseAtOneBasedCells) {
  using Action = MouseEvent::Action;
  // Shared by all the steps, since a record with the button up is a release only if the button was
  // down before: the fifth step gives one, the identical sixth doesn't.
  ConsoleMouse mouse;
  struct Step {
    // Column before row, both counted from 0, then button down and moved. The event has the row
    // first and counts from 1, so {10, 5} becomes row 6, column 11.
    ConsoleMouseRecord record;
    std::optional<MouseEvent> expected;
  };
  const std::vector<Step> steps = {
      {{10, 5, false, true}, std::nullopt},                      // a move, no button
      {{10, 5, true, false}, MouseEvent{Action::kPress, 6, 11}},  // press
      {{12, 5, true, true}, MouseEvent{Action::kDrag, 6, 13}},    // drag
      {{12, 5, true, false}, std::nullopt},                      // still down, no move
      {{13, 6, false, false}, MouseEvent{Action::kRelease, 7, 14}},
      {{13, 6, false, false}, std::nullopt},  // released already
      {{0, 0, true, false}, MouseEvent{Action::kPress, 1, 1}},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(mouse.Next(steps[i].record), steps[i].expected);
  }
}

}  // namespace
}  // namespace tov
