// Failures end to end: each reaches the user as the German dialog over the
// main screen, with a beep; OK runs the failed open again, Esc gives the
// user's screen back.
#include <gtest/gtest.h>

#include <filesystem>

#include "fixtures/terminal_harness.h"
#include "fixtures/terminal_harness_screens.h"

namespace tov::test {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

const milliseconds kWait(5000);

ExpectedScreen DialogOverMainScreen(const char* status, const char* text) {
  ExpectedScreen s = MainScreen(status);
  DrawErrorDialog(s, 7, 23, text);
  return s;
}

TEST(ErrorDialog, AMissingPortShowsTheDialogOverTheMainScreenUntilEsc) {
  TerminalHarness h;
  const ExpectedScreen user = DrawUserScreen(h, 5);
  h.MapPort(3, h.MissingPath());
  h.Start({"/COM3"});
  const ExpectedScreen expected = DialogOverMainScreen(" COM3:1200,N,8,1", "Gerät nicht verfügbar");
  ASSERT_TRUE(h.WaitUntil([&] { return expected.Diff(h).empty(); }, kWait)) << expected.Diff(h);
  EXPECT_EQ(h.Bells(), 1);

  // OK runs the open again; it fails again, with a new beep and dialog.
  h.SendKeys("\r");
  ASSERT_TRUE(h.WaitUntil([&] { return h.Bells() == 2; }, kWait)) << h.Dump();
  h.PumpFor(milliseconds(700));  // the beep's wait, then the new dialog
  EXPECT_TRUE(h.WaitUntil([&] { return expected.Diff(h).empty(); }, kWait)) << expected.Diff(h);

  h.SendKeys("\x1b");
  ASSERT_EQ(h.WaitForExit(kWait), 0) << h.Dump();
  EXPECT_FALSE(h.AltScreen());
  EXPECT_TRUE(user.Diff(h).empty()) << user.Diff(h);
  EXPECT_EQ(h.Cursor(), std::make_pair(5, 1));
  EXPECT_FALSE(h.MouseReporting());
}

TEST(ErrorDialog, APortWithoutModemLinesTimesOutAfterTheHandshakeWait) {
  PtyDevice port;  // a terminal device that never shows CTS and DSR
  TerminalHarness h;
  h.MapPort(2, port.SlavePath());
  h.Start({"/COM2"});
  // The main screen is up while the open waits for the handshake lines ...
  ASSERT_TRUE(h.WaitUntil([&] { return h.Text(25, 1, 16) == " COM2:1200,N,8,1"; }, kWait))
      << h.Dump();
  const auto screen_up = Clock::now();
  // ... which fails with a beep after about 1.15 s.
  ASSERT_TRUE(h.WaitUntil([&] { return h.Bells() == 1; }, kWait)) << h.Dump();
  const auto waited = std::chrono::duration_cast<milliseconds>(Clock::now() - screen_up);
  EXPECT_GE(waited.count(), 900) << "the main screen showed only when the handshake had failed";
  EXPECT_LE(waited.count(), 3000);
  const ExpectedScreen expected =
      DialogOverMainScreen(" COM2:1200,N,8,1", "Zeitüberschreitung am COM-Port");
  EXPECT_TRUE(h.WaitUntil([&] { return expected.Diff(h).empty(); }, kWait)) << expected.Diff(h);
}

TEST(ErrorDialog, ATailWithoutAPortShowsTheRefusedNameAndCreatesNoFile) {
  TerminalHarness h;
  h.MapPort(1, "loop");
  h.Start({"/X"});
  const ExpectedScreen expected = DialogOverMainScreen(" :1200,N,8,1", "Datei nicht gefunden");
  EXPECT_TRUE(h.WaitUntil([&] { return expected.Diff(h).empty(); }, kWait)) << expected.Diff(h);
  EXPECT_TRUE(std::filesystem::is_empty(h.TempDir()));
  h.SendKeys("\x1b");
  EXPECT_EQ(h.WaitForExit(kWait), 0);
}

}  // namespace
}  // namespace tov::test
