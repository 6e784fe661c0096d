// The error dialog answered with the mouse, through the terminal's SGR
// mouse reports: a click on OK runs the failed step again, a press on OK
// released elsewhere does nothing, and a drag on the title line moves the
// dialog, where the next one then opens.
#include <gtest/gtest.h>

#include "fixtures/terminal_harness.h"
#include "fixtures/terminal_harness_screens.h"

namespace tov::test {
namespace {

using std::chrono::milliseconds;

const milliseconds kWait(5000);
const char* const kStatus = " COM3:1200,N,8,1";
const char* const kText = "Gerät nicht verfügbar";

ExpectedScreen DialogAt(int top, int left) {
  ExpectedScreen s = MainScreen(kStatus);
  DrawErrorDialog(s, top, left, kText);
  return s;
}

TEST(ErrorDialogMouse, ClickOnOkRetriesAndADraggedDialogReopensWhereItWasLeft) {
  TerminalHarness h;
  h.MapPort(3, h.MissingPath());
  h.Start({"/COM3"});
  const ExpectedScreen first = DialogAt(7, 23);
  ASSERT_TRUE(h.WaitUntil([&] { return first.Diff(h).empty(); }, kWait)) << first.Diff(h);
  EXPECT_TRUE(h.WaitUntil([&] { return h.MouseReporting(); }, kWait));

  // Pressed on OK and released outside it: nothing.
  h.MousePress(13, 38);
  h.MouseRelease(20, 70);
  EXPECT_FALSE(h.WaitUntil([&] { return h.Bells() > 1; }, milliseconds(400)));
  EXPECT_TRUE(first.Diff(h).empty()) << first.Diff(h);

  // A click on OK: the open runs again and fails again.
  for (const int col : {36, 43}) {
    SCOPED_TRACE(col);
    const int bells = h.Bells();
    h.Click(13, col);
    ASSERT_TRUE(h.WaitUntil([&] { return h.Bells() == bells + 1; }, kWait)) << h.Dump();
    h.PumpFor(milliseconds(700));  // the beep's wait, then the new dialog
    EXPECT_TRUE(h.WaitUntil([&] { return first.Diff(h).empty(); }, kWait)) << first.Diff(h);
  }

  // Dragged by the title line two rows up and ten columns left.
  h.MousePress(7, 40);
  h.MouseDrag(6, 35);
  h.MouseDrag(5, 30);
  h.MouseRelease(5, 30);
  const ExpectedScreen moved = DialogAt(5, 13);
  ASSERT_TRUE(h.WaitUntil([&] { return moved.Diff(h).empty(); }, kWait)) << moved.Diff(h);

  // The next failure's dialog opens at the new place.
  const int bells = h.Bells();
  h.SendKeys("\r");
  ASSERT_TRUE(h.WaitUntil([&] { return h.Bells() == bells + 1; }, kWait)) << h.Dump();
  h.PumpFor(milliseconds(700));
  EXPECT_TRUE(h.WaitUntil([&] { return moved.Diff(h).empty(); }, kWait)) << moved.Diff(h);
}

TEST(ErrorDialogMouse, APressOnTheCloseBoxEndsLikeEsc) {
  TerminalHarness h;
  const ExpectedScreen user = DrawUserScreen(h, 5);
  h.MapPort(3, h.MissingPath());
  h.Start({"/COM3"});
  const ExpectedScreen first = DialogAt(7, 23);
  ASSERT_TRUE(h.WaitUntil([&] { return first.Diff(h).empty(); }, kWait)) << first.Diff(h);
  h.MousePress(7, 25);  // the "■" of "[■]"
  ASSERT_EQ(h.WaitForExit(kWait), 0) << h.Dump();
  EXPECT_TRUE(user.Diff(h).empty()) << user.Diff(h);
  EXPECT_FALSE(h.MouseReporting());
}

}  // namespace
}  // namespace tov::test
