// The Windows build end to end under wine: tovirelan.exe in an 80 x 25 tmux
// pane, its console read back cell for cell, and the comm-API serial port
// on a pseudo-terminal.
//
// These run only when TOVIRELAN_WINDOWS_BUILD names the Windows build
// directory (scripts/test sets it after scripts/build-windows); otherwise
// they are skipped. Every wine process goes through scripts/wine-safe, so no
// serial port of the machine can be reached: each COMn is a pseudo-terminal
// of the test, a path that does not exist, or the loopback plug.
//
// What wine's terminal output cannot show is read from the console itself
// by console_peek (tests/windows/console_peek.cpp): the colours (wine drops
// them where the foreground is light grey) and the mouse (its reports do
// not pass through the terminal, so console_peek writes mouse records).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fixtures/remote_port_servers.h"
#include "fixtures/terminal_harness.h"
#include "fixtures/terminal_harness_screens.h"

namespace tov::test {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Wine may take several seconds to start its services the first time.
const milliseconds kStartWait(40000);
const milliseconds kWait(8000);

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (const char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a shell command; its standard output, and its exit status.
std::pair<std::string, int> Shell(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen((command + " 2>/dev/null </dev/null").c_str(), "r");
  if (pipe == nullptr) return {out, -1};
  std::array<char, 4096> buffer;
  std::size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  const int status = ::pclose(pipe);
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

bool WaitUntil(const std::function<bool()>& done, milliseconds limit) {
  const auto end = Clock::now() + limit;
  for (;;) {
    if (done()) return true;
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(milliseconds(100));
  }
}

std::string Utf8(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

// The characters of UTF-8 text (console_peek writes only the basic plane).
std::vector<char32_t> Characters(std::string_view utf8) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3;
    char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1F : lead & 0x0F;
    for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k)
      c = c << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    out.push_back(c);
    i += length;
  }
  return out;
}

std::string RightTrimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The Windows build, or empty when the tests are to be skipped.
std::filesystem::path WindowsBuild() {
  const char* dir = std::getenv("TOVIRELAN_WINDOWS_BUILD");
  if (dir == nullptr || *dir == '\0') return {};
  const std::filesystem::path build = std::filesystem::absolute(dir);
  if (!std::filesystem::exists(build / "tovirelan.exe")) return {};
  return build;
}

std::string WineSafe() { return std::string(TOVIRELAN_SOURCE_DIR) + "/scripts/wine-safe"; }

// A Linux path as wine's drive Z: names it.
std::string WindowsPath(const std::filesystem::path& path) {
  std::string windows = "Z:" + path.string();
  for (char& c : windows)
    if (c == '/') c = '\\';
  return windows;
}

// Text as one line: wine's console breaks a long line at the blank nearest
// the window's edge, which tmux's capture then drops with the row's end.
std::string Flat(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

// tovirelan.exe in a tmux pane of 80 x 25 under wine.
class WinePane {
 public:
  // env: variable assignments; coms: wine-safe --com arguments.
  // shell_before: when not empty, the program runs inside wine's cmd,
  // after these cmd commands and followed by a pause, so that the user's
  // console outlives it and can be read back (console_peek on cmd.exe).
  WinePane(const std::filesystem::path& build, const std::string& env, const std::string& coms,
           const std::string& args, const std::string& shell_before = "")
      : build_(build),
        socket_((std::filesystem::temp_directory_path() /
                 ("tov-wine-" + std::to_string(::getpid()) + "-" + std::to_string(++count_)))
                    .string()) {
    std::string command = Quote((build / "tovirelan.exe").string()) + " " + args;
    if (!shell_before.empty())
      command = "cmd /c " + Quote(shell_before + " & " + WindowsPath(build / "tovirelan.exe") + " " +
                                  args + " & pause");
    const std::string program = "env " + env + " " + Quote(WineSafe()) + " " + coms + " " +
                                command + "; echo TOV-EXIT=$?; sleep 600";
    Shell(Tmux() + " -f /dev/null new-session -d -x 80 -y 25 " + Quote(program));
  }
  ~WinePane() {
    Shell(Tmux() + " kill-server");
    std::error_code ignored;
    std::filesystem::remove(socket_, ignored);
  }
  WinePane(const WinePane&) = delete;
  WinePane& operator=(const WinePane&) = delete;

  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    std::istringstream in(Shell(Tmux() + " capture-pane -p -t 0").first);
    for (std::string line; std::getline(in, line);) rows.push_back(RightTrimmed(line));
    rows.resize(ExpectedScreen::kRows);
    return rows;
  }
  std::string Dump() const {
    std::string out;
    for (const std::string& row : Rows()) out += "|" + row + "\n";
    return out;
  }
  // The pane's text as lines, a row that fills all 80 columns joined with
  // the next (wine's console breaks a long line at the window's edge).
  std::string Text() const {
    std::string text;
    std::istringstream in(Shell(Tmux() + " capture-pane -p -t 0").first);
    for (std::string row; std::getline(in, row);)
      text += row + (Characters(row).size() == ExpectedScreen::kCols ? "" : "\n");
    return text;
  }
  // The window title the program set (wine passes it to the terminal).
  std::string Title() const {
    std::string title = Shell(Tmux() + " display -p -t 0 '#{pane_title}'").first;
    while (!title.empty() && title.back() == '\n') title.pop_back();
    return title;
  }
  // The pane's cursor, 1-based (row, column).
  std::pair<int, int> Cursor() const {
    std::istringstream in(Shell(Tmux() + " display -p -t 0 '#{cursor_y} #{cursor_x}'").first);
    int y = -1, x = -1;
    in >> y >> x;
    return {y + 1, x + 1};
  }
  // Keys as tmux names them (Enter, Escape, ...) or plain text.
  void Keys(const std::string& keys) const { Shell(Tmux() + " send-keys -t 0 " + keys); }
  // Run alone in wine's console, the program holds it at its end until a
  // key (as one started from Explorer does); a key answers that line.
  bool Ended() const {
    bool holding = false;
    for (const std::string& row : Rows()) {
      if (row.find("TOV-EXIT=0") != std::string::npos) return true;
      holding = holding || row == kHoldLine;
    }
    if (holding) Keys("x");
    return false;
  }
  bool Holding() const {
    for (const std::string& row : Rows())
      if (row == kHoldLine) return true;
    return false;
  }
  static constexpr std::string_view kHoldLine = "Press a key to close this window.";

 private:
  // A socket of the test's own, removed at the end.
  std::string Tmux() const { return "tmux -S " + Quote(socket_); }
  std::filesystem::path build_;
  std::string socket_;
  static inline int count_ = 0;
};

// The pane's characters against a golden screen; empty when they match.
std::string CharDiff(const ExpectedScreen& want, const std::vector<std::string>& rows) {
  std::string out;
  for (int r = 1; r <= ExpectedScreen::kRows; ++r) {
    std::string line;
    for (int c = 1; c <= ExpectedScreen::kCols; ++c) line += Utf8(want.At(r, c).ch);
    if (RightTrimmed(line) != rows[static_cast<std::size_t>(r - 1)])
      out += "row " + std::to_string(r) + ": want |" + RightTrimmed(line) + "|\n          got  |" +
             rows[static_cast<std::size_t>(r - 1)] + "|\n";
  }
  return out;
}

// What console_peek read from the program's console.
struct ConsoleCells {
  bool read = false;
  int cursor_row = 0, cursor_col = 0;
  bool cursor_visible = false;
  std::vector<ScreenCell> cells;  // 25 x 80, row by row

  // The console of program (tovirelan.exe, or the cmd.exe it runs in).
  static ConsoleCells Peek(const std::filesystem::path& build,
                           const std::string& program = "tovirelan.exe") {
    ConsoleCells c;
    const auto [out, status] = Shell(Quote(WineSafe()) + " " +
                                     Quote((build / "console_peek.exe").string()) + " cells " + program);
    if (status != 0) return c;
    std::istringstream in(out);
    std::string word;
    int visible = 0;
    in >> word >> c.cursor_row >> c.cursor_col >> visible;
    c.cursor_visible = visible != 0;
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      const std::size_t tab = line.rfind('\t');
      if (tab == std::string::npos) return c;
      const std::vector<char32_t> chars = Characters(std::string_view(line).substr(0, tab));
      if (chars.size() != ExpectedScreen::kCols || line.size() - tab - 1 != 2 * ExpectedScreen::kCols)
        return c;
      for (int col = 0; col < ExpectedScreen::kCols; ++col)
        c.cells.push_back({chars[static_cast<std::size_t>(col)],
                           static_cast<std::uint8_t>(std::stoi(line.substr(tab + 1 + 2 * col, 2), nullptr, 16))});
    }
    c.read = c.cells.size() == ExpectedScreen::kRows * ExpectedScreen::kCols;
    return c;
  }

  // Against a golden screen, characters and attributes; empty when equal.
  std::string Diff(const ExpectedScreen& want) const {
    if (!read) return "the console could not be read";
    std::string out;
    int differences = 0;
    for (int r = 1; r <= ExpectedScreen::kRows; ++r)
      for (int c = 1; c <= ExpectedScreen::kCols; ++c) {
        const ScreenCell& got = cells[static_cast<std::size_t>((r - 1) * ExpectedScreen::kCols + c - 1)];
        const ScreenCell& expected = want.At(r, c);
        if (got.ch == expected.ch && got.attr == expected.attr) continue;
        if (++differences <= 10) {
          char line[96];
          std::snprintf(line, sizeof line, "row %d col %d: want U+%04X %02x, got U+%04X %02x\n", r, c,
                        static_cast<unsigned>(expected.ch), expected.attr,
                        static_cast<unsigned>(got.ch), got.attr);
          out += line;
        }
      }
    return differences == 0 ? std::string() : std::to_string(differences) + " cells differ:\n" + out;
  }
};

class WineConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    build_ = WindowsBuild();
    if (build_.empty())
      GTEST_SKIP() << "TOVIRELAN_WINDOWS_BUILD names no Windows build (scripts/test sets it)";
  }
  std::string Missing() const { return (build_ / "no-such-port").string(); }
  std::filesystem::path build_;
};

const char* const kLoopStatus = " COM1:1200,N,8,1";

TEST_F(WineConsole, TheMainScreenSendsThroughTheLoopbackPlugAndEscGivesTheScreenBack) {
  // Where the Linux build puts the cursor on the same screen.
  TerminalHarness linux_build;
  linux_build.MapPort(1, "loop");
  linux_build.Start();
  ASSERT_TRUE(linux_build.WaitUntil([&] { return ShowsMainScreen(linux_build, kLoopStatus); }, kWait));
  const auto linux_cursor = linux_build.Cursor();

  WinePane pane(build_, "TOVIRELAN_COM1=loop", "--com 1=" + Missing(), "");
  const ExpectedScreen expected = MainScreen(kLoopStatus);
  ASSERT_TRUE(WaitUntil([&] { return CharDiff(expected, pane.Rows()).empty(); }, kStartWait))
      << CharDiff(expected, pane.Rows());
  EXPECT_EQ(pane.Cursor(), linux_cursor) << pane.Dump();

  // The colours, read from the console: every cell as on the PC.
  const ConsoleCells cells = ConsoleCells::Peek(build_);
  EXPECT_EQ(cells.Diff(expected), "");
  EXPECT_EQ(std::pair(cells.cursor_row, cells.cursor_col), linux_cursor);
  EXPECT_EQ(cells.cursor_visible, linux_build.CursorVisible());

  pane.Keys("6 5 Enter");
  EXPECT_TRUE(WaitUntil([&] { return pane.Rows()[2].find("║ 65      übertragen") == 0; }, kWait))
      << pane.Dump();
  EXPECT_TRUE(WaitUntil([&] { return pane.Rows()[2].find("║║  65 ") != std::string::npos; }, kWait))
      << pane.Dump();

  // Esc: the user's buffer is shown again (wine's, which starts blank),
  // and the program ends with status 0.
  pane.Keys("Escape");
  ASSERT_TRUE(WaitUntil([&] { return pane.Ended(); }, kWait)) << pane.Dump();
  for (const std::string& row : pane.Rows()) {
    EXPECT_EQ(row.find("SENDEN"), std::string::npos) << pane.Dump();
    EXPECT_EQ(row.find("übertragen"), std::string::npos) << pane.Dump();
  }
}

TEST_F(WineConsole, TheHelpBoxGoesToTheConsoleAtItsCursorAndNoPortIsOpened) {
  WinePane pane(build_, "", "--com 1=" + Missing(), "/?");
  ASSERT_TRUE(WaitUntil([&] { return pane.Ended(); }, kStartWait)) << pane.Dump();
  const std::vector<std::string> rows = pane.Rows();
  EXPECT_EQ(rows[0], " ╔════════════════════════════════════════════╗") << pane.Dump();
  EXPECT_EQ(rows[1], " ║     Folgende Parameter sind möglich:       ║") << pane.Dump();
  EXPECT_EQ(rows[3], " ║ /COM1..4 Anwahl der Schnittstelle   [COM1] ║") << pane.Dump();
  EXPECT_EQ(rows[5], " ╚════════════════════════════════════════════╝") << pane.Dump();
  EXPECT_EQ(rows[6], "TOV-EXIT=0") << pane.Dump();
}

// Alone in its console, as a double-click in Explorer starts it (wine's
// console on a terminal has the program as its only process), the program
// keeps the console open after its last line until a key, the reason in
// view; the key takes the request away. Started from cmd it shares the
// console and ends at once.
TEST_F(WineConsole, AloneInItsConsoleTheEndWaitsForAKeyWithTheReasonInView) {
  const struct {
    const char* name;
    std::string args;
    const char* dialog_text;  // answered with Esc; none for the help box
    std::string last_line;    // the line above the request
  } cases[] = {
      {"the dialog's Esc", "/COM12", "Gerät nicht verfügbar",
       "was read as COM1; to reach COM12: set TOVIRELAN_COM1=COM12, then tovirelan (cmd), or "
       "$env:TOVIRELAN_COM1=\"COM12\"; .\\tovirelan (PowerShell)"},
      {"the help box", "/?", nullptr, " ╚════════════════════════════════════════════╝"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WinePane pane(build_, "LANG=C.UTF-8", "--com 1=" + Missing(), c.args);
    if (c.dialog_text) {
      ASSERT_TRUE(WaitUntil([&] { return pane.Text().find(c.dialog_text) != std::string::npos; },
                            kStartWait))
          << pane.Dump();
      pane.Keys("Escape");
    }
    ASSERT_TRUE(WaitUntil([&] { return pane.Holding(); }, kStartWait)) << pane.Dump();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The request stands on the row after the last line, nothing between.
    const std::string text = Flat(pane.Text());
    const std::size_t hold = text.find(std::string(WinePane::kHoldLine));
    ASSERT_NE(hold, std::string::npos) << pane.Dump();
    const std::size_t last = text.rfind(c.last_line, hold);
    ASSERT_NE(last, std::string::npos) << pane.Dump();
    EXPECT_EQ(text.find_first_not_of(" \n", last + c.last_line.size()), hold) << pane.Dump();
    EXPECT_EQ(pane.Text().find("TOV-EXIT="), std::string::npos) << pane.Dump();
    // Shift alone is no answer; a letter is, and its line goes.
    pane.Keys("S-");
    pane.Keys("x");
    ASSERT_TRUE(WaitUntil([&] { return pane.Text().find("TOV-EXIT=0") != std::string::npos; }, kWait))
        << pane.Dump();
    EXPECT_FALSE(pane.Holding()) << pane.Dump();
  }
  // In cmd: the help box, then cmd's own pause, with nothing held between.
  WinePane in_cmd(build_, "LANG=C.UTF-8", "--com 1=" + Missing(), "/?", "echo start");
  ASSERT_TRUE(WaitUntil([&] { return in_cmd.Text().find("╚") != std::string::npos; }, kStartWait))
      << in_cmd.Dump();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(in_cmd.Holding()) << in_cmd.Dump();
}

// The help redirected to a file from a console is in the console's code
// page (437 in wine's, 437 or 850 on most Windows machines), so that cmd's
// type and more show the box as the console itself shows it. Without any
// console (a pipe from a service, say) it is UTF-8, the program's own code
// page.
TEST_F(WineConsole, RedirectedHelpIsInTheConsolesCodePage) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("tov-wine-help-" + std::to_string(::getpid()));
  {
    WinePane pane(build_, "LANG=C.UTF-8", "--com 1=" + Missing(), "/? >" + Quote(file.string()));
    ASSERT_TRUE(WaitUntil([&] { return pane.Ended(); }, kStartWait)) << pane.Dump();
  }
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(file);
  const std::string box_top = " \xC9" + std::string(44, '\xCD') + "\xBB \n";
  EXPECT_EQ(text.substr(0, box_top.size()), box_top) << text;
  EXPECT_NE(text.find("Folgende Parameter sind m\x94glich:"), std::string::npos) << text;

  const auto [piped, status] = Shell(Quote(WineSafe()) + " --com 1=" + Quote(Missing()) + " " +
                                     Quote((build_ / "tovirelan.exe").string()) + " /? </dev/null");
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(piped.starts_with(" ╔════")) << piped;
}

// --list reads the registry's SERIALCOMM key (wine fills it with its
// ports) and opens none of them; a variable naming COM1 shows on its line.
TEST_F(WineConsole, ListNamesThePortsTheRegistryListsAndWhatMapsToThem) {
  const auto [out, status] =
      Shell("env TOVIRELAN_COM2=com1 " + Quote(WineSafe()) + " --com 1=" + Quote(Missing()) + " " +
            Quote((build_ / "tovirelan.exe").string()) + " --list");
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(out.starts_with("COM1: \\Device\\Serial0; COM1 (by default), COM2 (TOVIRELAN_COM2)\r\n"))
      << out;
  EXPECT_NE(out.find("\r\nCOM2: \\Device\\Serial1\r\n"), std::string::npos) << out;
}

TEST_F(WineConsole, AMissingPortShowsTheDialogWhichTheMouseCanDrag) {
  WinePane pane(build_, "", "--com 3=" + Missing(), "/COM3");
  ExpectedScreen expected = MainScreen(" COM3:1200,N,8,1");
  DrawErrorDialog(expected, 7, 23, "Gerät nicht verfügbar");
  ASSERT_TRUE(WaitUntil([&] { return CharDiff(expected, pane.Rows()).empty(); }, kStartWait))
      << CharDiff(expected, pane.Rows());
  EXPECT_EQ(ConsoleCells::Peek(build_).Diff(expected), "");

  // Dragged by its title line two rows up and ten columns left, through
  // mouse records written into the program's console.
  const std::string peek = Quote(WineSafe()) + " " + Quote((build_ / "console_peek.exe").string());
  EXPECT_EQ(Shell(peek + " mouse tovirelan.exe 7 40 5 30").second, 0);
  ExpectedScreen moved = MainScreen(" COM3:1200,N,8,1");
  DrawErrorDialog(moved, 5, 13, "Gerät nicht verfügbar");
  EXPECT_TRUE(WaitUntil([&] { return ConsoleCells::Peek(build_).Diff(moved).empty(); }, kWait))
      << ConsoleCells::Peek(build_).Diff(moved);

  // The dialog's Esc ends the program.
  pane.Keys("Escape");
  EXPECT_TRUE(WaitUntil([&] { return pane.Ended(); }, kWait)) << pane.Dump();
}

// A pseudo-terminal for a port: the test holds the master side.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) {
      slave_path_ = ::ptsname(master_);
      // Held open so the settings the program makes can be read after it.
      slave_ = ::open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
  }
  ~PseudoTerminal() {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;
  int master() const { return master_; }
  int slave() const { return slave_; }
  const std::string& SlavePath() const { return slave_path_; }

  std::string Read(std::size_t count, milliseconds limit) const {
    std::string got;
    const auto end = Clock::now() + limit;
    while (got.size() < count && Clock::now() < end) {
      pollfd ready{master_, POLLIN, 0};
      if (::poll(&ready, 1, 100) <= 0) continue;
      char buffer[512];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slave_path_;
};

// com_port_probe under wine, read line by line while it runs.
class Probe {
 public:
  Probe(const std::filesystem::path& build, const std::string& coms, int port,
        const std::string& env = "") {
    pipe_ = ::popen(("env " + env + " " + Quote(WineSafe()) + " " + coms + " " +
                     Quote((build / "com_port_probe.exe").string()) +
                     " " + std::to_string(port) + " 2>/dev/null </dev/null")
                        .c_str(),
                    "r");
  }
  ~Probe() {
    if (pipe_ != nullptr) ::pclose(pipe_);
  }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;
  std::string Line() {
    std::array<char, 2048> buffer;
    if (pipe_ == nullptr || std::fgets(buffer.data(), buffer.size(), pipe_) == nullptr) return {};
    std::string line = buffer.data();
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
  }

 private:
  FILE* pipe_ = nullptr;
};

std::string AllBytes(bool descending) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(descending ? 255 - i : i);
  return bytes;
}

std::string Hex(const std::string& bytes) {
  std::string out;
  for (const char b : bytes) {
    char digits[4];
    std::snprintf(digits, sizeof digits, " %02x", static_cast<unsigned char>(b));
    out += digits;
  }
  return out;
}

TEST_F(WineConsole, TheSerialPortOnAPseudoTerminalTakesTheSettingsAndAllBytesBothWays) {
  PseudoTerminal pty;
  ASSERT_GE(pty.slave(), 0);
  Probe probe(build_, "--com 3=" + pty.SlavePath(), 3);
  ASSERT_EQ(probe.Line(), "opened");
  // wine answers the modem calls on a pseudo-terminal with error 50: no
  // modem lines, as on Linux.
  EXPECT_EQ(probe.Line(), "modem cts=0 dsr=0");
  ASSERT_EQ(probe.Line(), "ready");

  termios settings{};
  ASSERT_EQ(::tcgetattr(pty.slave(), &settings), 0);
  EXPECT_EQ(::cfgetospeed(&settings), static_cast<speed_t>(B1200));
  EXPECT_EQ(::cfgetispeed(&settings), static_cast<speed_t>(B1200));
  EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(settings.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(settings.c_iflag & (IXON | IXOFF), 0u);
  EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(settings.c_oflag & OPOST, 0u);

  // The program sends 0 to 255, and receives 255 down to 0.
  EXPECT_EQ(Hex(pty.Read(256, kWait)), Hex(AllBytes(false)));
  const std::string back = AllBytes(true);
  ASSERT_EQ(::write(pty.master(), back.data(), back.size()), 256);
  EXPECT_EQ(probe.Line(), "received" + Hex(back));
  EXPECT_EQ(probe.Line(), "closed");
}

TEST_F(WineConsole, ARemotePortCarriesTheSettingsAllBytesAndTheModemLinesThroughWinsock) {
  // pyserial's RFC 2217 server on 127.0.0.1 over its loopback plug.
  Rfc2217Server server;
  ASSERT_GT(server.Port(), 0);
  Probe probe(build_, "--com 1=" + Missing(), 1, "TOVIRELAN_COM1=" + server.Url());
  ASSERT_EQ(probe.Line(), "opened");
  EXPECT_TRUE(server.WaitForEvent("baudrate 1200"));
  // RTS to CTS and DTR to DSR on the server's plug.
  EXPECT_EQ(probe.Line(), "modem cts=1 dsr=1");
  ASSERT_EQ(probe.Line(), "ready");
  EXPECT_EQ(probe.Line(), "received" + Hex(AllBytes(false)));
  EXPECT_EQ(probe.Line(), "closed");
}

TEST_F(WineConsole, APortThatDoesNotExistIsError68AndAPortWithoutModemLinesIs24) {
  {
    Probe probe(build_, "--com 2=" + Missing(), 2);
    EXPECT_EQ(probe.Line(), "error 68");
    // With the system's words for the line after the dialog.
    const std::string reason = probe.Line();
    EXPECT_EQ(reason.rfind("reason ", 0), 0u) << reason;
    EXPECT_GT(reason.size(), std::string("reason ").size()) << reason;
  }
  // The program on a pseudo-terminal: the handshake finds no CTS and DSR.
  PseudoTerminal pty;
  ASSERT_GE(pty.slave(), 0);
  WinePane pane(build_, "", "--com 4=" + pty.SlavePath(), "/COM4");
  ExpectedScreen expected = MainScreen(" COM4:1200,N,8,1");
  DrawErrorDialog(expected, 7, 23, "Zeitüberschreitung am COM-Port");
  EXPECT_TRUE(WaitUntil([&] { return CharDiff(expected, pane.Rows()).empty(); }, kStartWait))
      << CharDiff(expected, pane.Rows());
  EXPECT_EQ(ConsoleCells::Peek(build_).Diff(expected), "");
  pane.Keys("Escape");
  EXPECT_TRUE(WaitUntil([&] { return pane.Ended(); }, kWait)) << pane.Dump();
}

// The line after the error dialog's Esc, as a Windows user reads it in the
// console: every character as itself (not the UTF-8 bytes in the console's
// code page), the device as they write it, the hints for their shells.
TEST_F(WineConsole, TheLineAfterTheDialogIsReadableAndFitsWindows) {
  const std::string kBothShells =
      "set TOVIRELAN_COM1=COM7, then tovirelan (cmd), or $env:TOVIRELAN_COM1=\"COM7\"; .\\tovirelan "
      "(PowerShell)";
  const struct {
    const char* name;
    std::string env;
    std::string args;
    const char* dialog_text;
    std::string line;
    std::string title;  // while the dialog is open
  } cases[] = {
      {"a missing port: COM3, not \\\\.\\COM3", "", "/COM3", "Gerät nicht verfügbar",
       "tovirelan: COM3 = COM3: 68 Gerät nicht verfügbar (", "Tovirelan COM3 = COM3"},
      {"/COM12 opens COM1, and says so", "", "/COM12", "Gerät nicht verfügbar",
       "tovirelan: COM1 = COM1: 68 Gerät nicht verfügbar (", "Tovirelan COM1 = COM1"},
      {"/COM12 names the way to COM12", "", "/COM12", "Gerät nicht verfügbar",
       "tovirelan: \"/COM12\" was read as COM1; to reach COM12: set TOVIRELAN_COM1=COM12, then "
       "tovirelan (cmd), or $env:TOVIRELAN_COM1=\"COM12\"; .\\tovirelan (PowerShell)",
       "Tovirelan COM1 = COM1"},
      {"a folder is no port: 68, not 55", "TOVIRELAN_COM1='C:\\windows'", "", "Gerät nicht verfügbar",
       "tovirelan: COM1 = C:\\windows: 68 Gerät nicht verfügbar (a folder, not a serial port)",
       "Tovirelan COM1 = C:\\windows"},
      {"COM7 is reached through the port table", "", "/COM7", "Datei nicht gefunden",
       "tovirelan: \"/COM7\" names no port (COM1 to COM4): 53 Datei nicht gefunden; COM5 and "
       "above are reached through TOVIRELAN_COM1..4: " + kBothShells,
       "Tovirelan COM7"},
      {"an argument as typed", "", "/Übung", "Datei nicht gefunden",
       "tovirelan: \"/Übung\" names no port (COM1 to COM4): 53 Datei nicht gefunden; map a "
       "device to a port: " + kBothShells,
       "Tovirelan"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The 68 cases find no device behind COM3 and COM1; the folder's
    // variable stands in front of COM1's link.
    WinePane pane(build_, "LANG=C.UTF-8 " + c.env, "--com 3=" + Missing() + " --com 1=" + Missing(),
                  c.args);
    ASSERT_TRUE(WaitUntil([&] { return pane.Text().find(c.dialog_text) != std::string::npos; },
                          kStartWait))
        << pane.Dump();
    EXPECT_EQ(pane.Title(), c.title);
    pane.Keys("Escape");
    ASSERT_TRUE(WaitUntil([&] { return pane.Ended(); }, kWait)) << pane.Dump();
    const std::string text = pane.Text();
    EXPECT_NE(Flat(text).find(c.line), std::string::npos) << text;
    EXPECT_EQ(text.find("\\\\.\\"), std::string::npos) << text;
  }
}

// Standard error redirected to a file: the same line as UTF-8 text with a
// line feed, as on Linux, not UTF-16 and not the console's code page.
TEST_F(WineConsole, TheLineAfterTheDialogIsUtf8InAFile) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("tov-wine-stderr-" + std::to_string(::getpid()));
  {
    WinePane pane(build_, "LANG=C.UTF-8", "--com 3=" + Missing(), "/COM3 2>" + Quote(file.string()));
    ASSERT_TRUE(WaitUntil([&] { return pane.Text().find("Gerät nicht verfügbar") != std::string::npos; },
                          kStartWait))
        << pane.Dump();
    pane.Keys("Escape");
    ASSERT_TRUE(WaitUntil([&] { return pane.Ended(); }, kWait)) << pane.Dump();
  }
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(file);
  EXPECT_EQ(text.rfind("tovirelan: COM3 = COM3: 68 Gerät nicht verfügbar (", 0), 0u) << text;
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find('\r'), std::string::npos) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

// The user's console after every end that gives it back: its title, its
// cells and their colours as the user's shell left them, the cursor on the
// row below. The console belongs to wine's cmd, which outlives the program.
TEST_F(WineConsole, TheUsersConsoleComesBackWithItsTitleCellsAndColours) {
  const struct {
    const char* name;
    std::string env;
    std::string wait_for;  // on the program's screen, before Esc
  } cases[] = {
      {"Esc in the event loop", "TOVIRELAN_COM1=loop", "SENDEN"},
      {"Esc in the error dialog", "", "Gerät nicht verfügbar"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WinePane pane(build_, "LANG=C.UTF-8 " + c.env, "--com 1=" + Missing(), "",
                  "title Meine Konsole& color 1E & echo vorher");
    ASSERT_TRUE(WaitUntil([&] { return pane.Text().find(c.wait_for) != std::string::npos; },
                          kStartWait))
        << pane.Dump();
    EXPECT_EQ(pane.Title().find("Tovirelan COM1"), 0u) << pane.Title();
    pane.Keys("Escape");
    ASSERT_TRUE(WaitUntil([&] { return pane.Text().find("Press any key") != std::string::npos; },
                          kWait))
        << pane.Dump();
    EXPECT_EQ(pane.Title(), "Meine Konsole");
    const ConsoleCells cells = ConsoleCells::Peek(build_, "cmd.exe");
    ASSERT_TRUE(cells.read);
    std::string first_row;
    for (int col = 0; col < 6; ++col) first_row += Utf8(cells.cells[static_cast<std::size_t>(col)].ch);
    EXPECT_EQ(first_row, "vorher");
    // Every cell in the colours of the user's "color 1E", none of the
    // program's left.
    int other_colours = 0;
    for (const ScreenCell& cell : cells.cells) other_colours += cell.attr != 0x1E ? 1 : 0;
    EXPECT_EQ(other_colours, 0);
    for (const ScreenCell& cell : cells.cells) {
      ASSERT_NE(cell.ch, U'║');
      ASSERT_NE(cell.ch, U'╔');
    }
  }
}

// What a user copies: only DLLs of the system, and none that makes Windows
// keep log-off and shut-down from the console handler (user32 and gdi32,
// and shell32, which loads user32); the version and the manifest inside.
TEST_F(WineConsole, TheCopiedProgramImportsNoWindowDllsAndCarriesItsVersionAndManifest) {
  const std::string exe = Quote((build_ / "tovirelan.exe").string());
  const auto [imports, status] = Shell("x86_64-w64-mingw32-objdump -p " + exe);
  ASSERT_EQ(status, 0) << "objdump of the mingw-w64 binutils is needed";
  std::string dlls;
  std::istringstream in(imports);
  for (std::string line; std::getline(in, line);)
    if (const std::size_t at = line.find("DLL Name: "); at != std::string::npos) dlls += line.substr(at + 10) + " ";
  for (const char* forbidden : {"USER32", "GDI32", "SHELL32", "user32", "gdi32", "shell32"})
    EXPECT_EQ(dlls.find(forbidden), std::string::npos) << dlls;
  EXPECT_NE(dlls.find("KERNEL32.dll"), std::string::npos) << dlls;
  // The version resource's strings are UTF-16; the manifest is plain text.
  const std::string resource_strings = Shell("strings -el " + exe).first;
  for (const char* value : {"Tovirelan: tests a serial link byte by byte", "CompanyName",
                            "The Tovirelan developers", "LegalCopyright",
                            "Copyright (c) 2026 the Tovirelan developers; MIT License"})
    EXPECT_NE(resource_strings.find(value), std::string::npos) << value;
  EXPECT_NE(Shell("strings " + exe).first.find("<activeCodePage"), std::string::npos);
  std::printf("tovirelan.exe: %ju bytes; tovirelan-unstripped.exe: %ju bytes\n",
              static_cast<std::uintmax_t>(std::filesystem::file_size(build_ / "tovirelan.exe")),
              static_cast<std::uintmax_t>(std::filesystem::file_size(build_ / "tovirelan-unstripped.exe")));
}

}  // namespace
}  // namespace tov::test
