// Panes that fill and scroll, end to end, on terminals that scroll in
// different ways: with left and right margins (xterm), with a scroll region
// but no margins and no background-colour erase (screen), with a region and
// background-colour erase but no margins and no scrolling by count (the
// Linux console), and with neither (a description made here without them).
// Values come in from the far end of a pseudo-terminal port (receive only)
// or come back through the loopback plug (echo, both panes busy); after
// every value all 2000 cells must be what the panes hold.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <fstream>
#include <string>

#include "fixtures/terminal_harness.h"
#include "fixtures/terminal_harness_screens.h"

namespace tov::test {
namespace {

using std::chrono::milliseconds;

const milliseconds kWait(5000);
const std::string kStatus = " COM1:1200,N,8,1";
// Enough values to fill a pane and scroll it several times.
constexpr int kValues = 26;

// The 20 latest values of a pane, oldest first.
struct Pane {
  std::deque<int> values;
  void Add(int v) {
    values.push_back(v);
    if (values.size() > 20) values.pop_front();
  }
};

ExpectedScreen Expected(const Pane& sent, const Pane& received) {
  ExpectedScreen s = MainScreen(kStatus);
  for (std::size_t k = 0; k < sent.values.size(); ++k) {
    s.Put(3 + int(k), 3, std::to_string(sent.values[k]), 0x17);
    s.Put(3 + int(k), 11, "übertragen", 0x17);
  }
  for (std::size_t k = 0; k < received.values.size(); ++k)
    s.Put(3 + int(k), 44, std::to_string(received.values[k]), 0x17);
  return s;
}

// A terminal description without a scroll region, margins or scrolling by
// count, compiled into a directory of its own.
std::string PlainTerminfo(const std::string& dir) {
  const std::string source = dir + "/plain.src";
  std::ofstream(source) << "tov-plain|xterm without scrolling,\n"
                           "\tcsr@, indn@, ind@, smglr@, smglp@, mgc@, use=xterm-256color,\n";
  const std::string command = "tic -x -o " + dir + "/terminfo " + source + " 2>/dev/null";
  return std::system(command.c_str()) == 0 ? dir + "/terminfo" : std::string();
}

struct Case {
  const char* name;
  const char* term;  // nullptr: the description made here
  bool echo;         // values typed and echoed by the loopback plug
};

class ScrollingPanes : public ::testing::TestWithParam<Case> {};

TEST_P(ScrollingPanes, EveryCellAfterEveryValue) {
  const Case& c = GetParam();
  TerminalHarness h;
  if (c.term) {
    h.SetEnv("TERM", c.term);
  } else {
    const std::string terminfo = PlainTerminfo(h.TempDir());
    if (terminfo.empty()) GTEST_SKIP() << "tic is not there";
    h.SetEnv("TERMINFO", terminfo);
    h.SetEnv("TERM", "tov-plain");
  }
  PtyDevice line;
  if (c.echo) {
    h.MapPort(1, "loop");
  } else {
    h.GiveModemLinesToPtys();
    h.MapPort(1, line.SlavePath());
  }
  h.Start();
  Pane sent, received;
  ASSERT_TRUE(h.WaitUntil([&] { return Expected(sent, received).Diff(h).empty(); }, kWait))
      << Expected(sent, received).Diff(h);
  if (!c.echo) {
    // The port is open once its lines are up and what it held before is
    // thrown away; only then does the far end start.
    ASSERT_TRUE(h.WaitUntil([&] { return h.ModemLines() == "DTR=1 RTS=1"; }, kWait));
    h.PumpFor(milliseconds(100));
  }
  for (int i = 0; i < kValues; ++i) {
    const int value = (i * 37 + 11) % 256;
    SCOPED_TRACE("value " + std::to_string(i) + ": " + std::to_string(value));
    if (c.echo) {
      h.SendKeys(std::to_string(value) + "\r");
      sent.Add(value);
    } else {
      const auto byte = static_cast<unsigned char>(value);
      ASSERT_EQ(write(line.MasterFd(), &byte, 1), 1);
    }
    received.Add(value);
    const ExpectedScreen expected = Expected(sent, received);
    ASSERT_TRUE(h.WaitUntil([&] { return expected.Diff(h).empty(); }, kWait)) << expected.Diff(h);
  }
  // Nothing more comes: the screen stays as it is.
  h.PumpFor(milliseconds(50));
  EXPECT_EQ(Expected(sent, received).Diff(h), "");
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, ScrollingPanes,
    ::testing::Values(Case{"ReceiveOnlyWithMargins", "xterm-256color", false},
                      Case{"EchoWithMargins", "xterm-256color", true},
                      Case{"ReceiveOnlyWithoutMarginsOrBce", "screen-256color", false},
                      Case{"EchoWithoutMarginsOrBce", "screen-256color", true},
                      Case{"ReceiveOnlyRegionAndBceNoMargins", "linux", false},
                      Case{"EchoWithoutAnyScrolling", nullptr, true}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The scroll region and margins set for a pane are the program's: at every
// end, a crash included, and while it is stopped, the shell scrolls the
// whole screen again.
TEST(ScrolledPanes, EveryEndGivesTheShellTheWholeScreenToScroll) {
  struct End {
    const char* name;
    int signal;  // 0: Esc
  };
  for (const End end : {End{"Esc", 0}, End{"SIGTERM", SIGTERM}, End{"SIGSEGV", SIGSEGV},
                        End{"SIGTSTP", SIGTSTP}}) {
    SCOPED_TRACE(end.name);
    TerminalHarness h;
    PtyDevice line;
    h.GiveModemLinesToPtys();
    h.MapPort(1, line.SlavePath());
    h.Start();
    Pane none, received;
    ASSERT_TRUE(h.WaitUntil([&] { return h.ModemLines() == "DTR=1 RTS=1"; }, kWait));
    h.PumpFor(milliseconds(100));
    for (int i = 0; i < 22; ++i) {
      const auto byte = static_cast<unsigned char>(i + 1);
      ASSERT_EQ(write(line.MasterFd(), &byte, 1), 1);
      received.Add(i + 1);
    }
    const ExpectedScreen expected = Expected(none, received);
    ASSERT_TRUE(h.WaitUntil([&] { return expected.Diff(h).empty(); }, kWait)) << expected.Diff(h);
    if (end.signal == 0) {
      h.SendKeys("\x1b");
    } else {
      kill(h.Pid(), end.signal);
    }
    if (end.signal == SIGTSTP) {
      ASSERT_TRUE(h.WaitUntil([&] { return !h.AltScreen(); }, kWait));
      h.PumpFor(milliseconds(100));
    } else {
      ASSERT_TRUE(h.WaitForExit(kWait)) << h.Dump();
    }
    // Three lines written at the bottom row scroll the whole screen by three.
    h.Feed("\x1b[1;1Hfirst\x1b[4;1Hfourth");
    h.Feed("\x1b[25;1H\r\na\r\nb\r\nc");
    EXPECT_EQ(h.Text(1, 1, 6), "fourth") << h.Dump();
    if (end.signal == SIGTSTP) {
      kill(h.Pid(), SIGCONT);
      // Back in the program, the whole screen is repainted.
      EXPECT_TRUE(h.WaitUntil([&] { return expected.Diff(h).empty(); }, kWait)) << expected.Diff(h);
    }
  }
}

}  // namespace
}  // namespace tov::test
