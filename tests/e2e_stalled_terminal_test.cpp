// A terminal that stops reading (a stalled ssh session, a stopped
// emulator), end to end: the program has filled its queue with screen
// updates and the harness reads nothing more. Every end (a signal, Esc, a
// crash; in colour and with the monochrome pen) still comes
// within a bound, with DTR and RTS dropped before the
// terminal is waited on; once the terminal reads again it gets the user's
// screen and modes back.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "fixtures/terminal_harness.h"
#include "fixtures/terminal_harness_screens.h"

namespace tov::test {
namespace {

using std::chrono::milliseconds;

const milliseconds kWait(20000);
const std::string kStatus = " COM1:1200,N,8,1";

#ifdef TOVIRELAN_TSAN
constexpr bool kExactCrashSignal = false;
#else
constexpr bool kExactCrashSignal = true;
#endif

// Far more than a pseudo-terminal holds (about 68 kB): every size change
// repaints the whole terminal, several kB each.
void FillTheTerminalsQueue(TerminalHarness& h) {
  for (int i = 0; i < 40; ++i) {
    h.Resize(i % 2 == 0 ? 40 : 25, i % 2 == 0 ? 132 : 80);
    std::this_thread::sleep_for(milliseconds(20));
  }
  // Longer than a running program waits for a terminal that takes nothing.
  std::this_thread::sleep_for(milliseconds(1500));
}

TEST(StalledTerminal, EveryEndComesInTimeWithTheLinesDroppedFirst) {
  struct Case {
    const char* name;
    int signal;        // sent to the program, or
    const char* keys;  // typed
    bool crash;
    // vt100: no colours, the monochrome pen.
    const char* term = "xterm-256color";
  };
  const Case cases[] = {
      {"SIGTERM", SIGTERM, nullptr, false},
      {"SIGHUP", SIGHUP, nullptr, false},
      {"Esc", 0, "\x1b", false},
      {"SIGSEGV", SIGSEGV, nullptr, true},
      {"SIGTERM, without colours", SIGTERM, nullptr, false, "vt100"},
      {"SIGSEGV, without colours", SIGSEGV, nullptr, true, "vt100"},
      {"Esc, without colours", 0, "\x1b", false, "vt100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyDevice port;
    TerminalHarness h;
    h.GiveModemLinesToPtys();
    h.SetEnv("TERM", c.term);
    h.MapPort(1, port.SlavePath());
    const ExpectedScreen user = DrawUserScreen(h, 5);
    h.Start();
    // The port is opened once the main screen is shown.
    ASSERT_TRUE(h.WaitUntil(
        [&] { return h.Text(25, 1, 16) == kStatus && h.ModemLines() == "DTR=1 RTS=1"; }, kWait))
        << h.Dump();

    FillTheTerminalsQueue(h);
    ASSERT_TRUE(h.Running()) << "the repaints ended the program";
    const auto asked = std::chrono::steady_clock::now();
    if (c.signal != 0) {
      kill(h.Pid(), c.signal);
    } else {
      h.SendKeys(c.keys);
    }
    if (c.crash) {
      // The lines drop while the crash still waits on the terminal.
      bool dropped_while_running = false;
      while (std::chrono::steady_clock::now() - asked < kWait) {
        const bool running = h.Running();
        if (h.ModemLines() == "DTR=0 RTS=0") {
          dropped_while_running = running;
          break;
        }
        if (!running) break;
        std::this_thread::sleep_for(milliseconds(1));
      }
      EXPECT_TRUE(dropped_while_running) << "DTR and RTS dropped before the terminal was written";
    }
    const std::optional<int> exit = h.WaitForExitUnread(kWait);
    ASSERT_TRUE(exit) << "the program waits on a terminal that does not read";
    // A bound that holds under a sanitizer on a busy machine; the program
    // itself needs about a second (the running write's wait, then the
    // end's).
    EXPECT_LT(std::chrono::steady_clock::now() - asked, milliseconds(8000));
    EXPECT_EQ(h.ModemLines(), "DTR=0 RTS=0");
    if (!c.crash) {
      EXPECT_EQ(*exit, 0);
    } else if (kExactCrashSignal) {
      EXPECT_EQ(*exit, 128 + c.signal);
    }

    // The terminal reads again: the user's screen and modes come back.
    h.PumpFor(milliseconds(300));
    EXPECT_FALSE(h.AltScreen());
    EXPECT_FALSE(h.MouseReporting());
    EXPECT_TRUE(h.CursorVisible());
    EXPECT_TRUE(h.ModesAsAtStart());
    EXPECT_EQ(h.KeypadEnterBytes(), "\n");
    EXPECT_TRUE(user.Diff(h).empty()) << user.Diff(h);
  }
}

}  // namespace
}  // namespace tov::test
