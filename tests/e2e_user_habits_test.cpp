// What a Linux user does by habit, end to end on the real program: the
// window title that names the port and comes back at the end, the line on
// standard error after the error dialog's Esc, --help, -h and --version,
// and the byte log of a short run, of refused paths and of a path flipped
// while the program starts.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "fixtures/remote_port_servers.h"
#include "fixtures/open_watch.h"
#include "fixtures/terminal_harness.h"
#include "fixtures/terminal_harness_screens.h"

namespace tov::test {
namespace {

using std::chrono::milliseconds;

const milliseconds kWait(5000);
const std::string kUsersTitle = "user@host: ~";

bool StatusIs(const TerminalHarness& h, std::string_view status) {
  return h.Text(25, 1, static_cast<int>(status.size())) == status;
}

std::vector<std::string> LinesOf(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The title was set only after the user's was saved, nothing else was
// set, and every save was undone (xterm's own description saves and
// restores the title with the alternate screen too, so there may be two of
// each; a suspend undoes them and a resume makes them again).
void ExpectTitleShownAndGivenBack(const TerminalHarness& h, const std::string& set) {
  const std::vector<std::string>& seen = h.TitleSequences();
  const auto at = std::find(seen.begin(), seen.end(), set);
  ASSERT_NE(at, seen.end()) << testing::PrintToString(seen);
  for (const std::string& sequence : seen)
    EXPECT_TRUE(sequence == "push" || sequence == "pop" || sequence == set) << sequence;
  EXPECT_GE(std::count(seen.begin(), at, "push"), 1) << testing::PrintToString(seen);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "push"),
            std::count(seen.begin(), seen.end(), "pop"))
      << testing::PrintToString(seen);
  EXPECT_EQ(seen.back(), "pop") << testing::PrintToString(seen);
}

TEST(WindowTitle, NamesThePortAndItsDeviceWhileItRunsAndTheUsersTitleComesBack) {
  struct Case {
    const char* name;
    const char* device;  // COM2's device
    const char* shown;   // the title while it runs
    std::function<void(TerminalHarness&)> end;
    int exit_code = 0;
  };
  const auto esc = [](TerminalHarness& h) { h.SendKeys("\x1b"); };
  const Case cases[] = {
      {"Esc", "loop", "Tovirelan COM2 = loop", esc},
      {"SIGTERM", "loop", "Tovirelan COM2 = loop",
       [](TerminalHarness& h) { kill(h.Pid(), SIGTERM); }},
      {"Ctrl+C and a key", "loop", "Tovirelan COM2 = loop",
       [](TerminalHarness& h) {
         h.SendKeys("\x03");
         h.PumpFor(milliseconds(100));
         h.SendKeys("1");
       }},
      // The emergency end of a crash brings the title back too.
      {"a crash signal", "loop", "Tovirelan COM2 = loop",
       [](TerminalHarness& h) { kill(h.Pid(), SIGSEGV); }, 128 + SIGSEGV},
      // Suspended, the shell's title is back; continued, ours again.
      {"a suspend, then Esc", "loop", "Tovirelan COM2 = loop",
       [](TerminalHarness& h) {
         kill(h.Pid(), SIGTSTP);
         ASSERT_TRUE(h.WaitForStop(kWait)) << h.Dump();
         EXPECT_EQ(h.WindowTitle(), kUsersTitle);
         kill(h.Pid(), SIGCONT);
         EXPECT_TRUE(
             h.WaitUntil([&] { return h.WindowTitle() == "Tovirelan COM2 = loop"; }, kWait));
         h.SendKeys("\x1b");
       }},
      // A device name from the environment cannot end the title early and
      // send a sequence of its own.
      {"a device name with escape sequences", "/dev/x\x1b]2;evil\x07\x1b[23;0t\x1b\\",
       "Tovirelan COM2 = /dev/x?]2;evil??[23;0t?\\", esc},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalHarness h;
    h.SetWindowTitle(kUsersTitle);
    h.MapPort(2, c.device);
    h.Start({"/COM2"});
    ASSERT_TRUE(h.WaitUntil([&] { return h.Text(25, 1, 5) == " COM2"; }, kWait)) << h.Dump();
    EXPECT_EQ(h.WindowTitle(), c.shown);
    if (std::string_view(c.device) != "loop") {
      // No such device: the dialog comes up first.
      ASSERT_TRUE(h.WaitForText(7, 34, "Fehlermeldung", kWait)) << h.Dump();
    }
    c.end(h);
    ASSERT_EQ(h.WaitForExit(kWait), c.exit_code) << h.Dump();
    EXPECT_EQ(h.WindowTitle(), kUsersTitle);
    ExpectTitleShownAndGivenBack(h, std::string("set ") + c.shown);
  }
}

TEST(WindowTitle, IsSentOnlyWhereTheTerminalDescriptionShowsTitleSupport) {
  struct Case {
    const char* term;
    bool titles;  // XT (xterm-compatible) or a tsl that sets a title (tmux)
  } cases[] = {{"xterm-256color", true},   {"xterm", true},  {"tmux-256color", true},
               {"screen-256color", false}, {"linux", false}, {"vt100", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    TerminalHarness h;
    h.SetEnv("TERM", c.term);
    h.MapPort(1, "loop");
    h.Start();
    ASSERT_TRUE(h.WaitUntil([&] { return h.Text(25, 1, 5) == " COM1"; }, kWait)) << h.Dump();
    h.SendKeys("\x1b");
    ASSERT_EQ(h.WaitForExit(kWait), 0) << h.Dump();
    if (c.titles) {
      ExpectTitleShownAndGivenBack(h, "set Tovirelan COM1 = loop");
    } else {
      EXPECT_TRUE(h.TitleSequences().empty()) << testing::PrintToString(h.TitleSequences());
    }
  }
}

TEST(ExitLine, AfterTheDialogsEscStandardErrorNamesThePortTheDeviceAndTheReason) {
  PtyDevice pty;  // a terminal device without modem lines: 24
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int port;
    std::string device;  // "" for the harness's missing path, "@" for a file in its directory
    std::string line;    // "%s" stands for the device
  };
  const std::vector<Case> cases = {
      {"68 for a path that does not exist",
       {"/COM3"},
       3,
       "",
       "tovirelan: COM3 = %s: 68 Gerät nicht verfügbar (No such file or directory)"},
      {"68 for a file that is no serial device",
       {"/COM1"},
       1,
       "@",
       "tovirelan: COM1 = %s: 68 Gerät nicht verfügbar (not a serial device (no character "
       "device))"},
      {"24 for a device without modem lines",
       {"/com2"},
       2,
       pty.SlavePath(),
       "tovirelan: COM2 = %s: 24 Zeitüberschreitung am COM-Port (no CTS and no DSR from the peer "
       "within 1.15 s)"},
      {"53 for a device path as the argument",
       {"/dev/test-adapter0"},
       1,
       "loop",
       "tovirelan: \"/dev/test-adapter0\" names no port (COM1 to COM4): 53 Datei nicht gefunden; "
       "map a device to a port: TOVIRELAN_COM1=/dev/test-adapter0 tovirelan"},
      {"53 for another name",
       {"/COM5"},
       1,
       "loop",
       "tovirelan: \"/COM5\" names no port (COM1 to COM4): 53 Datei nicht gefunden; map a device "
       "to a port: TOVIRELAN_COM1=/dev/ttyUSB0 tovirelan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalHarness h;
    std::string device = c.device;
    if (device.empty()) device = h.MissingPath();
    if (device == "@") {
      device = h.TempDir() + "/not-a-port";
      std::ofstream(device) << "x";
    }
    h.MapPort(c.port, device);
    h.Start(c.args);
    ASSERT_TRUE(h.WaitForText(7, 34, "Fehlermeldung", kWait)) << h.Dump();
    // Nothing is said while the dialog is up.
    EXPECT_EQ(h.Stderr(), "");
    h.SendKeys("\x1b");
    ASSERT_EQ(h.WaitForExit(kWait), 0) << h.Dump();
    std::string expected = c.line;
    if (const auto at = expected.find("%s"); at != std::string::npos)
      expected.replace(at, 2, device);
    EXPECT_EQ(h.Stderr(), expected + "\n");
  }
}

// Run as an ordinary user (nobody, no groups) on a port of the group
// dialout: 70, and the line after Esc says which group would grant it.
TEST(ExitLine, ForRefusedAccessNamesTheSystemsReason) {
  PtyDevice pty;
  constexpr gid_t kDialout = 20;
  // An ordinary user running the suite cannot give the port to dialout:
  // no one may open it then.
  const bool as_root = geteuid() == 0;
  if (as_root) {
    ASSERT_EQ(chown(pty.SlavePath().c_str(), 0, kDialout), 0);
  }
  ASSERT_EQ(chmod(pty.SlavePath().c_str(), as_root ? 0660 : 0), 0);
  TerminalHarness h;
  if (as_root) h.RunAsUser(65534, 65534);
  h.MapPort(4, pty.SlavePath());
  h.Start({"/COM4"});
  ASSERT_TRUE(h.WaitForText(7, 34, "Fehlermeldung", kWait)) << h.Dump();
  h.SendKeys("\x1b");
  ASSERT_EQ(h.WaitForExit(kWait), 0) << h.Dump();
  const std::string hint = as_root ? "; the user is not in the group dialout" : "";
  EXPECT_EQ(h.Stderr(), "tovirelan: COM4 = " + pty.SlavePath() +
                            ": 70 Zugriff verweigert (Permission denied" + hint + ")\n");
}

// "/COM2 /dev/test-adapter0": the command line chose COM2 and nothing else;
// the end says the path was not used and how to map it, after the
// dialog's line where there is one, and after a plain Esc too.
TEST(ExitLine, ADevicePathBesideThePortIsNamedAsNotUsed) {
  const std::string unused =
      "tovirelan: \"/dev/test-adapter0\" on the command line was not used (it chooses only the "
      "port); map it: TOVIRELAN_COM2=/dev/test-adapter0 tovirelan /COM2\n";
  {
    TerminalHarness h;
    h.MapPort(2, h.MissingPath());
    h.Start({"/COM2", "/dev/test-adapter0"});
    ASSERT_TRUE(h.WaitForText(7, 34, "Fehlermeldung", kWait)) << h.Dump();
    EXPECT_EQ(h.Stderr(), "");
    h.SendKeys("\x1b");
    ASSERT_EQ(h.WaitForExit(kWait), 0) << h.Dump();
    EXPECT_EQ(h.Stderr(), "tovirelan: COM2 = " + h.MissingPath() +
                              ": 68 Gerät nicht verfügbar (No such file or directory)\n" + unused);
  }
  TerminalHarness h;
  h.MapPort(2, "loop");
  h.Start({"/COM2", "/dev/test-adapter0"});
  ASSERT_TRUE(h.WaitUntil([&] { return StatusIs(h, " COM2:1200,N,8,1"); }, kWait)) << h.Dump();
  h.SendKeys("\x1b");
  ASSERT_EQ(h.WaitForExit(kWait), 0) << h.Dump();
  EXPECT_EQ(h.Stderr(), unused);
}

// "/COM12" is COM1, as the command line has it; after the end of a run on
// COM1 one line says so, and how the ports are reached.
TEST(ExitLine, APortNumberCutToOneDigitIsNamedAfterTheEnd) {
  TerminalHarness h;
  h.MapPort(1, "loop");
  h.Start({"/com12"});
  ASSERT_TRUE(h.WaitUntil([&] { return StatusIs(h, " COM1:1200,N,8,1"); }, kWait)) << h.Dump();
  EXPECT_EQ(h.Stderr(), "");
  h.SendKeys("\x1b");
  ASSERT_EQ(h.WaitForExit(kWait), 0) << h.Dump();
  EXPECT_EQ(h.Stderr(),
            "tovirelan: \"/com12\" was read as COM1; the command line reaches only COM1 to COM4; "
            "map a device to one: TOVIRELAN_COM1=/dev/ttyUSB0 tovirelan\n");
}

TEST(ExitLine, StandsBelowTheUsersScreenAfterTheCloseBoxAndIsTheOnlyWordOnOtherEnds) {
  {
    TerminalHarness h;
    h.StderrToTerminal();
    const ExpectedScreen user = DrawUserScreen(h, 5);
    h.MapPort(3, h.MissingPath());
    h.Start({"/COM3"});
    ASSERT_TRUE(h.WaitForText(7, 34, "Fehlermeldung", kWait)) << h.Dump();
    h.MousePress(7, 25);  // the close box
    ASSERT_EQ(h.WaitForExit(kWait), 0) << h.Dump();
    // The user's screen came back; the line follows at the prompt's row.
    EXPECT_TRUE(user.Diff(h, 1, 1, 4, 80).empty()) << user.Diff(h, 1, 1, 4, 80);
    EXPECT_EQ(h.Text(5, 1, 18), "tovirelan: COM3 = ") << h.Dump();
  }
  // Esc in the main screen: nothing on standard error.
  TerminalHarness h;
  h.MapPort(1, "loop");
  h.Start();
  ASSERT_TRUE(h.WaitUntil([&] { return StatusIs(h, " COM1:1200,N,8,1"); }, kWait)) << h.Dump();
  h.SendKeys("\x1b");
  ASSERT_EQ(h.WaitForExit(kWait), 0) << h.Dump();
  EXPECT_EQ(h.Stderr(), "");
}

TEST(ConventionalOptions, HelpAndVersionTouchNoPort) {
  struct Case {
    std::vector<std::string> args;
    bool help;  // else the version line
  };
  const Case cases[] = {
      {{"--help"}, true},
      {{"-h"}, true},
      {{"/COM2", "--help"}, true},
      {{"--version"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    PtyDevice pty;
    OpenWatch watch(pty.SlavePath());
    ASSERT_TRUE(watch.Works());
    TerminalHarness h;
    for (int port = 1; port <= 4; ++port) h.MapPort(port, pty.SlavePath());
    h.Start(c.args);
    ASSERT_EQ(h.WaitForExit(kWait), 0) << h.Dump();
    EXPECT_FALSE(h.AltScreenEverEntered());
    EXPECT_TRUE(h.TitleSequences().empty());
    EXPECT_EQ(watch.Opens(), 0);
    if (c.help) {
      EXPECT_EQ(h.Text(1, 1, 48), " ╔════════════════════════════════════════════╗ ") << h.Dump();
      EXPECT_EQ(h.Text(5, 1, 48), " ║ /?       Dieser Hilfetext                  ║ ") << h.Dump();
      // The usage lines follow the box, from column 1.
      EXPECT_EQ(h.Text(8, 1, 45), "Type a value from 0 to 255 and Enter sends it") << h.Dump();
    } else {
      EXPECT_EQ(h.Text(1), "Tovirelan V 1.0" + std::string(65, ' ')) << h.Dump();
      EXPECT_EQ(h.Text(2, 1, 56), "Copyright (c) 2026 the Tovirelan developers; MIT License")
          << h.Dump();
    }
  }
  // To a pipe: "/?" is the help box alone; --help and -h the same box,
  // then the usage lines; the version lines.
  const std::string box = RunToPipe({"/?"}).output;
  EXPECT_EQ(box.substr(box.find("\n", box.rfind("╚")) + 1), "");
  const std::string help = RunToPipe({"--help"}).output;
  EXPECT_EQ(help.substr(0, box.size()), box);
  EXPECT_EQ(help.substr(box.size()),
            "\n"
            "Type a value from 0 to 255 and Enter sends it as one byte; Esc ends the program.\n"
            "The command line chooses the port; a device is mapped to it in the environment:\n"
            "  TOVIRELAN_COM1=/dev/ttyUSB0 tovirelan         a device (unset: /dev/ttyS0)\n"
            "  TOVIRELAN_COM1=rfc2217://HOST:PORT tovirelan  a remote port (RFC 2217)\n"
            "  TOVIRELAN_COM1=loop tovirelan                 the built-in loopback plug\n"
            "  TOVIRELAN_COM2=/dev/ttyUSB1 tovirelan /COM2   COM2 to COM4 alike\n"
            "tovirelan --list    the serial devices the system has (none is opened)\n"
            "TOVIRELAN_LOG=FILE  every byte sent and received, appended to FILE\n"
            "man tovirelan       the whole manual\n");
  EXPECT_EQ(RunToPipe({"-h"}).output, help);
  const PipeResult version = RunToPipe({"--version"});
  EXPECT_EQ(version.output,
            "Tovirelan V 1.0\nCopyright (c) 2026 the Tovirelan developers; MIT License\n");
  EXPECT_EQ(version.exit_code, 0);
}

// --list on this machine: what it prints depends on the machine's devices
// (the listing itself is tested on fake sysfs trees), but it never opens
// one, whatever the ports map to, and it never takes the screen.
TEST(ConventionalOptions, ListPrintsTheSerialDevicesAndOpensNone) {
  std::vector<std::unique_ptr<OpenWatch>> watches;
  for (const std::string prefix : {"/dev/ttyS", "/dev/ttyUSB", "/dev/ttyACM"})
    for (int n = 0; n < 8; ++n)
      if (std::filesystem::exists(prefix + std::to_string(n)))
        watches.push_back(std::make_unique<OpenWatch>(prefix + std::to_string(n)));
  PtyDevice pty;
  watches.push_back(std::make_unique<OpenWatch>(pty.SlavePath()));
  for (const auto& watch : watches) ASSERT_TRUE(watch->Works());
  for (const char* option : {"--list", "-l"}) {
    SCOPED_TRACE(option);
    TerminalHarness h;
    h.MapPort(2, pty.SlavePath());
    h.Start({"/COM2", option});
    ASSERT_EQ(h.WaitForExit(kWait), 0) << h.Dump();
    EXPECT_FALSE(h.AltScreenEverEntered());
    EXPECT_TRUE(h.TitleSequences().empty());
    const std::string first = h.Text(1);
    EXPECT_TRUE(first.starts_with("/dev/") || first.starts_with("no serial devices found"))
        << h.Dump();
  }
  // Of the mapped ports only the one whose device is not there has a line
  // of its own, the last.
  const std::map<std::string, std::string> mapped = {
      {"TOVIRELAN_COM1", "/dev/tovirelan-test-missing-adapter"}, {"TOVIRELAN_COM2", "loop"},
      {"TOVIRELAN_COM3", pty.SlavePath()}, {"TOVIRELAN_COM4", ""}};
  const PipeResult listed = RunToPipe({"--list"}, mapped);
  EXPECT_EQ(listed.exit_code, 0);
  EXPECT_EQ(RunToPipe({"-l"}, mapped).output, listed.output);
  std::istringstream lines(listed.output);
  std::vector<std::string> all;
  for (std::string line; std::getline(lines, line);) all.push_back(line);
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back(), "COM1 (TOVIRELAN_COM1) = /dev/tovirelan-test-missing-adapter: not present");
  all.pop_back();
  for (const std::string& line : all)
    EXPECT_TRUE(line.starts_with("/dev/") || line == "no serial devices found") << line;
  for (const auto& watch : watches) EXPECT_EQ(watch->Opens(), 0);
}

// "2026-12-24 01:02:03.456 " before each event.
std::string WithoutTimestamp(const std::string& line) {
  // The stamp's shape: 9 for a digit, anything else stands for itself.
  constexpr std::string_view kStamp = "9999-99-99 99:99:99.999 ";
  bool fits = line.size() >= kStamp.size();
  for (std::size_t i = 0; fits && i < kStamp.size(); ++i)
    fits = kStamp[i] == '9' ? (line[i] >= '0' && line[i] <= '9') : line[i] == kStamp[i];
  if (!fits) return "no timestamp: " + line;
  return line.substr(kStamp.size());
}

TEST(ByteLog, AShortRunIsLoggedLineByLineAndAppendedToWhatWasThere) {
  PtyDevice port;
  TerminalHarness h;
  h.GiveModemLinesToPtys();
  h.CountPtyOverruns();
  h.MapPort(1, port.SlavePath());
  h.MapPort(2, "loop");
  // A "COM2" in the log's path selects nothing.
  const std::string log = h.TempDir() + "/COM2.log";
  std::ofstream(log) << "an earlier run\n";
  h.SetEnv("TOVIRELAN_LOG", log);
  h.Start();
  ASSERT_TRUE(h.WaitUntil([&] { return StatusIs(h, " COM1:1200,N,8,1"); }, kWait)) << h.Dump();
  const auto read_port = [&] {
    std::string bytes;
    h.WaitUntil(
        [&] {
          char buffer[64];
          const ssize_t n = read(port.MasterFd(), buffer, sizeof buffer);
          if (n > 0) bytes.append(buffer, static_cast<std::size_t>(n));
          return !bytes.empty();
        },
        kWait);
    return bytes;
  };
  const auto write_port = [&](const std::string& bytes) {
    ASSERT_EQ(write(port.MasterFd(), bytes.data(), bytes.size()), ssize_t(bytes.size()));
  };

  // A value sent, one received.
  h.SendKeys("65\r");
  ASSERT_TRUE(h.WaitForText(3, 11, "übertragen", kWait)) << h.Dump();
  EXPECT_EQ(read_port(), "A");
  write_port("\x07");
  ASSERT_TRUE(h.WaitForText(3, 43, " 7", kWait)) << h.Dump();
  // The driver counts an overrun on the next read: 57.
  h.AddPtyOverrun();
  write_port("\x08");
  ASSERT_TRUE(h.WaitForText(10, 26, "Gerätefehler bei Ein- Ausgabe", kWait)) << h.Dump();
  // While the dialog is up, 300 bytes arrive: the buffer holds the 8 and
  // 255 of them; 45 are lost.
  std::string flood;
  for (int i = 0; i < 300; ++i) flood += static_cast<char>(i % 256);
  write_port(flood);
  h.PumpFor(milliseconds(500));
  h.SendKeys("\r");
  ASSERT_TRUE(h.WaitForText(10, 26, "Komunikationspuffer-Überlauf", kWait)) << h.Dump();
  h.SendKeys("\r");
  ASSERT_TRUE(h.WaitUntil([&] { return h.Text(10, 26, 8) != "Komunika"; }, kWait)) << h.Dump();
  h.PumpFor(milliseconds(200));
  h.SendKeys("\x1b");
  ASSERT_EQ(h.WaitForExit(kWait), 0) << h.Dump();

  std::vector<std::string> expected = {
      "an earlier run",
      "open COM1 = " + port.SlavePath(),
      "sent 65",
      "received 7",
      // In the order of the wire: the bytes when they came, not when the
      // pane showed them after the dialogs.
      "received 8 with a line error",
      "error 57 Gerätefehler bei Ein- Ausgabe (a byte came with a framing error, a break or an "
      "overrun)",
  };
  for (int i = 0; i < 255; ++i) expected.push_back("received " + std::to_string(i));
  expected.push_back("lost 45 values to a full receive buffer");
  expected.push_back("error 69 Komunikationspuffer-Überlauf (45 bytes lost to a full receive buffer)");
  expected.push_back("end (Esc), exit status 0");
  const std::vector<std::string> lines = LinesOf(log);
  ASSERT_EQ(lines.size(), expected.size()) << testing::PrintToString(lines);
  EXPECT_EQ(lines[0], expected[0]);
  std::string last_stamp;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    EXPECT_EQ(WithoutTimestamp(lines[i]), expected[i]) << "line " << i + 1;
    const std::string stamp = lines[i].substr(0, 23);
    EXPECT_LE(last_stamp, stamp) << "line " << i + 1;
    last_stamp = stamp;
  }
  // The log was there already; a new one would have been made 0600.
  struct stat info {};
  ASSERT_EQ(stat(log.c_str(), &info), 0);
}

TEST(ByteLog, ValuesThatCameWhileADialogWasOpenComeBeforeTheSendThatFollowed) {
  // A remote port whose server holds CTS low: the value typed fails with
  // 24; while the dialog is open the server's port receives two bytes;
  // then CTS comes up, OK sends the value, and the pane shows all three.
  Rfc2217Server server;
  TerminalHarness h;
  const std::string log = h.TempDir() + "/run.log";
  h.SetEnv("TOVIRELAN_LOG", log);
  h.MapPort(1, server.Url());
  h.Start();
  ASSERT_TRUE(h.WaitUntil([&] { return StatusIs(h, " COM1:1200,N,8,1"); }, kWait)) << h.Dump();
  // Open: the log has its line.
  ASSERT_TRUE(h.WaitUntil([&] { return !LinesOf(log).empty(); }, kWait)) << h.Dump();
  server.Command("cts 0");
  h.PumpFor(milliseconds(500));  // the server reports its lines every 0.1 s
  h.SendKeys("5");
  ASSERT_TRUE(h.WaitForText(3, 3, "5", kWait)) << h.Dump();
  h.SendKeys("\r");
  ASSERT_TRUE(h.WaitUntil([&] { return ShowsText(h, "Zeitüberschreitung am COM-Port"); }, kWait))
      << h.Dump();
  server.Command("send 41 42");
  h.PumpFor(milliseconds(300));
  server.Command("cts 1");
  h.PumpFor(milliseconds(300));
  h.SendKeys("\r");
  ASSERT_TRUE(h.WaitForText(5, 42, "  5 ", kWait)) << h.Dump();
  h.SendKeys("\x1b");
  ASSERT_EQ(h.WaitForExit(kWait), 0) << h.Dump();

  const std::vector<std::string> lines = LinesOf(log);
  std::vector<std::string> events;
  for (const std::string& line : lines) events.push_back(WithoutTimestamp(line));
  EXPECT_EQ(events,
            (std::vector<std::string>{
                "open COM1 = " + server.Url(),
                "error 24 Zeitüberschreitung am COM-Port (no CTS from the peer within 1.15 s)",
                "received 65", "received 66", "sent 5", "received 5", "end (Esc), exit status 0"}));
  for (std::size_t i = 1; i < lines.size(); ++i)
    EXPECT_LE(lines[i - 1].substr(0, 23), lines[i].substr(0, 23)) << "line " << i + 1;
}

TEST(ByteLog, ANewLogIsPrivateAndKeepsEverythingAtASignalEnd) {
  TerminalHarness h;
  h.MapPort(1, "loop");
  const std::string log = h.TempDir() + "/new.log";
  h.SetEnv("TOVIRELAN_LOG", log);
  h.Start();
  ASSERT_TRUE(h.WaitUntil([&] { return StatusIs(h, " COM1:1200,N,8,1"); }, kWait)) << h.Dump();
  h.SendKeys("1\r");
  ASSERT_TRUE(h.WaitForText(3, 43, " 1", kWait)) << h.Dump();
  h.SendKeys("2\r");
  ASSERT_TRUE(h.WaitForText(4, 43, " 2", kWait)) << h.Dump();
  kill(h.Pid(), SIGTERM);
  ASSERT_EQ(h.WaitForExit(kWait), 0) << h.Dump();
  struct stat info {};
  ASSERT_EQ(stat(log.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  std::vector<std::string> events;
  for (const std::string& line : LinesOf(log)) events.push_back(WithoutTimestamp(line));
  EXPECT_EQ(events, (std::vector<std::string>{"open COM1 = loop", "sent 1", "received 1", "sent 2",
                                              "received 2",
                                              "end (SIGTERM), exit status 0"}));
}

TEST(ByteLog, TheEndLineNamesWhatEndedTheRun) {
  const struct {
    const char* keys;  // typed, then
    int signal;        // sent
    bool dialog;       // with the port missing, so that the dialog is up
    int exit_code;
    const char* end;
  } cases[] = {
      {"\x1b", 0, false, 0, "end (Esc), exit status 0"},
      {"\x1b", 0, true, 0, "end (Esc in the error dialog), exit status 0"},
      {"\x03" "5", 0, false, 0, "end (Ctrl+C), exit status 0"},
      {nullptr, SIGTERM, false, 0, "end (SIGTERM), exit status 0"},
      {nullptr, SIGHUP, true, 0, "end (SIGHUP), exit status 0"},
      {nullptr, SIGQUIT, false, 0, "end (SIGQUIT), exit status 0"},
      {nullptr, SIGUSR2, false, 0, "end (SIGUSR2), exit status 0"},
      // A crash gets only as far as the emergency end can write.
      {nullptr, SIGSEGV, false, 128 + SIGSEGV, "end (SIGSEGV, a crash)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.end);
    TerminalHarness h;
    const std::string log = h.TempDir() + "/run.log";
    h.SetEnv("TOVIRELAN_LOG", log);
    h.MapPort(1, c.dialog ? h.MissingPath() : "loop");
    h.Start();
    ASSERT_TRUE(h.WaitUntil([&] { return StatusIs(h, " COM1:1200,N,8,1"); }, kWait)) << h.Dump();
    ASSERT_TRUE(h.WaitUntil([&] { return !LinesOf(log).empty(); }, kWait)) << h.Dump();
    if (c.dialog) {
      ASSERT_TRUE(h.WaitForText(7, 34, "Fehlermeldung", kWait)) << h.Dump();
    }
    if (c.keys) h.SendKeys(c.keys);
    if (c.signal) kill(h.Pid(), c.signal);
    ASSERT_EQ(h.WaitForExit(kWait), c.exit_code) << h.Dump();
    const std::vector<std::string> lines = LinesOf(log);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(WithoutTimestamp(lines.back()), c.end);
    EXPECT_EQ(lines.back().size() - WithoutTimestamp(lines.back()).size(), 24u)
        << "a whole timestamp: " << lines.back();
  }
}

TEST(ByteLog, AFullDiskIsReportedOnceAfterTheScreenIsBackAndAsTheLogsLastLine) {
  // The log on a small file system of its own, 4 kB of it left free: 200
  // values received do not fit.
  PtyDevice port;
  TerminalHarness h;
  const std::string disk = h.TempDir() + "/disk";
  std::filesystem::create_directory(disk);
  if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=16k") != 0)
    GTEST_SKIP() << "no small file system for the test (mounting a tmpfs needs root)";
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{disk};
  const std::string filler = disk + "/filler";
  std::ofstream(filler) << std::string(12288, 'x');
  const std::string log = disk + "/run.log";
  h.GiveModemLinesToPtys();
  h.MapPort(1, port.SlavePath());
  h.SetEnv("TOVIRELAN_LOG", log);
  h.Start();
  ASSERT_TRUE(h.WaitUntil([&] { return !LinesOf(log).empty(); }, kWait)) << h.Dump();
  std::string values;
  for (int i = 0; i < 200; ++i) values += static_cast<char>(i);
  ASSERT_EQ(write(port.MasterFd(), values.data(), values.size()), ssize_t(values.size()));
  ASSERT_TRUE(h.WaitForText(22, 42, "  199", kWait)) << h.Dump();
  h.PumpFor(milliseconds(200));
  // Nothing is said while the screen is the program's.
  EXPECT_EQ(h.Stderr(), "");
  // Room again before the end: the log's last line can say what was lost.
  std::filesystem::remove(filler);
  h.SendKeys("\x1b");
  ASSERT_EQ(h.WaitForExit(kWait), 0) << h.Dump();

  const std::string said = h.Stderr();
  const std::string head = "tovirelan: TOVIRELAN_LOG=" + log + ": ";
  ASSERT_TRUE(said.starts_with(head) && said.ends_with(" events lost\n")) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  const std::string failure = said.substr(head.size(), said.size() - head.size() - 1);
  EXPECT_TRUE(failure.starts_with("the byte log could not be written from ")) << failure;
  EXPECT_NE(failure.find(" on: No space left on device; "), std::string::npos) << failure;
  const std::vector<std::string> lines = LinesOf(log);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(WithoutTimestamp(lines.back()), failure);
  // What came before the failure is all there, whole lines in order; the
  // count covers the rest of the 200 values and the end line.
  std::size_t received = 0;
  for (const std::string& line : lines)
    if (WithoutTimestamp(line) == "received " + std::to_string(received)) ++received;
  const std::size_t lost = std::stoul(failure.substr(failure.rfind("; ") + 2));
  EXPECT_EQ(received + lost, 200u + 1u) << failure;
}

TEST(ByteLog, APathThatCannotBeKeptIsRefusedBeforeTheScreenIsTaken) {
  struct Case {
    const char* name;
    std::string path;  // "@" stands for the harness's directory
    const char* reason;
  } cases[] = {
      {"a directory", "@", "not a regular file"},
      {"a missing directory", "@/missing/run.log", "No such file or directory"},
      {"a device", "/dev/null", "not a regular file"},
      {"a file of the kernel", "/proc/self/comm", "a file of the kernel (procfs, sysfs), not a log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalHarness h;
    const ExpectedScreen user = DrawUserScreen(h, 5);
    std::string path = c.path;
    if (path.starts_with("@")) path.replace(0, 1, h.TempDir());
    h.MapPort(1, "loop");
    h.SetEnv("TOVIRELAN_LOG", path);
    h.Start();
    ASSERT_EQ(h.WaitForExit(kWait), 1) << h.Dump();
    EXPECT_FALSE(h.AltScreenEverEntered());
    EXPECT_TRUE(user.Diff(h).empty()) << user.Diff(h);
    EXPECT_EQ(h.Stderr(),
              "tovirelan: TOVIRELAN_LOG=" + path + ": the log cannot be kept: " + c.reason + "\n");
  }
}

TEST(ByteLog, AnEmptyVariableMeansNoLog) {
  TerminalHarness h;
  h.MapPort(1, "loop");
  h.SetEnv("TOVIRELAN_LOG", "");
  h.Start();
  ASSERT_TRUE(h.WaitUntil([&] { return StatusIs(h, " COM1:1200,N,8,1"); }, kWait)) << h.Dump();
  h.SendKeys("\x1b");
  ASSERT_EQ(h.WaitForExit(kWait), 0) << h.Dump();
  EXPECT_EQ(h.Stderr(), "");
  EXPECT_TRUE(std::filesystem::is_empty(h.TempDir()));
}

// The log's path flipped, as fast as can be, between a file and a
// pseudo-terminal standing for a serial port while the program starts
// again and again: the program either logs to the file or refuses the
// path, and never opens the port's device.
TEST(ByteLog, APathFlippedWhileTheProgramStartsNeverOpensADevice) {
  PtyDevice port;
  TerminalHarness place;  // only for its directory
  const std::filesystem::path dir = place.TempDir();
  const std::filesystem::path file = dir / "file.log";
  const std::filesystem::path link = dir / "run.log";
  std::ofstream(file) << "";
  std::filesystem::create_symlink(file, link);
  OpenWatch watch(port.SlavePath());
  ASSERT_TRUE(watch.Works());
  std::atomic<bool> stop{false};
  std::thread flipper([&] {
    for (bool to_port = true; !stop.load(); to_port = !to_port) {
      const std::filesystem::path aside = dir / "aside";
      std::filesystem::remove(aside);
      std::filesystem::create_symlink(to_port ? std::filesystem::path(port.SlavePath()) : file,
                                      aside);
      std::filesystem::rename(aside, link);
    }
  });
  int logged = 0;
  int refused = 0;
  for (int run = 0; run < 40; ++run) {
    TerminalHarness h;
    h.MapPort(1, "loop");
    h.SetEnv("TOVIRELAN_LOG", link.string());
    h.Start();
    // Refused (status 1) before the screen, or running with the log.
    h.WaitUntil([&] { return !h.Running() || StatusIs(h, " COM1:1200,N,8,1"); }, kWait);
    if (h.Running()) h.SendKeys("\x1b");
    const std::optional<int> exit = h.WaitForExit(kWait);
    ASSERT_TRUE(exit) << h.Dump();
    (*exit == 0 ? logged : refused)++;
    if (*exit != 0) {
      EXPECT_NE(h.Stderr().find("not a regular file"), std::string::npos) << h.Stderr();
    }
  }
  stop = true;
  flipper.join();
  EXPECT_EQ(watch.Opens(), 0) << "the port's device was opened through the log's path";
  EXPECT_EQ(logged + refused, 40);
  EXPECT_GT(logged, 0);
}

}  // namespace
}  // namespace tov::test
