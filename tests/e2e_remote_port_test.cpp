// The whole program on a remote port, rfc2217://127.0.0.1:PORT, against
// real RFC 2217 servers: pyserial's PortManager over its loopback plug (the
// project's fixture, which can hold CTS low, report its lines late, mark a
// byte with a line error, or stop and start again), Debian's ser2net, and
// the README's scripts/rfc2217-loop-server.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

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

// Esc typed while the port opens ends the program there, not once the
// open is over: against a server that never answers (3 s to the 68), and
// in the wait for a server that reports its lines 1.5 s late, where DTR
// and RTS are up and are dropped as at every end. Ctrl+C with a key after
// it ends it there too.
TEST(RemotePort, EscWhileTheRemotePortOpensEndsTheProgramThere) {
  const struct {
    const char* what;
    const char* option;
    const char* reached;  // what the server has seen when the keys are typed
    const char* keys;
    bool lines_up;
  } cases[] = {
      {"a server that never answers", "--mute", "client", "\x1b", false},
      {"a server that reports its lines late", "--late-modem-reports", "rts 1", "\x1b", true},
      {"Ctrl+C and a key, a server that never answers", "--mute", "client", "\x03" "1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rfc2217Server server({c.option});
    TerminalHarness h;
    StartOn(h, server.Url());
    ASSERT_TRUE(server.WaitForEvent(c.reached));
    // The terminal answers the program's start-up question meanwhile.
    h.PumpFor(milliseconds(200));
    h.SendKeys(c.keys);
    // Far less than what is left of the open (at least a second).
    EXPECT_EQ(h.WaitForExit(milliseconds(800)), 0) << h.Dump();
    EXPECT_EQ(h.Stderr(), "");
    if (c.lines_up) {
      EXPECT_TRUE(server.WaitForEvent("dtr 0"));
      EXPECT_TRUE(server.WaitForEvent("rts 0"));
    }
  }
}

// OK in the dialog clears it at once on every kind of port, while the open
// runs again: the main screen stands where the dialog stood until the
// open's next failure brings the dialog back (after the 21 ticks of the
// handshake, after the 3 s a server that never answers is given).
TEST(OkInTheDialog, ClearsItAtOnceWhileTheOpenRunsAgainOnEveryKindOfPort) {
  Rfc2217Server mute({"--mute"});
  PtyDevice pty;
  const struct {
    const char* name;
    std::string port;
    const char* dialog;
  } cases[] = {
      {"a tty whose peer never raises CTS and DSR", pty.SlavePath(), "Zeitüberschreitung am COM-Port"},
      {"a remote server that accepts and never answers", mute.Url(), "Gerät nicht verfügbar"},
  };
  const ExpectedScreen main_screen = MainScreen(kStatus);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalHarness h;
    h.GiveModemLinesToPtys(/*peer_ready=*/false);
    StartOn(h, c.port);
    ASSERT_TRUE(ShowsDialog(h, c.dialog)) << h.Dump();
    h.SendKeys("\r");
    EXPECT_TRUE(h.WaitUntil([&] { return main_screen.Diff(h, 7, 23, 11, 37).empty(); }, kWait))
        << h.Dump();
    EXPECT_TRUE(ShowsDialog(h, c.dialog)) << h.Dump();
    h.SendKeys("\x1b");
    ASSERT_EQ(h.WaitForExit(kWait), 0);
  }
}

TEST(RemotePort, EveryFailureOfTheOpenIs68WithItsCauseInTheExitLineAndTheLog) {
  Rfc2217Server plain({"--plain"});
  Rfc2217Server mute({"--mute"});
  Rfc2217Server seven_bits({"--keep-bytesize", "7"});
  Rfc2217Server resetting({"--reset-after-settings"});
  const std::string refused = std::to_string(FreeTcpPort());
  const std::string v4_only = std::to_string(plain.Port());
  const std::string not_the_form = "the value is not rfc2217://HOST:PORT: ";
  const struct {
    std::string url;
    std::string reason;  // the whole reason, or with a leading '~' a part of it
  } cases[] = {
      {"rfc2217://127.0.0.1:" + refused, "127.0.0.1:" + refused + ": connection refused"},
      // "failed: Name or service not known", or no answer from a name
      // server in 3 s on a machine without one.
      {"rfc2217://no-such-host.invalid:4000", "~the name look-up of no-such-host.invalid "},
      {"rfc2217://127.0.0.1", not_the_form + "no port (:PORT after the host)"},
      {"rfc2217://127.0.0.1:0", not_the_form + "port 0 (1 to 65535)"},
      {"rfc2217://127.0.0.1: 4000", not_the_form + "a blank in the port"},
      {"rfc2217://127.0.0.1:4000/ttyS0", not_the_form + "a path or options in the port"},
      // The server listens on IPv4 only.
      {"rfc2217://[::1]:" + v4_only, "[::1]:" + v4_only + ": connection refused"},
      // A plain TCP echo seems to agree to everything, but answers nothing.
      {plain.Url(),
       "the server did not answer the settings within 3 s: baud rate, data size, parity, stop "
       "size"},
      {mute.Url(), "the server did not agree to the Com Port option within 3 s"},
      {seven_bits.Url(), "the server answered the data size with 7 where 8 was asked"},
      // Lost before the open has finished: part of the open, not 57.
      {resetting.Url(), "~the connection was reset"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    TerminalHarness h;
    const std::string log = h.TempDir() + "/run.log";
    h.SetEnv("TOVIRELAN_LOG", log);
    StartOn(h, c.url);
    EXPECT_TRUE(ShowsDialog(h, "Gerät nicht verfügbar")) << h.Dump();
    h.SendKeys("\x1b");
    ASSERT_EQ(h.WaitForExit(kWait), 0);
    const std::string head = "tovirelan: COM1 = " + c.url + ": 68 Gerät nicht verfügbar (";
    const std::string line = h.Stderr();
    ASSERT_TRUE(line.starts_with(head) && line.ends_with(")\n")) << line;
    const std::string reason = line.substr(head.size(), line.size() - head.size() - 2);
    if (c.reason.starts_with("~"))
      EXPECT_NE(reason.find(c.reason.substr(1)), std::string::npos) << reason;
    else
      EXPECT_EQ(reason, c.reason);
    // The log has the same reason for the open and for the dialog.
    std::ifstream in(log);
    std::vector<std::string> events;
    for (std::string l; std::getline(in, l);) events.push_back(l.substr(24));
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0], "open COM1 = " + c.url + " failed: 68 Gerät nicht verfügbar (" + reason + ")");
    EXPECT_EQ(events[1], "error 68 Gerät nicht verfügbar (" + reason + ")");
  }
}

TEST(RemotePort, ANameWhoseFirstAddressNeverAnswersOpensOnItsSecondWithinTheBound) {
  // In a mount namespace of its own the program sees an /etc/hosts that
  // gives the name two addresses: first 127.0.0.1, where a listener whose
  // queue is full drops every SYN, then 127.0.0.2, where the server is.
  if (std::system("/usr/bin/unshare -m true 2>/dev/null") != 0)
    GTEST_SKIP() << "no mount namespace for a private /etc/hosts (needs root and unshare)";
  Rfc2217Server server({"--host", "127.0.0.2"});
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(server.Port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  std::vector<int> fillers;
  for (int i = 0; i < 3; ++i) {
    fillers.push_back(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
    connect(fillers.back(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  TerminalHarness h;
  const std::string hosts = h.TempDir() + "/hosts";
  std::ofstream(hosts) << "127.0.0.1 two-addresses.test\n127.0.0.2 two-addresses.test\n";
  h.MapPort(1, "rfc2217://two-addresses.test:" + std::to_string(server.Port()));
  h.Start({"-m", "sh", "-c", "mount --bind " + hosts + " /etc/hosts && exec " + kProgram},
          "/usr/bin/unshare");
  ASSERT_TRUE(h.WaitUntil([&] { return ShowsMainScreen(h, kStatus) || h.Bells() > 0; },
                          kWait))
      << h.Dump();
  EXPECT_TRUE(ShowsMainScreen(h, kStatus)) << h.Dump();
  TypeValue(h, 0, 9);
  EXPECT_TRUE(ShowsEcho(h, 0, 9)) << h.Dump();
  h.SendKeys("\x1b");
  EXPECT_EQ(h.WaitForExit(kWait), 0);
  for (const int fd : fillers) close(fd);
  close(listener);
}

TEST(RemotePort, AServerStoppedWhileIdleGives57WithoutAKeyAndOkCarriesOnOnceItIsBack) {
  Rfc2217Server server;
  TerminalHarness h;
  StartOn(h, server.Url());
  ASSERT_TRUE(h.WaitUntil([&] { return ShowsMainScreen(h, kStatus); }, kWait)) << h.Dump();
  TypeValue(h, 0, 1);
  ASSERT_TRUE(ShowsEcho(h, 0, 1)) << h.Dump();
  server.Command("stop");
  ASSERT_TRUE(server.WaitForEvent("closed"));
  ASSERT_TRUE(ShowsDialog(h, "Gerätefehler bei Ein- Ausgabe")) << h.Dump();
  // Still away: OK tries a new connection, which is refused.
  h.SendKeys("\r");
  ASSERT_TRUE(h.WaitUntil([&] { return h.Bells() >= 2; }, kWait));
  ASSERT_TRUE(ShowsDialog(h, "Gerät nicht verfügbar")) << h.Dump();
  server.Command("start");
  h.SendKeys("\r");
  // A new connection, DTR and RTS raised again, and values go both ways.
  EXPECT_TRUE(server.WaitForEvent("client"));
  EXPECT_TRUE(server.WaitForEvent("dtr 1"));
  ASSERT_TRUE(h.WaitUntil([&] { return !ShowsText(h, "Fehlermeldung"); }, kWait)) << h.Dump();
  TypeValue(h, 1, 2);
  EXPECT_TRUE(ShowsEcho(h, 1, 2)) << h.Dump();
  // Stopped again, and Esc: the line after it says why.
  server.Command("stop");
  ASSERT_TRUE(h.WaitUntil([&] { return h.Bells() >= 3; }, kWait));
  ASSERT_TRUE(ShowsDialog(h, "Gerätefehler bei Ein- Ausgabe")) << h.Dump();
  h.SendKeys("\x1b");
  ASSERT_EQ(h.WaitForExit(kWait), 0);
  EXPECT_EQ(h.Stderr(), "tovirelan: COM1 = " + server.Url() +
                            ": 57 Gerätefehler bei Ein- Ausgabe (the server closed the connection)\n");
}

// A server that breaks the Telnet framing (a subnegotiation that runs
// past its bound): DTR and RTS are dropped at the server first, and the
// 57 says whose fault it was, after Esc and in the byte log.
TEST(RemotePort, AServerBreakingTheFramingGives57WithItsReasonAndTheLinesDropped) {
  Rfc2217Server server;
  TerminalHarness h;
  const std::string log = h.TempDir() + "/run.log";
  h.SetEnv("TOVIRELAN_LOG", log);
  StartOn(h, server.Url());
  ASSERT_TRUE(h.WaitUntil([&] { return ShowsMainScreen(h, kStatus); }, kWait)) << h.Dump();
  ASSERT_TRUE(server.WaitForEvent("rts 1"));
  std::string runaway = "raw ff fa 2c 6b";
  for (int i = 0; i < 5000; ++i) runaway += " 61";
  server.Command(runaway);
  EXPECT_TRUE(server.WaitForEvent("dtr 0"));
  EXPECT_TRUE(server.WaitForEvent("rts 0"));
  ASSERT_TRUE(h.WaitUntil([&] { return ShowsDialog(h, "Gerätefehler bei Ein- Ausgabe"); }, kWait))
      << h.Dump();
  h.SendKeys("\x1b");
  ASSERT_EQ(h.WaitForExit(kWait), 0);
  const std::string reason =
      "57 Gerätefehler bei Ein- Ausgabe (the server broke the Telnet framing: a subnegotiation "
      "ran past 4096 bytes)";
  EXPECT_EQ(h.Stderr(), "tovirelan: COM1 = " + server.Url() + ": " + reason + "\n");
  std::ifstream in(log);
  bool logged = false;
  for (std::string line; std::getline(in, line);) logged = logged || line.ends_with("error " + reason);
  EXPECT_TRUE(logged);
}

TEST(RemotePort, ACrashDropsTheServersLinesAndTheServerTakesTheNextClient) {
  // The emergency end sends DTR and RTS off on the connection; the system
  // closes it with the dead process.
  Rfc2217Server server;
  for (const int signal : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) {
    SCOPED_TRACE(strsignal(signal));
    TerminalHarness h;
    StartOn(h, server.Url());
    ASSERT_TRUE(h.WaitUntil([&] { return ShowsMainScreen(h, kStatus); }, kWait)) << h.Dump();
    ASSERT_TRUE(server.WaitForEvent("rts 1"));
    kill(h.Pid(), signal);
    EXPECT_EQ(h.WaitForExit(kWait), 128 + signal);
    EXPECT_TRUE(server.WaitForEvent("dtr 0", milliseconds(2000)));
    EXPECT_TRUE(server.WaitForEvent("rts 0", milliseconds(2000)));
    EXPECT_TRUE(server.WaitForEvent("closed", milliseconds(2000)));
  }
  // ser2net lets the connection go too, closing its device, and takes the
  // next client: a second run gets as far as the handshake (a pty has no
  // modem lines), where a connection still held would be refused (68).
  Ser2netServer ser2net;
  for (const bool crash : {true, false}) {
    SCOPED_TRACE(crash ? "the run that crashes" : "the next run");
    TerminalHarness h;
    StartOn(h, ser2net.Url());
    EXPECT_TRUE(ShowsDialog(h, "Zeitüberschreitung am COM-Port")) << h.Dump();
    if (crash) {
      kill(h.Pid(), SIGSEGV);
      EXPECT_EQ(h.WaitForExit(kWait), 128 + SIGSEGV);
    } else {
      h.SendKeys("\x1b");
      EXPECT_EQ(h.WaitForExit(kWait), 0);
    }
  }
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

// A TCP connection to 127.0.0.1:port, or -1.
int ConnectTo(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  close(fd);
  return -1;
}

TEST(RemotePort, TheReadmesLoopServerScriptEchoesEveryValue) {
  LoopServerScript server;
  ASSERT_TRUE(server.Url().starts_with("rfc2217://127.0.0.1:")) << server.FirstLine();
  // A client is served while a second waits and gives up: the script goes
  // on to serve the next.
  const int port = std::stoi(server.Url().substr(server.Url().rfind(':') + 1));
  const int first = ConnectTo(port);
  const int gave_up = ConnectTo(port);
  ASSERT_GE(first, 0);
  ASSERT_GE(gave_up, 0);
  close(gave_up);
  close(first);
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

TEST(RemotePort, TheLoopServerScriptOnAPortInUseSaysSoInOneLine) {
  const int taken = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(taken, 1), 0);
  ASSERT_EQ(getsockname(taken, reinterpret_cast<sockaddr*>(&address), &size), 0);
  const std::string port = std::to_string(ntohs(address.sin_port));
  FILE* run = popen((std::string(TOVIRELAN_SOURCE_DIR) + "/scripts/rfc2217-loop-server " + port +
                     " 2>&1 </dev/null").c_str(),
                    "r");
  ASSERT_NE(run, nullptr);
  std::string said;
  char buffer[512];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, run)) > 0;) said.append(buffer, n);
  const int status = pclose(run);
  close(taken);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status;
  EXPECT_EQ(said, "rfc2217-loop-server: 127.0.0.1:" + port + ": Address already in use\n");
}

}  // namespace
}  // namespace tov::test
