// The message dialog's keys and mouse: each input sequence, answered
// through the error trap's loop, ends the dialog with OK or Esc or leaves
// it waiting, and the button, the close box and the drag zone act where
// the dialog's layout puts them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/scripted_dialog_input.h"
#include "platform/text_mode/cp437.h"
#include "platform/text_mode/keys.h"
#include "platform/text_mode/text_screen.h"
#include "platform/window_kit/window_layer.h"

namespace tov {
namespace {

using In = ScriptedDialogInput;

enum class Outcome { kOk, kEsc, kWaiting };

const Key kEnter = Key::Char(13);
const Key kKeypadEnter{"\r", 0xE00D};
const Key kEsc = Key::Char(27);
const Key kCtrlBracket{"\x1b", 0x1A1B};
const Key kTab = Key::Char(9);
const Key kShiftTab = Key::Extended(scan::kShiftTab);
const Key kF1 = Key::Extended(scan::kF1);

// The dialog at row 7, column 23 (T, L): close box at 23-25 of row 7,
// drag zone 28-52 of row 7, inside rows 8-15 columns 24-56, button rows
// 13-14 columns 36-43.
class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    windows.InitWindows();
    windows.CheckStringSpace();
    windows.SelectColourScheme(1);
    windows.DialogTitlePos = 2;
    windows.DialogShadow = 2;
    windows.OpenWindow(2, 1, 23, 40, 0x17, 2, 0);
    windows.OpenWindow(2, 41, 23, 40, 0x17, 2, 0);
  }

  void Open() {
    windows.OpenDialog(top, left, 10, 35, "Fehlermeldung"_cp437, true);
    windows.AddDialogButton(6, 13, "  OK  "_cp437);
    windows.CentreTextInWindow(3, "Fehler Nr: 54"_cp437);
  }
  // The error trap's loop: OK when LastKey is Enter with item 1 chosen, Esc
  // when LastKeyChar is 27, else poll again. A dialog that waits past the
  // script's end is still waiting.
  Outcome Answer() {
    try {
      for (;;) {
        const int choice = windows.PollDialog();
        const int key = windows.LastKey();
        if (key == kKeyEnter && choice == 1) return Outcome::kOk;
        if (windows.LastKeyChar() == 27) return Outcome::kEsc;
      }
    } catch (const std::logic_error&) {
      return Outcome::kWaiting;
    }
  }
  // A whole dialog: opened, answered from the script, closed.
  Outcome Run(std::initializer_list<KeyOrMouse> script) {
    input.Add(script);
    Open();
    const Outcome outcome = Answer();
    windows.CloseDialog();
    return outcome;
  }

  TextScreen screen;
  ScriptedDialogInput input{screen};
  WindowLayer windows{screen, input};
  int top = 0;
  int left = 0;
};

TEST_F(DialogTest, EndsWithOkOrEscOrKeepsWaiting) {
  struct Case {
    const char* name;
    std::vector<KeyOrMouse> script;
    Outcome outcome;
  };
  const Case cases[] = {
      {"Enter", {kEnter}, Outcome::kOk},
      {"keypad Enter", {kKeypadEnter}, Outcome::kOk},
      {"Esc", {kEsc}, Outcome::kEsc},
      {"Ctrl+[", {kCtrlBracket}, Outcome::kEsc},
      {"press on the close box corner", {In::Press(7, 23)}, Outcome::kEsc},
      {"press on the close box mark", {In::Press(7, 25)}, Outcome::kEsc},
      {"click on the button", {In::Press(13, 36), In::Release(13, 43)}, Outcome::kOk},
      {"click on the button's shadow row", {In::Press(14, 40), In::Release(14, 40)}, Outcome::kOk},
      {"press on the button, release outside", {In::Press(13, 38), In::Drag(13, 50), In::Release(13, 50)},
       Outcome::kWaiting},
      {"press on the button, out and back in", {In::Press(13, 38), In::Drag(2, 2), In::Release(13, 39)}, Outcome::kOk},
      {"release outside, then Enter", {In::Press(13, 38), In::Release(20, 70), kEnter}, Outcome::kOk},
      {"Tab", {kTab}, Outcome::kWaiting},
      {"Shift+Tab", {kShiftTab}, Outcome::kWaiting},
      {"letters", {Key::Char('a'), Key::Char('Q'), Key::Char(0x81)}, Outcome::kWaiting},
      {"function and cursor keys", {kF1, Key::Extended(scan::kF12), Key::Extended(scan::kUp)}, Outcome::kWaiting},
      {"press inside", {In::Press(10, 30), In::Release(10, 30)}, Outcome::kWaiting},
      {"press on the frame's right corner", {In::Press(7, 57)}, Outcome::kWaiting},
      {"press on the close box's ]", {In::Press(7, 26)}, Outcome::kWaiting},
      {"press outside the dialog", {In::Press(1, 1), In::Press(17, 40), In::Press(12, 58)}, Outcome::kWaiting},
      {"release and drag without a press", {In::Release(13, 38), In::Drag(7, 24)}, Outcome::kWaiting},
      {"Tab, then Enter", {kTab, kShiftTab, kEnter}, Outcome::kOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The dialog before ended with Esc: its last key must not leak into
    // this one.
    ASSERT_EQ(Run({kEsc}), Outcome::kEsc);
    input.script.assign(c.script.begin(), c.script.end());
    input.seen.clear();
    input.mouse_switches.clear();
    Open();
    EXPECT_EQ(Answer(), c.outcome);
    if (c.outcome == Outcome::kWaiting) {
      // Waiting changed nothing on the screen.
      EXPECT_EQ(input.seen.front(), input.seen.back());
      EXPECT_EQ(screen, input.seen.back());
    }
    EXPECT_TRUE(input.script.empty());
    windows.CloseDialog();
    // Mouse reports are on only while the dialog is open.
    EXPECT_EQ(input.mouse_switches, (std::vector<bool>{true, false}));
    EXPECT_EQ(top, 7);
    EXPECT_EQ(left, 23);
  }
}

TEST_F(DialogTest, LastKeyGivesScanAndCharacterCodes) {
  struct Case {
    const char* name;
    KeyOrMouse event;
    int last_key, last_key_char;
  };
  const Case cases[] = {
      {"Enter", kEnter, 0x1C0D, 13},
      {"keypad Enter", kKeypadEnter, 0x1C0D, 13},
      {"Esc", kEsc, 0x011B, 27},
      {"Ctrl+[", kCtrlBracket, 0x1A1B, 27},
      {"letter", Key::Char('a'), 0x1E61, 'a'},
      {"F1", kF1, 0x3B00, 0x3B},
      {"Up", Key::Extended(scan::kUp), 0x4800, 0x48},
      {"close box", In::Press(7, 24), 0x011B, 27},
      {"inside", In::Press(9, 25), 0, 0},
  };
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    input.Add({c.event});
    EXPECT_EQ(windows.PollDialog(), 1);
    EXPECT_EQ(windows.LastKey(), c.last_key);
    EXPECT_EQ(windows.LastKeyChar(), c.last_key_char);
  }
  windows.CloseDialog();
}

TEST_F(DialogTest, ButtonIsDrawnPressedWhileHeldInside) {
  Open();
  input.Add({In::Press(13, 37), In::Drag(13, 42), In::Drag(12, 42), In::Release(12, 42), kEsc});
  EXPECT_EQ(Answer(), Outcome::kEsc);
  ASSERT_EQ(input.seen.size(), 5u);
  const TextScreen& up = input.seen[0];
  const TextScreen& pressed = input.seen[1];  // waiting for the drag
  EXPECT_EQ(input.seen[2], pressed);          // still inside
  const TextScreen& released = input.seen[3];  // dragged out of it

  // Up: face 36-43 of row 13, "▄" at 44, eight "▀" at 37-44 of row 14.
  EXPECT_EQ(up.At(13, 36), (Cell{' ', 0x20}));
  EXPECT_EQ(up.At(13, 39), (Cell{'O', 0x2F}));
  EXPECT_EQ(up.At(13, 44), (Cell{0xDC, 0x70}));
  EXPECT_EQ(up.At(14, 37), (Cell{0xDF, 0x70}));
  EXPECT_EQ(up.At(14, 44), (Cell{0xDF, 0x70}));
  // Pressed: the face one column right, over its shadow; the shadow gone.
  EXPECT_EQ(pressed.At(13, 36), (Cell{' ', 0x7F}));
  EXPECT_EQ(pressed.At(13, 37), (Cell{' ', 0x20}));
  EXPECT_EQ(pressed.At(13, 40).ch, 'O');
  EXPECT_EQ(pressed.At(13, 41).ch, 'K');
  EXPECT_EQ(pressed.At(13, 44), (Cell{' ', 0x20}));
  for (int col = 37; col <= 44; ++col) EXPECT_EQ(pressed.At(14, col), (Cell{' ', 0x7F})) << col;
  // Out of the button: drawn up again, as before the press.
  EXPECT_EQ(released, up);
  windows.CloseDialog();
}

TEST_F(DialogTest, DraggingMovesTheDialogAndTheNextOneOpensThere) {
  struct Case {
    int to_row, to_col;  // the pointer, grabbed at row 7, column 30
    int top, left;       // where the dialog ends up
  };
  const Case cases[] = {
      {5, 20, 5, 13},
      {1, 1, 1, 1},     // kept on the screen
      {25, 80, 15, 44},  // with its shadow: rows 15-25, columns 44-80
      {7, 30, 7, 23},    // back where it was
  };
  const TextScreen before = screen;
  int grab_row = 7, grab_col = 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.to_row << "," << c.to_col);
    input.seen.clear();
    EXPECT_EQ(Run({In::Press(grab_row, grab_col), In::Drag(12, 40), In::Drag(c.to_row, c.to_col),
                   In::Release(c.to_row, c.to_col), kEnter}),
              Outcome::kOk);
    EXPECT_EQ(top, c.top);
    EXPECT_EQ(left, c.left);
    // The last wait shows the dialog at its new place and only there.
    const TextScreen& moved = input.seen.back();
    EXPECT_EQ(moved.At(c.top, c.left), (Cell{0xC9, 0x7F}));
    EXPECT_EQ(moved.At(c.top, c.left + 11).ch, 'F');
    EXPECT_EQ(moved.At(c.top + 3, c.left + 11).ch, 'F');  // its text came along
    EXPECT_EQ(moved.At(c.top + 6, c.left + 16), (Cell{'O', 0x2F}));
    EXPECT_EQ(moved.At(c.top + 10, c.left + 2).attr, 0x07);
    int outside = 0;
    for (int r = 1; r <= 25; ++r)
      for (int col = 1; col <= 80; ++col) {
        const bool covered = r >= c.top && r <= c.top + 10 && col >= c.left && col <= c.left + 36;
        if (!covered && !(moved.At(r, col) == before.At(r, col))) ++outside;
      }
    EXPECT_EQ(outside, 0);
    // Closed, it leaves no trace.
    EXPECT_EQ(screen, before);
    EXPECT_EQ(windows.CurrentWindow(), 2);
    // The next dialog opens where this one was left; grab it by its title.
    input.seen.clear();
    input.Add({kEnter});
    Open();
    windows.PollDialog();
    EXPECT_EQ(input.seen.back(), moved);
    windows.CloseDialog();
    grab_row = c.top;
    grab_col = c.left + 7;
  }
}

TEST_F(DialogTest, OpensAboveBothPanesWhicheverIsCurrent) {
  for (int current : {1, 2}) {
    windows.SelectWindow(current);
    Open();
    EXPECT_EQ(windows.CurrentWindow(), 3);
    EXPECT_EQ(windows.WindowCount(), 3);
    windows.CloseDialog();
    EXPECT_EQ(windows.CurrentWindow(), current);
    EXPECT_EQ(windows.WindowCount(), 2);
  }
}

// With the window table full the dialog gets no window: it draws nothing,
// its places take no clicks (a pressed button would be left on the
// screen), and it still answers keys.
TEST_F(DialogTest, WithoutItsWindowDrawsNothingAndAnswersKeysOnly) {
  for (int n = 3; n <= WindowLayer::kMaxWindows; ++n) windows.OpenWindow(2, 1, 23, 40, 0, 2, 0);
  const TextScreen before = screen;
  // A click on the button, a press on the close box, a drag by the title.
  const Outcome outcome = Run({In::Press(13, 38), In::Release(13, 38), In::Press(7, 23),
                               In::Press(7, 30), In::Drag(12, 40), In::Release(12, 40), kEnter});
  EXPECT_EQ(outcome, Outcome::kOk);
  EXPECT_TRUE(input.script.empty());
  for (const TextScreen& seen : input.seen) EXPECT_EQ(seen, before);
  EXPECT_EQ(screen, before);
  EXPECT_EQ(windows.WindowCount(), WindowLayer::kMaxWindows);
  EXPECT_EQ(windows.CurrentWindow(), WindowLayer::kMaxWindows);
}

TEST_F(DialogTest, PollHidesTheCursorAndCallsTheIdleHook) {
  std::vector<int> cursor_calls;
  int idle_calls = 0;
  windows.SetHooks([&](int n) { cursor_calls.push_back(n); }, [&] { ++idle_calls; });
  Open();
  input.Add({kTab, kEnter});
  windows.PollDialog();
  windows.CloseDialog();
  EXPECT_EQ(cursor_calls, std::vector<int>{0});
  EXPECT_EQ(idle_calls, 2);  // the scripted input calls it once per wait
}

TEST_F(DialogTest, CaptionTooLongGivesNoButtonAndCaretMarksAHotKey) {
  windows.OpenDialog(top, left, 10, 35, "Test"_cp437, true);
  const TextScreen before = screen;
  windows.AddDialogButton(6, 2, std::string(30, 'x'));
  EXPECT_EQ(screen, before);
  windows.AddDialogButton(6, 13, " ^Ja "_cp437);
  // "^" is not shown; the hot key "J" is drawn in the hot-key colour.
  EXPECT_EQ(screen.At(13, 36), (Cell{' ', 0x20}));
  EXPECT_EQ(screen.At(13, 37), (Cell{' ', 0x20}));
  EXPECT_EQ(screen.At(13, 38), (Cell{'J', 0x2E}));
  EXPECT_EQ(screen.At(13, 39), (Cell{'a', 0x20}));
  EXPECT_EQ(screen.At(13, 42), (Cell{0xDC, 0x70}));
  // Alt+J chooses it as if Enter was pressed.
  input.Add({Key::Extended(0x24)});
  EXPECT_EQ(windows.PollDialog(), 1);
  EXPECT_EQ(windows.LastKey(), 0x1C0D);
  windows.CloseDialog();
}

}  // namespace
}  // namespace tov
