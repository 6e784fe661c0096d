// The main screen end to end: all 2000 cells as the user's terminal shows
// them for the ports of the command line, and a terminal too small for it.
#include <gtest/gtest.h>

#include "fixtures/terminal_harness.h"
#include "fixtures/terminal_harness_screens.h"

namespace tov::test {
namespace {

using std::chrono::milliseconds;

const milliseconds kWait(5000);

TEST(MainScreen, ShowsEveryCellForThePortOfTheCommandLine) {
  struct Case {
    std::vector<std::string> args;
    int port;
    const char* status;
  };
  const Case cases[] = {
      {{}, 1, " COM1:1200,N,8,1"},
      {{"/COM3"}, 3, " COM3:1200,N,8,1"},
      {{"/com4"}, 4, " COM4:1200,N,8,1"},
      {{"/X", "/COM2"}, 2, " COM2:1200,N,8,1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    TerminalHarness h;
    h.MapPort(c.port, "loop");
    h.Start(c.args);
    const ExpectedScreen expected = MainScreen(c.status);
    EXPECT_TRUE(h.WaitUntil([&] { return expected.Diff(h).empty(); }, kWait)) << expected.Diff(h);
    EXPECT_TRUE(h.Running());
  }
}

// A terminal at the end of a slow link answers the start's questions late:
// the whole main screen is there while the answers are still on their way
// (no key look or probe of the start waits for them), and the program
// still takes them.
TEST(MainScreen, IsDrawnWhileTheTerminalsAnswersAreStillComing) {
  TerminalHarness h;
  h.MapPort(1, "loop");
  h.SetAnswerDelay(milliseconds(150));
  h.Start();
  const ExpectedScreen expected = MainScreen(" COM1:1200,N,8,1");
  bool held_when_drawn = false;
  ASSERT_TRUE(h.WaitUntil(
      [&] {
        held_when_drawn = h.AnswersHeld();
        return expected.Diff(h).empty();
      },
      kWait))
      << expected.Diff(h);
  EXPECT_TRUE(held_when_drawn);
  EXPECT_TRUE(h.WaitUntil([&] { return !h.AnswersHeld(); }, kWait));
  h.PumpFor(milliseconds(100));
  EXPECT_TRUE(expected.Diff(h).empty()) << expected.Diff(h);
  EXPECT_TRUE(h.Running());
}

TEST(MainScreen, ASmallTerminalShowsANoticeUntilItIsLargeEnough) {
  TerminalHarness h(20, 60);
  h.MapPort(1, "loop");
  h.Start();
  // A notice naming the size it needs, and nothing of the main screen cut
  // to size.
  const auto notice_shown = [&] {
    for (int row = 1; row <= 20; ++row)
      if (h.Text(row).find("80 x 25") != std::string::npos) return true;
    return false;
  };
  ASSERT_TRUE(h.WaitUntil(notice_shown, kWait)) << h.Dump();
  h.PumpFor(milliseconds(200));
  for (int row = 1; row <= 20; ++row) {
    EXPECT_EQ(h.Text(row).find("SENDEN"), std::string::npos) << h.Dump();
    EXPECT_EQ(h.Text(row).find(":1200,N,8,1"), std::string::npos) << h.Dump();
  }

  h.Resize(25, 80);
  const ExpectedScreen expected = MainScreen(" COM1:1200,N,8,1");
  EXPECT_TRUE(h.WaitUntil([&] { return expected.Diff(h).empty(); }, kWait)) << expected.Diff(h);

  // A larger terminal shows the screen at the top left.
  h.Resize(30, 100);
  EXPECT_TRUE(h.WaitUntil([&] { return expected.Diff(h).empty(); }, kWait)) << expected.Diff(h);
}

}  // namespace
}  // namespace tov::test
