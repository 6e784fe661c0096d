// The user's terminal at every end and hand-over, end to end: each signal
// that ends the process (the clean ones and the crash ones), at the main
// screen and in the dialog; a suspend and a continue with the dialog open,
// and every end after it; a crash while stopped; terminals without an
// alternate screen, at Esc and at a crash; a terminal without colours; the
// keypad's Enter key; the screen while a failed step runs again; clicks
// while the dialog is hidden.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "fixtures/terminal_harness.h"
#include "fixtures/terminal_harness_screens.h"

namespace tov::test {
namespace {

using std::chrono::milliseconds;

// An upper bound only: a program built with a sanitizer on a busy machine
// can take seconds to end (the leak check at exit), and a test passes as
// soon as the state is reached.
const milliseconds kWait(20000);

#ifdef TOVIRELAN_TSAN
constexpr bool kExactCrashSignal = false;
#else
constexpr bool kExactCrashSignal = true;
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizerBuild = true;
#else
constexpr bool kSanitizerBuild = false;
#endif
const std::string kLoopStatus = " COM1:1200,N,8,1";
const char* const kNotAvailable = "Gerät nicht verfügbar";

ExpectedScreen DialogOverMainScreen(const std::string& status, const char* text) {
  ExpectedScreen s = MainScreen(status);
  DrawErrorDialog(s, 7, 23, text);
  return s;
}

// Where the program stands when the test acts.
enum class At { kMainScreen, kDialog };

// Starts the program at the main screen (COM1 the loopback plug) or in the
// dialog of a failed open (COM1 a missing path); true once it shows it.
bool StartAt(TerminalHarness& h, At at) {
  if (at == At::kMainScreen) {
    h.MapPort(1, "loop");
  } else {
    h.MapPort(1, h.MissingPath());
  }
  h.Start();
  const ExpectedScreen expected =
      at == At::kMainScreen ? MainScreen(kLoopStatus) : DialogOverMainScreen(kLoopStatus, kNotAvailable);
  return h.WaitUntil([&] { return expected.Diff(h).empty(); }, kWait);
}

// The program's modes while it shows the screen: raw input, the alternate
// screen, the keypad in application mode, mouse reports and a hidden
// cursor in the dialog.
void ExpectProgramModes(TerminalHarness& h, At at) {
  EXPECT_TRUE(h.AltScreen());
  EXPECT_TRUE(h.ModesRaw());
  EXPECT_EQ(h.KeypadEnterBytes(), "\x1bOM");
  EXPECT_EQ(h.MouseReporting(), at == At::kDialog);
  // The dialog hides the cursor; the send pane shows it.
  EXPECT_EQ(h.CursorVisible(), at == At::kMainScreen);
}

// Everything the user's shell needs back.
void ExpectShellModes(TerminalHarness& h) {
  EXPECT_FALSE(h.AltScreen());
  EXPECT_FALSE(h.MouseReporting());
  EXPECT_TRUE(h.CursorVisible());
  EXPECT_EQ(h.KeypadEnterBytes(), "\n");
  EXPECT_TRUE(h.ModesAsAtStart());
}

TEST(EndSignals, EverySignalThatEndsTheProcessGivesTheTerminalBack) {
  struct Case {
    int signal;
    bool crash;  // ends by the signal itself (a core dump where enabled)
  };
  const Case cases[] = {
      {SIGTERM, false}, {SIGHUP, false},  {SIGQUIT, false}, {SIGUSR1, false},
      {SIGUSR2, false}, {SIGALRM, false}, {SIGXCPU, false}, {SIGRTMIN + 2, false},
      {SIGSEGV, true},  {SIGBUS, true},   {SIGFPE, true},   {SIGILL, true},
      {SIGABRT, true},
  };
  for (const At at : {At::kMainScreen, At::kDialog}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(at == At::kDialog ? "dialog, " : "main screen, ") + strsignal(c.signal));
      TerminalHarness h;
      const ExpectedScreen user = DrawUserScreen(h, 5);
      ASSERT_TRUE(StartAt(h, at)) << h.Dump();
      ExpectProgramModes(h, at);
      kill(h.Pid(), c.signal);
      const std::optional<int> exit = h.WaitForExit(kWait);
      ASSERT_TRUE(exit) << h.Dump();
      if (!c.crash) {
        EXPECT_EQ(*exit, 0);
      } else if (kExactCrashSignal) {
        EXPECT_EQ(*exit, 128 + c.signal);
      } else {
        EXPECT_GT(*exit, 128) << "ends by a signal";
      }
      ExpectShellModes(h);
      EXPECT_TRUE(user.Diff(h).empty()) << user.Diff(h);
    }
  }
}

TEST(EndSignals, SigpipeIsIgnored) {
  TerminalHarness h;
  ASSERT_TRUE(StartAt(h, At::kMainScreen)) << h.Dump();
  kill(h.Pid(), SIGPIPE);
  EXPECT_FALSE(h.WaitForExit(milliseconds(300)));
  h.SendKeys("\x1b");
  ASSERT_EQ(h.WaitForExit(kWait), 0) << h.Dump();
  ExpectShellModes(h);
}

TEST(Suspend, WhileStoppedTheTerminalIsTheShellsAndContinueTakesItBack) {
  struct Case {
    const char* name;
    int stop_signal;
    bool given_back_while_stopped;  // SIGSTOP cannot be caught
  };
  for (const Case c : {Case{"SIGTSTP", SIGTSTP, true}, Case{"SIGSTOP", SIGSTOP, false}}) {
    SCOPED_TRACE(c.name);
    TerminalHarness h;
    const ExpectedScreen user = DrawUserScreen(h, 5);
    ASSERT_TRUE(StartAt(h, At::kDialog)) << h.Dump();
    kill(h.Pid(), c.stop_signal);
    ASSERT_TRUE(h.WaitForStop(kWait)) << h.Dump();
    if (c.given_back_while_stopped) {
      ExpectShellModes(h);
      EXPECT_TRUE(user.Diff(h).empty()) << user.Diff(h);
    }
    // The shell writes on the screen meanwhile.
    h.Feed("\x1b[2J\x1b[Hjobs\r\n[1]+  Stopped  tovirelan\r\n$ ");
    h.TakeOutput();
    kill(h.Pid(), SIGCONT);
    const ExpectedScreen dialog = DialogOverMainScreen(kLoopStatus, kNotAvailable);
    ASSERT_TRUE(h.WaitUntil([&] { return dialog.Diff(h).empty(); }, kWait)) << dialog.Diff(h);
    ExpectProgramModes(h, At::kDialog);
    // The dialog still answers.
    h.SendKeys("\x1b");
    ASSERT_EQ(h.WaitForExit(kWait), 0) << h.Dump();
    ExpectShellModes(h);
    // The program's last word on the cursor shows it: this terminal keeps
    // the cursor's visibility with the alternate screen, most (tmux, xterm,
    // kitty) do not, and leave the shell without a cursor otherwise.
    const std::string out = h.TakeOutput();
    const auto shown = out.rfind("\x1b[?25h");
    ASSERT_NE(shown, std::string::npos);
    const auto hidden = out.rfind("\x1b[?25l");
    EXPECT_TRUE(hidden == std::string::npos || hidden < shown);
  }
}

// A SIGCONT that follows no stop (or one after a stop the program could
// not see coming) takes nothing again: the modes come back, but each push
// of the take-over (the alternate screen, the two titles) stays one, and
// the end pops it once, so the user's title is back.
TEST(Suspend, AContinueWithoutAStopPushesNothingAgain) {
  TerminalHarness h;
  h.SetWindowTitle("the user's title");
  ASSERT_TRUE(StartAt(h, At::kMainScreen)) << h.Dump();
  std::string out = h.TakeOutput();
  const auto count = [&out](std::string_view bytes) {
    int n = 0;
    for (std::size_t at = out.find(bytes); at != std::string::npos; at = out.find(bytes, at + 1)) ++n;
    return n;
  };
  constexpr int kContinues = 3;
  for (int i = 1; i <= kContinues; ++i) {
    kill(h.Pid(), SIGCONT);
    // Every continue sends the keypad mode again: it has been taken.
    ASSERT_TRUE(h.WaitUntil([&] { return (out += h.TakeOutput(), count("\x1b=") == 1 + i); }, kWait))
        << i;
  }
  ExpectProgramModes(h, At::kMainScreen);
  EXPECT_TRUE(MainScreen(kLoopStatus).Diff(h).empty()) << h.Dump();
  h.SendKeys("\x1b");
  ASSERT_EQ(h.WaitForExit(kWait), 0) << h.Dump();
  out += h.TakeOutput();
  ExpectShellModes(h);
  // Entered once (the start's probe goes in and out again at once).
  EXPECT_EQ(count("\x1b[?1049h") - count("\x1b[?1049h\x1b[1;2H\x1b[?1049l"), 1);
  const std::vector<std::string>& titles = h.TitleSequences();
  EXPECT_EQ(std::count(titles.begin(), titles.end(), "push"), std::count(titles.begin(), titles.end(), "pop"))
      << testing::PrintToString(titles);
  EXPECT_GT(std::count(titles.begin(), titles.end(), "push"), 0);
  EXPECT_EQ(h.WindowTitle(), "the user's title");
}

// Whether the last word the program said about the cursor's visibility
// was "shown". libvterm brings back with the normal screen the visibility
// saved when the alternate screen was entered; xterm does not, so the
// bytes are what counts.
bool ShowsTheCursorLast(const std::string& output) {
  const std::size_t shown = output.rfind("\x1b[?25h");
  const std::size_t hidden = output.rfind("\x1b[?25l");
  return shown != std::string::npos && (hidden == std::string::npos || shown > hidden);
}

// The dialog hides the cursor; after a suspend and a continue, every end
// still shows it again in the user's shell (showing it for the suspend
// is not enough), and a crash undoes only what was actually done.
TEST(Suspend, AfterASuspendWithTheDialogOpenEveryEndShowsTheCursor) {
  struct Case {
    const char* name;
    int signal;  // 0: Esc
    bool crash;
  };
  const Case cases[] = {
      {"Esc", 0, false},          {"SIGTERM", SIGTERM, false}, {"SIGHUP", SIGHUP, false},
      {"SIGQUIT", SIGQUIT, false}, {"SIGSEGV", SIGSEGV, true},   {"SIGABRT", SIGABRT, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalHarness h;
    h.SetWindowTitle("user's title");
    const ExpectedScreen user = DrawUserScreen(h, 5);
    ASSERT_TRUE(StartAt(h, At::kDialog)) << h.Dump();
    kill(h.Pid(), SIGTSTP);
    ASSERT_TRUE(h.WaitForStop(kWait)) << h.Dump();
    kill(h.Pid(), SIGCONT);
    const ExpectedScreen dialog = DialogOverMainScreen(kLoopStatus, kNotAvailable);
    ASSERT_TRUE(h.WaitUntil([&] { return dialog.Diff(h).empty() && !h.CursorVisible(); }, kWait))
        << dialog.Diff(h);
    if (c.signal == 0) {
      h.SendKeys("\x1b");
    } else {
      kill(h.Pid(), c.signal);
    }
    const std::optional<int> exit = h.WaitForExit(kWait);
    ASSERT_TRUE(exit) << h.Dump();
    if (!c.crash) {
      EXPECT_EQ(*exit, 0);
    }
    ExpectShellModes(h);
    EXPECT_TRUE(ShowsTheCursorLast(h.TakeOutput()));
    EXPECT_TRUE(user.Diff(h).empty()) << user.Diff(h);
    EXPECT_EQ(h.WindowTitle(), "user's title");
  }
}

// A crash signal that comes while the program is stopped (the shell has
// the terminal) is taken once it is continued, before or after it has
// taken the terminal back (another thread may see it first): either way
// it undoes exactly what the program did, no title popped twice, no mode
// left behind.
TEST(Suspend, ACrashWhileStoppedLeavesTheShellsTerminalAsItIs) {
  TerminalHarness h;
  h.SetWindowTitle("user's title");
  const ExpectedScreen user = DrawUserScreen(h, 5);
  ASSERT_TRUE(StartAt(h, At::kMainScreen)) << h.Dump();
  kill(h.Pid(), SIGTSTP);
  ASSERT_TRUE(h.WaitForStop(kWait)) << h.Dump();
  kill(h.Pid(), SIGSEGV);
  kill(h.Pid(), SIGCONT);
  const std::optional<int> exit = h.WaitForExit(kWait);
  ASSERT_TRUE(exit) << h.Dump();
  if (kExactCrashSignal) {
    EXPECT_EQ(*exit, 128 + SIGSEGV);
  }
  const std::vector<std::string>& titles = h.TitleSequences();
  EXPECT_EQ(std::count(titles.begin(), titles.end(), "push"),
            std::count(titles.begin(), titles.end(), "pop"))
      << testing::PrintToString(titles);
  EXPECT_EQ(h.WindowTitle(), "user's title");
  ExpectShellModes(h);
  EXPECT_TRUE(user.Diff(h).empty()) << user.Diff(h);
}

// A terminal whose description says it cannot place the cursor (an Emacs
// shell buffer, a pipe logger) is refused before anything is drawn or
// opened, with a line that says why; a type nobody describes, or none at
// all, gets the minimal set and the whole program.
TEST(TerminalTypes, OneThatCannotPlaceTheCursorIsRefusedBeforeAnythingIsDrawn) {
  struct Case {
    std::optional<std::string> term;
    bool refused;
  } cases[] = {{"dumb", true}, {"lpr", true}, {"no-such-terminal", false}, {std::nullopt, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term.value_or("(unset)"));
    TerminalHarness h;
    h.SetEnv("TERM", c.term);
    if (!c.refused) {
      ASSERT_TRUE(StartAt(h, At::kMainScreen)) << h.Dump();
      h.SendKeys("\x1b");
      ASSERT_EQ(h.WaitForExit(kWait), 0) << h.Dump();
      ExpectShellModes(h);
      continue;
    }
    // The port would show a dialog, were it opened.
    h.MapPort(1, h.MissingPath());
    h.Start();
    ASSERT_EQ(h.WaitForExit(kWait), 1) << h.Dump();
    EXPECT_EQ(h.Stderr(), "tovirelan: TERM=" + *c.term +
                              " names a terminal that cannot place the cursor; tovirelan needs a "
                              "full-screen terminal (TERM=xterm-256color, vt100, linux ...)\n");
    EXPECT_EQ(h.BytesFromProgram(), 0u) << testing::PrintToString(h.TakeOutput());
    EXPECT_TRUE(h.ModesAsAtStart());
  }
}

// Without a terminfo database to read (a private mount namespace with an
// empty directory over each of its places), or with too few descriptors
// left to open it, the program still shows its screen with the minimal set
// and ends as always.
TEST(TerminalTypes, WithoutATerminfoDatabaseTheMinimalSetDrawsTheScreen) {
  const bool namespaces = geteuid() == 0 && std::system("unshare -m true 2>/dev/null") == 0;
  struct Case {
    const char* name;
    bool hide_terminfo;  // in a private mount namespace
    const char* limit;   // the shell's ulimit -n, or none
  } cases[] = {{"no terminfo", true, nullptr}, {"5 descriptors", false, "5"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.hide_terminfo && !namespaces) {
      std::cout << "skipped: no private mount namespace (unshare -m) here\n";
      continue;
    }
    if (c.limit && kSanitizerBuild) {
      std::cout << "skipped: the sanitizers' run-time needs descriptors of its own\n";
      continue;
    }
    TerminalHarness h;
    h.MapPort(1, "loop");
    std::string script;
    if (c.hide_terminfo) {
      const std::string empty = h.TempDir() + "/empty";
      ASSERT_EQ(mkdir(empty.c_str(), 0755), 0);
      for (const char* dir : {"/usr/share/terminfo", "/usr/lib/terminfo", "/lib/terminfo", "/etc/terminfo"})
        script += std::string("[ -d ") + dir + " ] && mount --bind " + empty + " " + dir + "; ";
      // Nothing of it may be left to read.
      script += "infocmp xterm >/dev/null 2>&1 && exit 9; ";
    }
    if (c.limit) script += std::string("ulimit -n ") + c.limit + "; ";
    script += std::string("exec ") + kProgram;
    if (c.hide_terminfo)
      h.Start({"-m", "--", "/bin/sh", "-c", script}, "/usr/bin/unshare");
    else
      h.Start({"-c", script}, "/bin/sh");
    ASSERT_TRUE(h.WaitUntil([&] { return MainScreen(kLoopStatus).Diff(h).empty(); }, kWait))
        << h.Dump() << h.Stderr();
    ExpectProgramModes(h, At::kMainScreen);
    h.SendKeys("\x1b");
    ASSERT_EQ(h.WaitForExit(kWait), 0) << h.Dump();
    ExpectShellModes(h);
  }
}

TEST(KeypadEnter, SendsInTheSendPaneAndIsOkInTheDialog) {
  {
    SCOPED_TRACE("send pane");
    TerminalHarness h;
    ASSERT_TRUE(StartAt(h, At::kMainScreen)) << h.Dump();
    h.SendKeys("65");
    h.SendKeypadEnter();
    // The value comes back through the loopback plug.
    EXPECT_TRUE(h.WaitForText(3, 42, "  65 ", kWait)) << h.Dump();
    EXPECT_TRUE(h.WaitForText(3, 11, "übertragen", kWait)) << h.Dump();
  }
  {
    SCOPED_TRACE("dialog");
    TerminalHarness h;
    ASSERT_TRUE(StartAt(h, At::kDialog)) << h.Dump();
    ASSERT_EQ(h.Bells(), 1);
    h.SendKeypadEnter();
    // OK: the open runs again and fails again, with a second beep.
    EXPECT_TRUE(h.WaitUntil([&] { return h.Bells() == 2; }, kWait)) << h.Dump();
  }
}

TEST(Retry, TheDialogIsGoneFromTheScreenWhileTheFailedStepRunsAgain) {
  PtyDevice port;  // no modem lines: every open waits 1.15 s, then fails
  TerminalHarness h;
  h.MapPort(1, port.SlavePath());
  h.Start();
  const ExpectedScreen dialog = DialogOverMainScreen(kLoopStatus, "Zeitüberschreitung am COM-Port");
  ASSERT_TRUE(h.WaitUntil([&] { return dialog.Diff(h).empty(); }, kWait)) << dialog.Diff(h);
  h.SendKeys("\r");
  // Well before the handshake wait of the retry is over ...
  EXPECT_TRUE(h.WaitUntil([&] { return ShowsMainScreen(h, kLoopStatus); }, milliseconds(800)))
      << MainScreen(kLoopStatus).Diff(h);
  // ... and the dialog is back once it has failed again.
  EXPECT_TRUE(h.WaitUntil([&] { return h.Bells() == 2 && dialog.Diff(h).empty(); }, kWait))
      << dialog.Diff(h);
}

TEST(NoAlternateScreen, EscAndACrashNeverLeaveTheProgramsScreenBehind) {
  struct Case {
    const char* term;
    bool terminal_has_alt_screen;
    bool user_screen_back;  // else a cleared screen, cursor at the top
    int crash_signal;       // 0: Esc
  };
  const Case cases[] = {
      // The Linux console is never asked (its parser would print the
      // question); a pseudo-terminal has no console memory.
      {"linux", true, false, 0},
      {"vt100", true, true, 0},
      {"vt100", false, false, 0},
      {"linux", true, false, SIGSEGV},
      {"vt100", true, true, SIGSEGV},
      {"vt100", false, false, SIGSEGV},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.term) + (c.terminal_has_alt_screen ? ", with" : ", without") +
                 " an alternate screen" + (c.crash_signal != 0 ? ", a crash" : ", Esc"));
    TerminalHarness h;
    h.SetAltScreen(c.terminal_has_alt_screen);
    h.SetEnv("TERM", c.term);
    const ExpectedScreen user = DrawUserScreen(h, 5);
    h.MapPort(1, "loop");
    h.Start();
    ASSERT_TRUE(h.WaitForText(1, 1, std::string(kTitleLine), kWait)) << h.Dump();
    ASSERT_TRUE(h.WaitForText(25, 1, kLoopStatus, kWait)) << h.Dump();
    if (c.crash_signal != 0) {
      kill(h.Pid(), c.crash_signal);
      ASSERT_TRUE(h.WaitForExit(kWait)) << h.Dump();
    } else {
      h.SendKeys("\x1b");
      ASSERT_EQ(h.WaitForExit(kWait), 0) << h.Dump();
    }
    if (c.user_screen_back) {
      EXPECT_TRUE(user.Diff(h).empty()) << user.Diff(h);
      EXPECT_EQ(h.Cursor(), std::make_pair(5, 1));
    } else {
      for (int row = 1; row <= 25; ++row) ASSERT_EQ(h.Text(row), std::string(80, ' ')) << h.Dump();
      EXPECT_EQ(h.Cursor(), std::make_pair(1, 1));
    }
    ExpectShellModes(h);
  }
}

// A terminal without colours (TERM=vt100): the dialog over the main
// screen in bold and reverse, so that the user tells the parts apart: the
// panes plain, the status line reversed, the dialog reversed and bold, its
// focused OK button bold only. Every cell in its rendition, none in a
// colour, and no terminfo delay ("$<5>") shown as text.
TEST(NoColours, TheDialogItsFocusedButtonTheStatusLineAndThePanesStandApart) {
  struct Look {
    bool bold, reverse;
  };
  // The attributes of this screen as they look without colours.
  const std::map<std::uint8_t, Look> looks = {
      {0x07, {false, false}}, {0x17, {false, false}},  // outside, shadow; panes
      {0x70, {false, true}},  {0x20, {false, true}},   // status line; button face
      {0x7F, {true, true}},   {0x7E, {true, true}},    // dialog; its title
      {0x7A, {true, true}},   {0x2F, {true, false}}};  // close box mark; focused OK
  TerminalHarness h;
  h.SetEnv("TERM", "vt100");
  h.MapPort(1, h.MissingPath());
  h.Start();
  const ExpectedScreen want = DialogOverMainScreen(kLoopStatus, kNotAvailable);
  const auto differing = [&] {
    std::string out;
    for (int r = 1; r <= ExpectedScreen::kRows; ++r)
      for (int c = 1; c <= ExpectedScreen::kCols; ++c) {
        const ScreenCell& w = want.At(r, c);
        const auto look = looks.find(w.attr);
        if (look == looks.end()) return "an attribute not in the table: " + std::to_string(w.attr);
        const ScreenCell got = h.Cell(r, c);
        if (got.ch != w.ch || got.attr != (look->second.reverse ? 0x70 : 0x07) ||
            h.Bold(r, c) != look->second.bold)
          out += "row " + std::to_string(r) + " col " + std::to_string(c) + " ";
      }
    return out;
  };
  EXPECT_TRUE(h.WaitUntil([&] { return differing().empty(); }, kWait)) << differing() << "\n"
                                                                       << h.Dump();
}

TEST(HiddenDialog, TakesNoClicksWhileTheTerminalIsTooSmall) {
  TerminalHarness h;
  ASSERT_TRUE(StartAt(h, At::kDialog)) << h.Dump();
  h.Resize(20, 70);
  ASSERT_TRUE(h.WaitUntil([&] { return h.Text(1, 1, 8) == "Fenster "; }, kWait)) << h.Dump();
  // Where the close box and the OK button are when the dialog is shown.
  h.Click(7, 25);
  h.Click(13, 37);
  EXPECT_FALSE(h.WaitForExit(milliseconds(300))) << "a hidden close box ended the program";
  EXPECT_EQ(h.Bells(), 1) << "a hidden OK button ran the open again";
  h.Resize(25, 80);
  const ExpectedScreen dialog = DialogOverMainScreen(kLoopStatus, kNotAvailable);
  EXPECT_TRUE(h.WaitUntil([&] { return dialog.Diff(h).empty(); }, kWait)) << dialog.Diff(h);
  // Shown again, it answers the mouse.
  h.Click(7, 25);
  EXPECT_EQ(h.WaitForExit(kWait), 0) << h.Dump();
}

}  // namespace
}  // namespace tov::test
