// The whole program on a remote port, rfc2217://127.0.0.1:PORT, against
// real RFC 2217 servers: pyserial's PortManager over its loopback plug (the
// project's fixture, which can hold CTS low, report its lines late, mark a
// byte with a line error, or stop and start again), Debian's ser2net, and
// the README's scripts/rfc2217-loop-server.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "fixtures/remote_port_servers.h"
#include "fixtures/terminal_harness.h"
#include "fixtures/terminal_harness_screens.h"

namespace tov::test {
namespace {

using std::chrono::milliseconds;

const milliseconds kWait(8000);
const char* const kStatus = " COM1:1200,N,8,1";

ExpectedScreen DialogOverMainScreen(const char* text) {
  ExpectedScreen s = MainScreen(kStatus);
  DrawErrorDialog(s, 7, 23, text);
  return s;
}

// The dialog with its shadow; the panes around it may hold values.
bool ShowsDialog(TerminalHarness& h, const char* text) {
  const ExpectedScreen expected = DialogOverMainScreen(text);
  return h.WaitUntil([&] { return expected.Diff(h, 7, 23, 11, 37).empty(); }, kWait);
}

// Types the i-th value of a run and Enter; the pane rows fill from screen
// row 3 and scroll on row 22 from the 21st line on.
void TypeValue(TerminalHarness& h, int i, int value) {
  const std::string digits = std::to_string(value);
  h.SendKeys(digits);
  ASSERT_TRUE(h.WaitForText(i < 20 ? 3 + i : 23, 3, digits, kWait)) << h.Dump();
  h.SendKeys("\r");
}
std::string EchoText(int value) {
  std::string echo = "  " + std::to_string(value);
  echo.resize(5, ' ');
  return echo;
}
bool ShowsEcho(TerminalHarness& h, int i, int value) {
  return h.WaitForText(i < 20 ? 3 + i : 22, 42, EchoText(value), kWait);
}

void StartOn(TerminalHarness& h, const std::string& url) {
  h.MapPort(1, url);
  h.Start();
}

TEST(RemotePort, EveryValueGoesThroughTheProgramAndBackAndEscDropsDtrAndRts) {
  Rfc2217Server server;
  TerminalHarness h;
  StartOn(h, server.Url());
  ASSERT_TRUE(h.WaitUntil([&] { return ShowsMainScreen(h, kStatus); }, kWait)) << h.Dump();
  EXPECT_TRUE(server.WaitForEvent("dtr 1"));
  EXPECT_TRUE(server.WaitForEvent("rts 1"));
  // 0x00, 0x0D, 0x1A and 0xFF among them.
  for (int value = 0; value < 256; ++value) {
    SCOPED_TRACE(value);
    TypeValue(h, value, value);
    ASSERT_TRUE(ShowsEcho(h, value, value)) << h.Dump();
  }
  h.SendKeys("\x1b");
  ASSERT_EQ(h.WaitForExit(kWait), 0);
  // As the server sees them.
  EXPECT_TRUE(server.WaitForEvent("dtr 0"));
  EXPECT_TRUE(server.WaitForEvent("rts 0"));
}

TEST(RemotePort, AServerHoldingCtsLowTimesOut) {
  Rfc2217Server server({"--hold-cts-low"});
  TerminalHarness h;
  StartOn(h, server.Url());
  EXPECT_TRUE(ShowsDialog(h, "Zeitüberschreitung am COM-Port")) << h.Dump();
}

TEST(RemotePort, AServerReportingItsLinesLateStillOpens) {
  // This server answers no modem-state poll and reports the lines 1.5 s
  // after they were raised: the handshake time-out counts from its first
  // report.
  Rfc2217Server server({"--late-modem-reports"});
  TerminalHarness h;
  StartOn(h, server.Url());
  ASSERT_TRUE(h.WaitUntil([&] { return ShowsMainScreen(h, kStatus); }, kWait)) << h.Dump();
  h.PumpFor(milliseconds(2500));  // a dialog would be up by now
  EXPECT_TRUE(ShowsMainScreen(h, kStatus)) << h.Dump();
  TypeValue(h, 0, 7);
  EXPECT_TRUE(ShowsEcho(h, 0, 7)) << h.Dump();
}

TEST(RemotePort, ALineErrorBeforeAByteGives57AndTheByteIsShownAfterOk) {
  Rfc2217Server server({"--inject", "2:0x08"});
  TerminalHarness h;
  StartOn(h, server.Url());
  ASSERT_TRUE(h.WaitUntil([&] { return ShowsMainScreen(h, kStatus); }, kWait)) << h.Dump();
  TypeValue(h, 0, 65);
  ASSERT_TRUE(ShowsEcho(h, 0, 65)) << h.Dump();
  TypeValue(h, 1, 66);
  ASSERT_TRUE(ShowsDialog(h, "Gerätefehler bei Ein- Ausgabe")) << h.Dump();
  h.SendKeys("\r");
  EXPECT_TRUE(ShowsEcho(h, 1, 66)) << h.Dump();
}

TEST(RemotePort, APortNotReachedNotSpeakingTheOptionOrNotWellFormedIsNotPresent) {
  Rfc2217Server plain({"--plain"});
  Rfc2217Server mute({"--mute"});
  const std::string cases[] = {
      "rfc2217://127.0.0.1:" + std::to_string(FreeTcpPort()),  // refused
      plain.Url(),                                              // a plain TCP echo
      mute.Url(),  // takes the connection and never answers: the dialog comes, Esc ends
      "rfc2217://127.0.0.1:0",
      "rfc2217://127.0.0.1",
  };
  for (const std::string& url : cases) {
    SCOPED_TRACE(url);
    TerminalHarness h;
    StartOn(h, url);
    EXPECT_TRUE(ShowsDialog(h, "Gerät nicht verfügbar")) << h.Dump();
    h.SendKeys("\x1b");
    EXPECT_EQ(h.WaitForExit(kWait), 0);
  }
}

TEST(RemotePort, AServerStoppedMidRunGives57AndOkCarriesOnOnceItIsBack) {
  Rfc2217Server server;
  TerminalHarness h;
  StartOn(h, server.Url());
  ASSERT_TRUE(h.WaitUntil([&] { return ShowsMainScreen(h, kStatus); }, kWait)) << h.Dump();
  TypeValue(h, 0, 1);
  ASSERT_TRUE(ShowsEcho(h, 0, 1)) << h.Dump();
  server.Command("stop");
  ASSERT_TRUE(server.WaitForEvent("closed"));
  TypeValue(h, 1, 2);
  ASSERT_TRUE(ShowsDialog(h, "Gerätefehler bei Ein- Ausgabe")) << h.Dump();
  // Still away: OK tries a new connection, which is refused.
  h.SendKeys("\r");
  ASSERT_TRUE(ShowsDialog(h, "Gerät nicht verfügbar")) << h.Dump();
  server.Command("start");
  h.SendKeys("\r");
  // A new connection, DTR and RTS raised again, and the value goes out.
  EXPECT_TRUE(server.WaitForEvent("client"));
  EXPECT_TRUE(server.WaitForEvent("dtr 1"));
  EXPECT_TRUE(ShowsEcho(h, 1, 2)) << h.Dump();
}

TEST(RemotePort, Ser2netOnAPortWithoutModemLinesTimesOut) {
  Ser2netServer server;
  TerminalHarness h;
  StartOn(h, server.Url());
  EXPECT_TRUE(ShowsDialog(h, "Zeitüberschreitung am COM-Port")) << h.Dump();
}

// The README's way to try the remote path without hardware:
// scripts/rfc2217-loop-server on a free port (0), which says where it
// listens on its first line.
class LoopServerScript {
 public:
  LoopServerScript() {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      const std::string script = std::string(TOVIRELAN_SOURCE_DIR) + "/scripts/rfc2217-loop-server";
      execl(script.c_str(), script.c_str(), "0", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    from_ = fdopen(out[0], "r");
    char line[256];
    if (from_ && std::fgets(line, sizeof line, from_)) first_line_ = line;
  }
  ~LoopServerScript() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (from_) std::fclose(from_);
  }
  const std::string& FirstLine() const { return first_line_; }
  // rfc2217://127.0.0.1:PORT from "RFC 2217 loopback port on 127.0.0.1:PORT; ...".
  std::string Url() const {
    const std::string prefix = "RFC 2217 loopback port on ";
    if (!first_line_.starts_with(prefix)) return {};
    return "rfc2217://" + first_line_.substr(prefix.size(), first_line_.find(';') - prefix.size());
  }

 private:
  pid_t pid_ = -1;
  FILE* from_ = nullptr;
  std::string first_line_;
};

TEST(RemotePort, TheReadmesLoopServerScriptEchoesEveryValue) {
  LoopServerScript server;
  ASSERT_TRUE(server.Url().starts_with("rfc2217://127.0.0.1:")) << server.FirstLine();
  TerminalHarness h;
  StartOn(h, server.Url());
  ASSERT_TRUE(h.WaitUntil([&] { return ShowsMainScreen(h, kStatus); }, kWait)) << h.Dump();
  const int values[] = {65, 0, 13, 255, 1};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(values[i]);
    TypeValue(h, i, values[i]);
    ASSERT_TRUE(ShowsEcho(h, i, values[i])) << h.Dump();
  }
  h.SendKeys("\x1b");
  ASSERT_EQ(h.WaitForExit(kWait), 0);
}

}  // namespace
}  // namespace tov::test
