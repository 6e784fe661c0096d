// The terminal harness itself, driven by small shell programs whose output
// is known: cells and colours, the answer to a cursor position request,
// keys and mouse reports reaching the program, the alternate screen, a
// resize, the clean environment, exit codes and the clean-up of the child.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>

#include "fixtures/terminal_harness.h"

namespace tov::test {
namespace {

using std::chrono::milliseconds;

const milliseconds kWait(5000);
const std::string kShell = "/bin/sh";
// The script that reads the cursor reply uses read -d, which POSIX sh lacks, so it has to run in
// bash.
const std::string kBash = "/bin/bash";

// The background is the high four bits of an attribute and the foreground the low four: "92;104"
// is bright green (10) on bright blue (9), so 0x9A.
TEST(TerminalHarness, ReadsCharactersAndColoursAsPcAttributes) {
  struct Case {
    const char* sgr;
    std::uint8_t attr;
  };
  // ANSI 4 is PC blue (1), ANSI 1 is PC red (4), ANSI 6 is PC cyan (3),
  // ANSI 3 is PC brown (6); 90-97 and 100-107 are the bright halves.
  const Case cases[] = {
      {"0", 0x07},     {"37;44", 0x17}, {"30;47", 0x70}, {"97;47", 0x7F},  {"93;47", 0x7E},
      {"30;42", 0x20}, {"97;41", 0x4F}, {"36;43", 0x63}, {"92;104", 0x9A}, {"38;5;11;48;5;4", 0x1E},
  };
  std::string script = "printf '";
  for (const Case& c : cases) script += "\\033[" + std::string(c.sgr) + "m\xc3\xbc";  // ü
  script += "\\033[0m'; sleep 5";
  TerminalHarness h;
  h.Start({"-c", script}, kShell);
  // One column per ü: after ten of them the cursor stands in column 11, so by then every cell
  // checked below has been written.
  ASSERT_TRUE(h.WaitUntil([&] { return h.Cursor().second == 1 + int(std::size(cases)); }, kWait))
      << h.Dump();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].sgr);
    EXPECT_EQ(h.Cell(1, int(i) + 1).ch, U'ü');
    EXPECT_EQ(h.Cell(1, int(i) + 1).attr, cases[i].attr);
  }
  EXPECT_EQ(h.Text(1, 1, 3), "üüü");
  EXPECT_EQ(h.Cell(2, 1).ch, U' ');
}

TEST(TerminalHarness, AnswersCursorPositionRequests) {
  TerminalHarness h;
  // The reply ends in R with no newline, so line mode would hold it back, and echo would draw it
  // on the screen. The shell strips the leading ESC, which leaves "[3;5" to print.
  h.Start({"-c",
           "stty -echo -icanon; printf '\\033[3;5H\\033[6n'; IFS= read -r -d R reply; "
           "printf '\\033[10;1Hgot:%s' \"${reply#?}\"; sleep 5"},
          kBash);
  EXPECT_TRUE(h.WaitForText(10, 1, "got:[3;5", kWait)) << h.Dump();
}

TEST(TerminalHarness, SendsKeysAndSgrMouseReports) {
  TerminalHarness h;
  // head stops after exactly 34 bytes: 3 for the keys and 31 for the three reports. "ready" comes
  // after stty, so no key arrives while the terminal would still echo it or turn \r into a
  // newline.
  h.Start({"-c",
           "stty raw -echo; printf 'ready'; head -c 34 | od -An -c | tr -s ' ' > out; "
           "printf '\\033[2;1H%s' \"$(tr -d '\\n' < out)\"; sleep 5"},
          kBash);
  ASSERT_TRUE(h.WaitForText(1, 1, "ready", kWait));
  h.SendKeys("65\r");
  // The calls take row then column, but the report carries the column first: 13, 36 becomes
  // "0;36;13". A drag adds 32 to the button, and a release ends in m instead of M.
  h.MousePress(13, 36);  // 11 bytes
  h.MouseDrag(7, 40);    // 11 bytes
  h.MouseRelease(7, 4);  //  9 bytes
  EXPECT_TRUE(h.WaitForText(
      2, 1, " 6 5 \\r 033 [ < 0 ; 3 6 ; 1 3 M 033 [ < 3 2 ; 4 0 ; 7 M 033 [ < 0 ; 4 ; 7 m", kWait))
      << h.Dump();
}

TEST(TerminalHarness, TracksTheAlternateScreenAndMouseModeAndKeepsThePreFilledScreen) {
  TerminalHarness h;
  h.Feed("\x1b[2J\x1b[Hline one\r\n\x1b[31mline two\x1b[0m\r\n");
  // The pause leaves time to see the alternate screen. Mouse mode goes off before the screen
  // switches back, so once AltScreen is false the mouse state is settled too; 1006 stays set and
  // must not count as reporting.
  h.Start({"-c",
           "printf '\\033[?1049h\\033[?1002h\\033[?1006h\\033[Halternate'; sleep 0.3; "
           "printf '\\033[?1002l\\033[?1049l'; sleep 5"},
          kShell);
  ASSERT_TRUE(h.WaitUntil([&] { return h.AltScreen(); }, kWait));
  EXPECT_TRUE(h.WaitForText(1, 1, "alternate", kWait));
  EXPECT_TRUE(h.MouseReporting());
  ASSERT_TRUE(h.WaitUntil([&] { return !h.AltScreen(); }, kWait));
  EXPECT_FALSE(h.MouseReporting());
  EXPECT_EQ(h.Text(1, 1, 9), "line one ");
  EXPECT_EQ(h.Text(2, 1, 8), "line two");
  EXPECT_EQ(h.Cell(2, 1).attr, 0x04);
  // Leaving the alternate screen also brings back the cursor, which the two fed lines had left at
  // the start of row 3.
  EXPECT_EQ(h.Cursor(), std::make_pair(3, 1));
}

// A terminal with margins says so when asked for the mode (reset: 2);
// one told to have none says "not recognised" (0), as VTE does.
TEST(TerminalHarness, AnswersTheMarginsQuestionAsTold) {
  const struct {
    bool answered;
    const char* answer;
  } cases[] = {{true, "E[?69;2$y"}, {false, "E[?69;0$y"}};
  for (const auto& c : cases) {
    TerminalHarness h;
    h.SetMarginsAnswered(c.answered);
    // The answer is 9 bytes without a newline, hence raw mode and dd's count. tr turns its ESC
    // into E so that it shows as text instead of acting on the terminal.
    h.Start({"-c",
             "stty raw -echo; printf '\\033[?69$p'; a=$(dd bs=1 count=9 2>/dev/null); "
             "printf '\\033[H\\033[2J'; printf '%s' \"$a\" | tr '\\033' E; sleep 5"},
            kShell);
    EXPECT_TRUE(h.WaitForText(1, 1, c.answer, kWait)) << c.answered << "\n" << h.Dump();
  }
}

TEST(TerminalHarness, ResizeReachesTheProgram) {
  TerminalHarness h(20, 60);
  // The shell runs a trap only once the current command has ended, so the loop sleeps in short
  // steps. "ready" follows the trap, as a WINCH before it would be ignored.
  h.Start({"-c",
           "trap 'printf \"\\033[1;1Hsize %s\" \"$(stty size)\"' WINCH; printf 'ready'; "
           "while :; do sleep 0.05; done"},
          kBash);
  ASSERT_TRUE(h.WaitForText(1, 1, "ready", kWait));
  h.Resize(25, 80);
  EXPECT_TRUE(h.WaitForText(1, 1, "size 25 80", kWait)) << h.Dump();
  EXPECT_EQ(h.Rows(), 25);
}

TEST(TerminalHarness, RunsTheProgramInACleanEnvironment) {
  TerminalHarness h;
  h.SetEnv("EXTRA", "x");
  h.MapPort(2, "loop");
  // ${LANG-unset} prints "unset" only if LANG is not set at all; an empty value would print
  // nothing. For the three ports not mapped here, a path under /dev would add "real", and each m
  // stands for a path that does not exist.
  h.Start({"-c",
           "printf '%s|%s|%s|%s|' \"$TERM\" \"${LANG-unset}\" \"$TOVIRELAN_COM2\" \"$EXTRA\"; "
           "for n in 1 3 4; do eval p=\\$TOVIRELAN_COM$n; "
           "case $p in /dev/*) printf real;; esac; test -e \"$p\" || printf m; done; sleep 5"},
          kShell);
  EXPECT_TRUE(h.WaitForText(1, 1, "xterm-256color|unset|loop|x|mmm", kWait)) << h.Dump();
}

TEST(TerminalHarness, ReportsTheExitCodeAndTheLastOutput) {
  TerminalHarness h;
  h.Start({"-c", "printf 'bye'; exit 3"}, kShell);
  EXPECT_EQ(h.WaitForExit(kWait), 3);
  EXPECT_EQ(h.Text(1, 1, 3), "bye");
  EXPECT_FALSE(h.Running());
}

TEST(TerminalHarness, KillsAndReapsTheChildItLeavesRunning) {
  // Declared outside the block so that it outlives the harness, whose destructor has to end the
  // child.
  pid_t pid;
  {
    TerminalHarness h;
    h.Start({"100"}, "/bin/sleep");
    pid = h.Pid();
    EXPECT_TRUE(h.Running());
    EXPECT_FALSE(h.WaitForExit(milliseconds(100)));
  }
  // Signal 0 only asks whether the process exists. A killed child that nobody waited for would
  // still be found, so ESRCH shows that it was reaped as well.
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST(TerminalHarness, RunsAProgramWithItsOutputToAPipe) {
  const PipeResult r =
      RunToPipe({"-c", "test -t 1 || printf 'pipe:'; printf '%s' \"$TERM\"; exit 4"}, {}, kShell);
  EXPECT_EQ(r.output, "pipe:xterm-256color");
  EXPECT_EQ(r.exit_code, 4);
}

TEST(PtyDevice, IsATerminalDeviceTheTestHolds) {
  PtyDevice pty;
  TerminalHarness h;
  h.MapPort(2, pty.SlavePath());
  // The x is written to the slave side and has to come out at the master; "ok" appears only if the
  // mapped path is a character device and the write succeeded.
  h.Start({"-c",
           "test -c \"$TOVIRELAN_COM2\" && printf 'x' > \"$TOVIRELAN_COM2\" && printf ok; sleep 5"},
          kShell);
  EXPECT_TRUE(h.WaitForText(1, 1, "ok", kWait)) << h.Dump();
  char c = 0;
  EXPECT_TRUE(h.WaitUntil([&] { return read(pty.MasterFd(), &c, 1) == 1; }, kWait));
  EXPECT_EQ(c, 'x');
}

}  // namespace
}  // namespace tov::test
