// Serial ports that go wrong, end to end on pseudo-terminal ports: every
// end from the dialog of a failed open leaves DTR and RTS off (and HUPCL
// set, so that even a killed process drops them); an adapter pulled out
// while the program is idle is 57 at once, without a key, 68 while it
// stays out, and carries on once it is back at the same path; the
// program's own terminal is no port.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/terminal_harness.h"
#include "fixtures/terminal_harness_screens.h"

namespace tov::test {
namespace {

using std::chrono::milliseconds;

const milliseconds kWait(5000);
const std::string kStatus = " COM1:1200,N,8,1";

// Waits for the next dialog (one bell more than `bells`) with the text.
::testing::AssertionResult NextDialog(TerminalHarness& h, int bells, const std::string& text) {
  if (h.WaitUntil([&] { return h.Bells() > bells && ShowsText(h, text); }, kWait))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "no dialog \"" << text << "\" after bell " << bells << ":\n"
         << h.Dump();
}

// What the program sent to a pseudo-terminal port, read while the harness
// keeps reading the screen.
std::string Received(TerminalHarness& h, const PtyDevice& port, std::size_t count) {
  std::string got;
  h.WaitUntil(
      [&] {
        char buffer[64];
        const ssize_t n = read(port.MasterFd(), buffer, sizeof buffer);
        if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
        return got.size() >= count;
      },
      kWait);
  return got;
}

// Starts the program on port, as COM1, with modem lines and counted
// overruns and a byte log; the log's path.
std::string StartLoggedOnPty(TerminalHarness& h, const PtyDevice& port) {
  h.GiveModemLinesToPtys();
  h.CountPtyOverruns();
  h.MapPort(1, port.SlavePath());
  const std::string log = h.TempDir() + "/log";
  h.SetEnv("TOVIRELAN_LOG", log);
  h.Start();
  return log;
}

// The byte log's events, each line without its timestamp.
std::vector<std::string> LogEvents(const std::string& log) {
  std::ifstream in(log);
  std::vector<std::string> events;
  for (std::string line; std::getline(in, line);)
    if (line.size() > 24) events.push_back(line.substr(24));
  return events;
}

bool HupclSet(const PtyDevice& port) { return (port.Settings().c_cflag & HUPCL) != 0; }

// The settings a port had before the program: 9600 baud, a cooked line
// with echo, HUPCL set.
termios UsersSettings(const PtyDevice& port) {
  termios t = port.Settings();
  cfsetispeed(&t, B9600);
  cfsetospeed(&t, B9600);
  t.c_lflag |= ICANON | ECHO | ISIG;
  t.c_iflag |= ICRNL;
  t.c_oflag |= OPOST;
  t.c_cflag |= HUPCL;
  return t;
}

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && cfgetospeed(&a) == cfgetospeed(&b) &&
         std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

TEST(PortEnds, EveryEndFromTheDialogOfAFailedOpenLeavesDtrAndRtsOffAndTheSettingsAsFound) {
  const struct {
    const char* name;
    const char* keys;  // typed in the dialog, or
    int signal;        // sent to the program
    // What the program itself leaves; after SIGKILL the driver drops the
    // lines at the close, through HUPCL, and the settings stay the
    // program's.
    const char* lines_after;
  } ends[] = {
      {"Esc", "\x1b", 0, "DTR=0 RTS=0"},
      {"SIGTERM", nullptr, SIGTERM, "DTR=0 RTS=0"},
      {"SIGHUP", nullptr, SIGHUP, "DTR=0 RTS=0"},
      {"SIGSEGV", nullptr, SIGSEGV, "DTR=0 RTS=0"},
      {"SIGABRT", nullptr, SIGABRT, "DTR=0 RTS=0"},
      {"SIGKILL", nullptr, SIGKILL, "DTR=1 RTS=1"},
  };
  for (const auto& end : ends) {
    SCOPED_TRACE(end.name);
    PtyDevice port;
    const termios users = UsersSettings(port);
    ASSERT_EQ(tcsetattr(port.MasterFd(), TCSANOW, &users), 0);
    TerminalHarness h;
    h.GiveModemLinesToPtys(/*peer_ready=*/false);
    h.MapPort(1, port.SlavePath());
    h.Start();
    ASSERT_TRUE(NextDialog(h, 0, "Zeitüberschreitung am COM-Port"));
    // OK: the open runs again, the lines on all the while.
    h.SendKeys("\r");
    ASSERT_TRUE(NextDialog(h, 1, "Zeitüberschreitung am COM-Port"));
    EXPECT_EQ(h.ModemLines(), "DTR=1 RTS=1");
    EXPECT_TRUE(HupclSet(port)) << "a killed program would leave DTR and RTS up";
    EXPECT_FALSE(SameSettings(port.Settings(), users));

    if (end.keys) h.SendKeys(end.keys);
    if (end.signal) kill(h.Pid(), end.signal);
    const std::optional<int> code = h.WaitForExit(kWait);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, end.signal == SIGKILL || end.signal == SIGSEGV || end.signal == SIGABRT
                         ? 128 + end.signal
                         : 0);
    EXPECT_EQ(h.ModemLines(), end.lines_after);
    EXPECT_TRUE(HupclSet(port));
    EXPECT_EQ(SameSettings(port.Settings(), users), end.signal != SIGKILL);
  }
}

TEST(PulledAdapter, IsReportedWithoutAKeyAndCarriesOnOnceItIsBackAtTheSamePath) {
  // The port is a link, as under /dev/serial/by-id/, that the test points
  // at a new pseudo-terminal for the re-plugged adapter.
  TerminalHarness h;
  const std::filesystem::path link = h.TempDir() + "/adapter";
  const std::string log = h.TempDir() + "/run.log";
  PtyDevice first;
  // The re-plugged adapter's pseudo-terminal, made while the first one's
  // number is taken: a number that hung up is never opened again.
  PtyDevice second;
  std::filesystem::create_symlink(first.SlavePath(), link);
  h.GiveModemLinesToPtys();
  h.MapPort(1, link.string());
  h.SetEnv("TOVIRELAN_LOG", log);
  h.Start();
  ASSERT_TRUE(h.WaitUntil([&] { return ShowsMainScreen(h, kStatus); }, kWait)) << h.Dump();
  h.SendKeys("65\r");
  EXPECT_EQ(Received(h, first, 1), "A");
  ASSERT_EQ(write(first.MasterFd(), "\x2a", 1), 1);
  ASSERT_TRUE(h.WaitForText(3, 42, "  42 ", kWait)) << h.Dump();

  // Pulled out while the program is idle: 57 comes by itself, at once.
  // The link goes with the adapter, as udev removes it (and the number of
  // the pseudo-terminal may soon be another's).
  const auto pulled = std::chrono::steady_clock::now();
  first.Close();
  std::filesystem::remove(link);
  ASSERT_TRUE(NextDialog(h, 0, "Gerätefehler bei Ein- Ausgabe"));
  EXPECT_LT(std::chrono::steady_clock::now() - pulled, milliseconds(1500)) << "no key was pressed";
  // Still out: each OK opens it anew, 68 at once.
  h.SendKeys("\r");
  ASSERT_TRUE(NextDialog(h, 1, "Gerät nicht verfügbar"));
  h.SendKeys("\r");
  ASSERT_TRUE(NextDialog(h, 2, "Gerät nicht verfügbar"));
  EXPECT_FALSE(ShowsText(h, "Zeitüberschreitung"));

  // Plugged in again at the same path: OK opens it anew, the value
  // received before is still there, and both ways work.
  std::filesystem::create_symlink(second.SlavePath(), link);
  h.SendKeys("\r");
  ASSERT_TRUE(h.WaitUntil([&] { return !ShowsText(h, "Fehlermeldung"); }, kWait)) << h.Dump();
  EXPECT_EQ(h.Text(3, 42, 5), "  42 ");
  h.SendKeys("66\r");
  EXPECT_EQ(Received(h, second, 1), "B");
  EXPECT_TRUE(h.WaitForText(4, 11, "übertragen", kWait)) << h.Dump();
  EXPECT_TRUE(HupclSet(second));
  ASSERT_EQ(write(second.MasterFd(), "\x2b", 1), 1);
  EXPECT_TRUE(h.WaitForText(4, 42, "  43 ", kWait)) << h.Dump();
  h.SendKeys("\x1b");
  EXPECT_EQ(h.WaitForExit(kWait), 0);
  EXPECT_EQ(h.ModemLines(), "DTR=0 RTS=0");
  char more;
  EXPECT_LE(read(second.MasterFd(), &more, 1), 0) << "a value was sent twice";

  // The log says why, and which opens failed and which one made it.
  std::vector<std::string> events;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);)
    if (line.find(" error ") != std::string::npos || line.find(" open ") != std::string::npos)
      events.push_back(line.substr(24));
  const std::string device = link.string();
  const std::string missing =
      "open COM1 = " + device + " failed: 68 Gerät nicht verfügbar (No such file or directory)";
  EXPECT_EQ(events, (std::vector<std::string>{
                        "open COM1 = " + device,
                        "error 57 Gerätefehler bei Ein- Ausgabe (the device hung up)",
                        missing, "error 68 Gerät nicht verfügbar (No such file or directory)",
                        missing, "error 68 Gerät nicht verfügbar (No such file or directory)",
                        "open COM1 = " + device}));
}

TEST(HungUpPseudoTerminal, IsNotOpenedAgainOnceAnotherProgramHasItsNumber) {
  TerminalHarness h;
  PtyDevice port;
  const std::string path = port.SlavePath();
  h.GiveModemLinesToPtys();
  h.MapPort(1, path);
  h.Start();
  ASSERT_TRUE(h.WaitUntil([&] { return ShowsMainScreen(h, kStatus); }, kWait)) << h.Dump();
  port.Close();
  ASSERT_TRUE(NextDialog(h, 0, "Gerätefehler bei Ein- Ausgabe"));
  // The program lets go of the dead device at once.
  const std::string fds = "/proc/" + std::to_string(h.Pid()) + "/fd";
  const auto holds_port = [&] {
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator(fds, error)) {
      const std::string target = std::filesystem::read_symlink(fd.path(), error);
      if (target == path || target == path + " (deleted)") return true;
    }
    return false;
  };
  ASSERT_TRUE(h.WaitUntil([&] { return !holds_port(); }, kWait)) << "the dead device stays open";
  // Another program opens a pseudo-terminal and gets the number, the
  // lowest one free: the test holds those below it, and tries again while
  // a test running beside it has the number for a moment.
  const auto number_of = [](const std::string& pts) { return std::stoi(pts.substr(pts.rfind('/') + 1)); };
  const int number = number_of(path);
  std::vector<std::unique_ptr<PtyDevice>> others;
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  while ((others.empty() || others.back()->SlavePath() != path) &&
         std::chrono::steady_clock::now() < deadline) {
    if (!others.empty() && number_of(others.back()->SlavePath()) > number) {
      others.pop_back();
      h.PumpFor(milliseconds(20));
    }
    others.push_back(std::make_unique<PtyDevice>());
  }
  if (others.back()->SlavePath() != path) GTEST_SKIP() << "another process kept " << path;
  const PtyDevice& taker = *others.back();
  const termios before = taker.Settings();

  // OK opens the port again: not that pseudo-terminal.
  h.SendKeys("\r");
  ASSERT_TRUE(NextDialog(h, 1, "Gerät nicht verfügbar"));
  h.SendKeys("\r");
  ASSERT_TRUE(NextDialog(h, 2, "Gerät nicht verfügbar"));
  EXPECT_TRUE(SameSettings(taker.Settings(), before));
  h.SendKeys("\x1b");
  EXPECT_EQ(h.WaitForExit(kWait), 0);
  EXPECT_NE(h.Stderr().find("the pseudo-terminal was closed at its other end"), std::string::npos)
      << h.Stderr();
  char sent;
  EXPECT_LT(read(taker.MasterFd(), &sent, 1), 0) << "a byte went to another program's terminal";
  EXPECT_TRUE(SameSettings(taker.Settings(), before));
}

TEST(HeldPort, Is55AndTheLineAfterEscSaysWhoHoldsIt) {
  PtyDevice port;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    // Another terminal program on the port: it has it open and locked.
    const int fd = open(port.SlavePath().c_str(), O_RDWR | O_NOCTTY);
    const bool locked = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
    prctl(PR_SET_NAME, "port-holder");
    if (write(ready[1], locked ? "y" : "n", 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  char answer = 0;
  ASSERT_EQ(read(ready[0], &answer, 1), 1);
  ASSERT_EQ(answer, 'y');
  TerminalHarness h;
  h.MapPort(1, port.SlavePath());
  h.Start();
  ASSERT_TRUE(NextDialog(h, 0, "Datei bereits geöffnet"));
  h.SendKeys("\x1b");
  EXPECT_EQ(h.WaitForExit(kWait), 0);
  EXPECT_EQ(h.Stderr(), "tovirelan: COM1 = " + port.SlavePath() +
                            ": 55 Datei bereits geöffnet (held by port-holder, pid " +
                            std::to_string(holder) + ")\n");
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
}

// A driver that counts a framing error but never marks it in the data
// (CDC-ACM): the error is one 57, on the last byte before the line went
// quiet, once the counted error's mark has had its time to come.
TEST(UnmarkedLineError, IsOne57OnTheLastByteBeforeTheLineWentQuiet) {
  PtyDevice port;
  TerminalHarness h;
  const std::string log = StartLoggedOnPty(h, port);
  ASSERT_TRUE(h.WaitUntil([&] { return ShowsMainScreen(h, kStatus); }, kWait)) << h.Dump();
  h.SendKeys("65\r");
  EXPECT_EQ(Received(h, port, 1), "A");
  h.AddPtyUnmarkedFramingError();
  ASSERT_EQ(write(port.MasterFd(), "\x08\x09", 2), 2);
  ASSERT_TRUE(NextDialog(h, 0, "Gerätefehler bei Ein- Ausgabe"));
  h.SendKeys("\r");
  ASSERT_TRUE(h.WaitForText(4, 42, "  9 ", kWait)) << h.Dump();
  h.PumpFor(milliseconds(200));
  EXPECT_EQ(h.Bells(), 1);
  h.SendKeys("\x1b");
  ASSERT_EQ(h.WaitForExit(kWait), 0) << h.Dump();
  const std::vector<std::string> events = LogEvents(log);
  const std::vector<std::string> expected = {
      "open COM1 = " + port.SlavePath(),
      "sent 65",
      // The log follows the wire: both bytes came before the dialog.
      "received 8",
      "received 9 with a line error",
      "error 57 Gerätefehler bei Ein- Ausgabe (a byte came with a framing error, a break or an "
      "overrun)",
      "end (Esc), exit status 0"};
  EXPECT_EQ(events, expected);
}

// A flood while the dialog waits, the receive buffer full: the program
// reads the port at a slow pace then, yet each 69 counts every byte that
// came before its key, also those that came just before it.
TEST(FullReceiveBuffer, EachOverflowCountsEveryByteThatCameBeforeItsKey) {
  PtyDevice port;
  TerminalHarness h;
  const std::string log = StartLoggedOnPty(h, port);
  ASSERT_TRUE(h.WaitUntil([&] { return ShowsMainScreen(h, kStatus); }, kWait)) << h.Dump();
  const auto write_port = [&](std::size_t count, char value) {
    const std::string bytes(count, value);
    ASSERT_EQ(write(port.MasterFd(), bytes.data(), count), static_cast<ssize_t>(count));
  };
  // A 57 holds the main thread while 300 bytes fill the buffer (the 1 and
  // 255 of them), and 1000 more come just before Enter.
  h.AddPtyOverrun();
  write_port(1, '\x01');
  ASSERT_TRUE(NextDialog(h, 0, "Gerätefehler bei Ein- Ausgabe"));
  write_port(300, '\x02');
  h.PumpFor(milliseconds(300));
  write_port(1000, '\x03');
  h.PumpFor(milliseconds(100));
  h.SendKeys("\r");
  ASSERT_TRUE(NextDialog(h, 1, "Komunikationspuffer-Überlauf"));
  // While the 69 waits, 500 more are lost: the next read is another 69.
  write_port(500, '\x04');
  h.PumpFor(milliseconds(100));
  h.SendKeys("\r");
  ASSERT_TRUE(NextDialog(h, 2, "Komunikationspuffer-Überlauf"));
  h.SendKeys("\r");
  // Then the buffer's bytes are shown, with no dialog more.
  ASSERT_TRUE(h.WaitUntil([&] { return h.Text(10, 26, 8) != "Komunika"; }, kWait)) << h.Dump();
  h.PumpFor(milliseconds(300));
  EXPECT_EQ(h.Bells(), 3);
  h.SendKeys("\x1b");
  ASSERT_EQ(h.WaitForExit(kWait), 0) << h.Dump();

  std::vector<std::string> overflows;
  long lost = 0;
  long received = 0;
  for (const std::string& event : LogEvents(log)) {
    if (event.starts_with("error 69")) overflows.push_back(event);
    if (event.starts_with("lost ")) lost += std::stol(event.substr(5));
    if (event.starts_with("received ")) ++received;
  }
  const std::string kText = "error 69 Komunikationspuffer-Überlauf (";
  EXPECT_EQ(overflows, (std::vector<std::string>{kText + "1045 bytes lost to a full receive buffer)",
                                                 kText + "500 bytes lost to a full receive buffer)"}));
  // Every byte written is in the log: stored or counted.
  EXPECT_EQ(received, 256);
  EXPECT_EQ(lost, 1545);
}

TEST(OwnTerminal, IsNoPortAndKeepsItsSettings) {
  for (const char* path : {"/dev/tty", "/dev/stdin", "/dev/stdout", "/proc/self/fd/2"}) {
    SCOPED_TRACE(path);
    TerminalHarness h;
    h.MapPort(1, path);
    h.Start();
    ASSERT_TRUE(NextDialog(h, 0, "Gerät nicht verfügbar"));
    const termios own = h.TerminalSettings();
    EXPECT_NE(cfgetospeed(&own), static_cast<speed_t>(B1200));
    EXPECT_EQ(own.c_iflag & PARMRK, 0u);
    h.SendKeys("\x1b");
    EXPECT_EQ(h.WaitForExit(kWait), 0);
  }
}

}  // namespace
}  // namespace tov::test
