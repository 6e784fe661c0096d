// The application shell end to end: the help box on a terminal and to a
// pipe, and every way the program ends (Esc, Ctrl+C then a key, SIGTERM,
// SIGHUP) with what each leaves on the user's terminal; Esc and Ctrl+C
// after a paste of 100 kB.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>

#include "fixtures/terminal_harness.h"
#include "fixtures/terminal_harness_screens.h"

namespace tov::test {
namespace {

using std::chrono::milliseconds;

const milliseconds kWait(5000);
const std::string kLoopStatus = " COM1:1200,N,8,1";

std::string Frame(const char* left, const char* right) {
  std::string line = std::string(" ") + left;
  for (int i = 0; i < 44; ++i) line += "═";
  return line + right + " ";
}

const std::string kHelpBox[6] = {
    Frame("╔", "╗"),
    " ║     Folgende Parameter sind möglich:       ║ ",
    Frame("╠", "╣"),
    " ║ /COM1..4 Anwahl der Schnittstelle   [COM1] ║ ",
    " ║ /?       Dieser Hilfetext                  ║ ",
    Frame("╚", "╝"),
};

TEST(HelpBox, IsWrittenAtTheCursorInLightGreyWithoutTakingOverTheScreen) {
  struct Case {
    const char* name;
    int cursor_row, cursor_col;  // where the cursor stands at the start
    int first_row, first_col;    // where the first line then lands
    int top_row;                 // where lines 2 to 6 start (column 1)
  };
  const Case cases[] = {
      {"below a prompt", 6, 1, 6, 1, 7},
      {"after text on the row", 6, 10, 6, 10, 7},
      {"too far right for a line", 6, 40, 7, 1, 8},
      // From the bottom row the screen scrolls up one row per line.
      {"on the bottom row", 25, 1, 19, 1, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalHarness h;
    ExpectedScreen user = DrawUserScreen(h, 5);
    h.Feed("\x1b[" + std::to_string(c.cursor_row) + ";" + std::to_string(c.cursor_col) + "H");
    h.MapPort(1, "loop");
    h.Start({"/?"});
    ASSERT_EQ(h.WaitForExit(kWait), 0) << h.Dump();
    EXPECT_FALSE(h.AltScreenEverEntered());
    EXPECT_EQ(h.Text(c.first_row, c.first_col, 48), kHelpBox[0]) << h.Dump();
    for (int line = 1; line < 6; ++line)
      EXPECT_EQ(h.Text(c.top_row + line - 1, 1, 48), kHelpBox[line]) << h.Dump();
    for (int line = 0; line < 6; ++line) {
      const int row = line == 0 ? c.first_row : c.top_row + line - 1;
      const int col = line == 0 ? c.first_col : 1;
      for (int k = 0; k < 48; ++k)
        ASSERT_EQ(h.Cell(row, col + k).attr, 0x07) << "line " << line << " cell " << k;
    }
    EXPECT_EQ(h.Cursor(), std::make_pair(std::min(c.top_row + 5, 25), 1));
    if (c.cursor_row < 25) {
      // The user's lines above the box are untouched.
      EXPECT_TRUE(user.Diff(h, 1, 1, 4, 80).empty()) << user.Diff(h, 1, 1, 4, 80);
    }
  }
}

TEST(HelpBox, GoesToAPipeAsPlainUtf8) {
  std::string expected;
  for (const std::string& line : kHelpBox) expected += line + "\n";
  for (const char* tail : {"/?", "/COM3 /?"}) {
    SCOPED_TRACE(tail);
    const PipeResult r = RunToPipe({tail}, {{"TOVIRELAN_COM3", "loop"}});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.output, expected);
  }
}

TEST(ProgramEnd, EscGivesBackTheUsersScreenWithTheCursorAtColumnOneOfItsRow) {
  for (const int prompt_row : {5, 25}) {
    SCOPED_TRACE(prompt_row);
    TerminalHarness h;
    const ExpectedScreen user = DrawUserScreen(h, prompt_row);
    h.MapPort(1, "loop");
    h.Start();
    ASSERT_TRUE(h.WaitUntil([&] { return ShowsMainScreen(h, kLoopStatus); }, kWait))
        << MainScreen(kLoopStatus).Diff(h);
    EXPECT_TRUE(h.AltScreen());
    h.SendKeys("\x1b");
    ASSERT_EQ(h.WaitForExit(kWait), 0) << h.Dump();
    EXPECT_FALSE(h.AltScreen());
    EXPECT_TRUE(user.Diff(h).empty()) << user.Diff(h);
    EXPECT_EQ(h.Cursor(), std::make_pair(prompt_row, 1));
    EXPECT_TRUE(h.CursorVisible());
  }
}

TEST(ProgramEnd, CtrlCEndsAtTheNextKeyAndLeavesTheMainScreenVisible) {
  struct Case {
    const char* name;
    bool as_signal;
  };
  for (const Case c : {Case{"the Ctrl+C byte", false}, Case{"SIGINT", true}}) {
    SCOPED_TRACE(c.name);
    TerminalHarness h;
    DrawUserScreen(h, 5);
    h.MapPort(1, "loop");
    h.Start();
    ASSERT_TRUE(h.WaitUntil([&] { return ShowsMainScreen(h, kLoopStatus); }, kWait)) << h.Dump();
    if (c.as_signal) {
      kill(h.Pid(), SIGINT);
    } else {
      h.SendKeys("\x03");
    }
    // It runs on until the next key ...
    EXPECT_FALSE(h.WaitForExit(milliseconds(300)));
    EXPECT_TRUE(ShowsMainScreen(h, kLoopStatus)) << h.Dump();
    // ... which is thrown away: the digit never reaches the send pane.
    h.SendKeys("5");
    ASSERT_EQ(h.WaitForExit(kWait), 0) << h.Dump();
    EXPECT_FALSE(h.AltScreen());
    // The program's screen stays on the normal screen; a line end after
    // it, for the shell's prompt, may scroll the title row away.
    const int shift = h.Text(24, 1, 16) == kLoopStatus ? 1 : 0;
    const ExpectedScreen expected = MainScreen(kLoopStatus);
    for (int row = 1 + shift; row <= 25; ++row)
      for (int col = 1; col <= 80; ++col) {
        ASSERT_EQ(h.Cell(row - shift, col).ch, expected.At(row, col).ch)
            << row << "," << col << "\n"
            << h.Dump();
        ASSERT_EQ(h.Cell(row - shift, col).attr, expected.At(row, col).attr) << row << "," << col;
      }
    EXPECT_TRUE(h.CursorVisible());
  }
}

TEST(ProgramEnd, TerminationSignalsGiveBackTheUsersScreen) {
  for (const int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    TerminalHarness h;
    const ExpectedScreen user = DrawUserScreen(h, 5);
    h.MapPort(1, "loop");
    h.Start();
    ASSERT_TRUE(h.WaitUntil([&] { return ShowsMainScreen(h, kLoopStatus); }, kWait)) << h.Dump();
    kill(h.Pid(), signal);
    ASSERT_EQ(h.WaitForExit(kWait), 0) << h.Dump();
    EXPECT_FALSE(h.AltScreen());
    EXPECT_TRUE(user.Diff(h).empty()) << user.Diff(h);
    EXPECT_TRUE(h.CursorVisible());
  }
}

// 100 kB of "65" and Enter, pasted: on the PC's 15-key buffer most of it is
// dropped (with a beep), so the key typed after it acts at once instead of
// after minutes of sending.
TEST(Paste, EscAndCtrlCActWithinASecondAfterAPasteOf100kB) {
  std::string paste;
  while (paste.size() < 100000) paste += "65\r";
  for (const char* after : {"\x1b", "\x03"}) {
    SCOPED_TRACE(after[0] == '\x1b' ? "Esc" : "Ctrl+C");
    TerminalHarness h;
    h.MapPort(1, "loop");
    h.Start();
    ASSERT_TRUE(h.WaitUntil([&] { return ShowsMainScreen(h, kLoopStatus); }, kWait)) << h.Dump();
    // Pasted as a terminal passes it on, with the screen read meanwhile.
    for (std::size_t at = 0; at < paste.size(); at += 4096) {
      h.SendKeys(std::string_view(paste).substr(at, 4096));
      h.Pump();
    }
    const auto pasted = std::chrono::steady_clock::now();
    // A key that comes while the buffer is still full is dropped too, as
    // on the PC: the user presses it again.
    std::optional<int> exit;
    while (!exit && std::chrono::steady_clock::now() - pasted < kWait) {
      h.SendKeys(after);
      if (after[0] == '\x03') h.SendKeys("1");  // Ctrl+C acts at the next key
      exit = h.WaitForExit(milliseconds(100));
    }
    ASSERT_EQ(exit, 0) << h.Dump();
    EXPECT_LT(std::chrono::steady_clock::now() - pasted, milliseconds(1000));
    EXPECT_GE(h.Bells(), 1) << "the dropped keys beep";
    EXPECT_LE(h.Bells(), 4) << "at most one beep every half second";
  }
}

}  // namespace
}  // namespace tov::test
