// Failures end to end: each reaches the user as the German dialog over the
// main screen, with a beep; OK runs the failed open again, Esc gives the
// user's screen back.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

// Terminals send Alt as an Esc before the key. Alt+Enter, Alt+Backspace,
// Alt+Tab, Alt+Esc and Alt with a character beyond ASCII have no character
// code on the PC: the dialog keeps waiting, neither OK nor Esc.
TEST(ErrorDialog, AltKeysNeitherAnswerNorEndIt) {
  TerminalHarness h;
  h.MapPort(3, h.MissingPath());
  h.Start({"/COM3"});
  const ExpectedScreen expected = DialogOverMainScreen(" COM3:1200,N,8,1", "Gerät nicht verfügbar");
  ASSERT_TRUE(h.WaitUntil([&] { return expected.Diff(h).empty(); }, kWait)) << expected.Diff(h);
  for (const char* keys : {"\x1b\r", "\x1b\x7f", "\x1b\t", "\x1b\x1b", "\x1b\xc3\xa4", "\x1b\xc3\x9f"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(keys)));
    h.SendKeys(keys);
    h.PumpFor(milliseconds(100));
    ASSERT_TRUE(h.Running());
    EXPECT_EQ(h.Bells(), 1) << "the open ran again";
    EXPECT_EQ(expected.Diff(h), "");
  }
  // Enter still answers it: the open runs again and fails again.
  h.SendKeys("\r");
  EXPECT_TRUE(h.WaitUntil([&] { return h.Bells() == 2; }, kWait)) << h.Dump();
}

// A window resized while the handshake waits is redrawn within the wait,
// not at the next key: enlarged from too small, the main screen shows
// before the wait ends; shrunk and enlarged again during the wait after
// OK, every cell is back (column 80 too) before the dialog returns.
TEST(ErrorDialog, AResizeDuringTheHandshakeWaitIsShownWithinTheWait) {
  PtyDevice port;  // never shows CTS and DSR: each open waits 1.15 s
  TerminalHarness h(24, 79);
  h.MapPort(2, port.SlavePath());
  h.Start({"/COM2"});
  const auto notice = [&] { return ShowsText(h, "80 x 25"); };
  ASSERT_TRUE(h.WaitUntil(notice, kWait)) << h.Dump();
  h.Resize(25, 80);
  const ExpectedScreen main = MainScreen(" COM2:1200,N,8,1");
  ASSERT_TRUE(h.WaitUntil([&] { return main.Diff(h).empty(); }, kWait)) << main.Diff(h);
  EXPECT_EQ(h.Bells(), 0) << "shown only once the wait had ended";
  const ExpectedScreen dialog =
      DialogOverMainScreen(" COM2:1200,N,8,1", "Zeitüberschreitung am COM-Port");
  ASSERT_TRUE(h.WaitUntil([&] { return dialog.Diff(h).empty(); }, kWait)) << dialog.Diff(h);
  ASSERT_EQ(h.Bells(), 1);

  h.SendKeys("\r");
  ASSERT_TRUE(h.WaitUntil([&] { return main.Diff(h).empty(); }, kWait)) << main.Diff(h);
  h.Resize(24, 79);
  ASSERT_TRUE(h.WaitUntil(notice, kWait)) << h.Dump();
  h.Resize(25, 80);
  ASSERT_TRUE(h.WaitUntil([&] { return main.Diff(h).empty(); }, kWait)) << main.Diff(h);
  EXPECT_EQ(h.Bells(), 1) << "shown only once the wait had ended";
  EXPECT_TRUE(h.WaitUntil([&] { return h.Bells() == 2 && dialog.Diff(h).empty(); }, kWait))
      << dialog.Diff(h);
}

// The same while a remote port's open waits: a server that takes the
// connection and never answers keeps the open waiting for 3 s.
TEST(ErrorDialog, AResizeWhileARemotePortOpensIsShownWithinTheWait) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  TerminalHarness h(24, 79);
  h.MapPort(1, "rfc2217://127.0.0.1:" + std::to_string(ntohs(address.sin_port)));
  h.Start();
  ASSERT_TRUE(h.WaitUntil([&] { return ShowsText(h, "80 x 25"); }, kWait)) << h.Dump();
  h.Resize(25, 80);
  const ExpectedScreen main = MainScreen(" COM1:1200,N,8,1");
  EXPECT_TRUE(h.WaitUntil([&] { return main.Diff(h).empty(); }, milliseconds(2000))) << main.Diff(h);
  EXPECT_EQ(h.Bells(), 0) << "shown only once the open had failed";
  const ExpectedScreen dialog = DialogOverMainScreen(" COM1:1200,N,8,1", "Gerät nicht verfügbar");
  EXPECT_TRUE(h.WaitUntil([&] { return dialog.Diff(h).empty(); }, kWait)) << dialog.Diff(h);
  ::close(listener);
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
