// Tovirelan beside picocom and tio on the same line: each tool runs on a
// pseudo-terminal whose far end the benchmark holds (with modem lines from
// the project's preloaded shim, so Tovirelan's handshake passes), shown on
// a libvterm screen. In interleaved rounds the far end writes bytes one at
// a time (receive only) or echoes what the tool sent (echo: a value typed
// and sent, then written back), and the observer times each byte from its
// write to the read that completes the tool's screen update. Every update
// of Tovirelan is then checked against the expected screen, all 2000
// cells; for the other two, the characters received stand in order at the
// end of their output.
//
// Printed for each tool: median and p99 of received byte to screen, and
// of a burst of 50 bytes written at once to its last value on screen; CPU
// time, system calls and context switches per received byte; writes to
// the terminal per update; terminal bytes per value (pane filling and
// scrolling, receive only and echo); peak resident memory; exec to the
// first full screen (for picocom and tio: to their "ready" line); and the
// ratio of each to picocom's figure from the same run.
//
// System calls are counted in a round of their own with strace attached,
// whose times are not used. picocom and tio come from Debian's packages
// (scripts/bench installs them); a tool that is missing is left out.
//
// Beside them runs the zero-work floor: this program itself, started with
// --floor, which does what any tool on this path must and nothing else:
// ppoll on the line and the terminal, read the byte, and one write of as
// many terminal bytes per value as Tovirelan wrote in its first round. No
// tool can be faster on this path; Tovirelan's figures are also printed
// as a ratio to the floor's. Every tool runs with LANG=C.UTF-8, as users
// run them.
//
//     side_by_side_bench [rounds] [bytes per round]      (default 4 200)
//     side_by_side_bench --terminals [rounds] [bytes]    (default 2 200)
//     side_by_side_bench --callgrind N FILE [TYPE]
//     side_by_side_bench --log [rounds] [bytes per round]
//     side_by_side_bench --log --callgrind N FILE [TYPE]
//
// The tools run as on xterm (TERM=xterm-256color, the emulator answering
// the program's question for left and right margins) unless --terminals
// runs a series, with its own table, on each terminal type in turn: that
// one; the same TERM with the question answered "not recognised" (tmux,
// VTE, kitty ...: no margins); and TERM=screen-256color (GNU screen: no
// margins, no background-colour erase; the program does not ask there).
// The floor's bytes per value follow Tovirelan's in each series.
//
// --log adds Tovirelan with its byte log kept (TOVIRELAN_LOG, a file in
// the run's temporary folder) as one more tool, "tov+log", in the same
// interleaved rounds: what the log costs; before --callgrind, the one
// counted is Tovirelan with its log.
//
// --callgrind runs Tovirelan alone under valgrind's callgrind on the same
// line, receiving N bytes, and leaves the instruction counts in FILE: the
// difference between two such runs over the difference of their N is the
// instructions per received value, every thread and the libraries
// included (callgrind counts instructions, the same on a busy machine).
// TYPE is the terminal's index in the --terminals series (0, the default:
// margins answered; 1: not answered; 2: screen-256color).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <string>
#include <thread>
#include <vector>

#include "bench_figures.h"
#include "fixtures/terminal_harness.h"
#include "fixtures/terminal_harness_screens.h"

using namespace tov;
using namespace std::chrono;

namespace {

// One line of `strace -f -y`: the thread's number, blanks, the call's
// name, "(" and its first argument, a descriptor with the path it names,
// e.g. "4711  write(5</dev/pts/3>, ...". No line of another shape is a
// call (resumptions, signals, exits).
struct TracedCall {
  std::string name;
  std::string first_argument;  // its leading digits only
  std::string path;            // what strace -y shows after them in <>, if anything
};
std::optional<TracedCall> ParseTracedCall(std::string_view line) {
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t i = 0;
  while (i < line.size() && is_digit(line[i])) ++i;
  if (i == 0) return std::nullopt;
  const std::size_t blanks = i;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i == blanks) return std::nullopt;
  const std::size_t name = i;
  while (i < line.size() &&
         ((line[i] >= 'a' && line[i] <= 'z') || line[i] == '_' || is_digit(line[i])))
    ++i;
  if (i == name || i == line.size() || line[i] != '(') return std::nullopt;
  TracedCall call{std::string(line.substr(name, i - name)), {}, {}};
  const std::size_t argument = ++i;
  while (i < line.size() && is_digit(line[i])) ++i;
  call.first_argument = std::string(line.substr(argument, i - argument));
  if (i < line.size() && line[i] == '<')
    if (const std::size_t end = line.find('>', i); end != std::string_view::npos)
      call.path = std::string(line.substr(i + 1, end - i - 1));
  return call;
}

using Clock = steady_clock;
constexpr const char* kStatus = " COM1:1200,N,8,1";
// The gap between two bytes: the tool goes idle in between, as it does at
// 1200 baud (one character every 8.3 ms).
constexpr milliseconds kGap(3);
constexpr milliseconds kTimeout(5000);
// Echo rounds type each value; they are shorter.
constexpr int kEchoValues = 40;

double Ms(Clock::duration d) { return duration<double, std::milli>(d).count(); }

// --- Figures from /proc -----------------------------------------------------

// CPU time of all threads in nanoseconds (schedstat, finer than the ticks
// of /proc/PID/stat).
double CpuNs(pid_t pid) {
  double total = 0;
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator(dir, ec)) {
    std::ifstream in(task.path() / "schedstat");
    double ns = 0;
    if (in >> ns) total += ns;
  }
  return total;
}

// Peak resident memory in kB (VmHWM).
long PeakKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// --- The tools --------------------------------------------------------------

struct Tool {
  std::string name;
  std::string program;
  std::function<std::vector<std::string>(const std::string& port)> args;
  // The tool has started: its screen (or ready line) is complete.
  std::function<bool(const test::TerminalHarness&)> ready;
  // What to type so that the tool sends the byte.
  std::function<std::string(std::uint8_t)> keys;
  bool draws_panes;  // Tovirelan: values in panes; else raw characters
  bool one_place = false;  // the floor: each character written at the same place
  bool byte_log = false;   // Tovirelan with TOVIRELAN_LOG set (--log)
};

// --log: Tovirelan also runs with its byte log kept, as "tov+log".
bool with_log = false;

// The terminal the tools run on: its TERM, and whether the emulator says
// it has left and right margins when the program asks (only then does the
// program use them). The default is xterm's; --terminals runs a series on
// each of these in turn.
struct TerminalType {
  const char* name;
  const char* term;
  bool margins_answered;
};
constexpr TerminalType kTerminalTypes[] = {
    {"xterm-256color, margins answered (xterm)", "xterm-256color", true},
    {"xterm-256color, no margins (tmux, VTE, kitty ...)", "xterm-256color", false},
    {"screen-256color (GNU screen: no margins, no background-colour erase)", "screen-256color",
     false},
};
TerminalType terminal_type = kTerminalTypes[0];

// The zero-work floor's terminal bytes per value (Tovirelan's median from
// its first round), and where this program is, to start it as the floor.
int floor_bytes = 20;
std::string self_path;

// The floor (see the top): per received byte blanks with a carriage
// return at least every 79 bytes, and the byte, floor_bytes in all, in
// one write; a typed key goes out on the line as it is.
int RunFloor(const char* port, int bytes_per_value) {
  const int line = open(port, O_RDWR | O_NOCTTY);
  if (line < 0) return 1;
  termios mode{};
  if (tcgetattr(line, &mode) == 0) {
    cfmakeraw(&mode);
    cfsetspeed(&mode, B1200);
    tcsetattr(line, TCSANOW, &mode);
  }
  if (tcgetattr(0, &mode) == 0) {
    cfmakeraw(&mode);
    tcsetattr(0, TCSANOW, &mode);
  }
  const char ready[] = "Floor ready\r\n";
  if (write(1, ready, sizeof ready - 1) < 0) return 1;
  // No byte wraps, however many a value takes.
  std::string out(static_cast<std::size_t>(std::clamp(bytes_per_value, 3, 4000)), ' ');
  for (std::size_t i = 0; i < out.size(); i += 79) out[i] = '\r';
  pollfd fds[2] = {{line, POLLIN, 0}, {0, POLLIN, 0}};
  for (;;) {
    if (ppoll(fds, 2, nullptr, nullptr) < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    unsigned char b;
    if (fds[0].revents & POLLIN) {
      if (read(line, &b, 1) != 1) return 1;
      out.back() = static_cast<char>(b);
      if (write(1, out.data(), out.size()) < 0) return 1;
    }
    if (fds[1].revents & POLLIN) {
      if (read(0, &b, 1) != 1) return 0;
      if (write(line, &b, 1) < 0) return 1;
    }
    if ((fds[0].revents | fds[1].revents) & (POLLHUP | POLLERR)) return 0;
  }
}

std::vector<Tool> Tools() {
  std::vector<Tool> tools;
  tools.push_back({"tovirelan", test::kProgram, [](const std::string&) { return std::vector<std::string>{}; },
                   [](const test::TerminalHarness& h) { return test::ShowsMainScreen(h, kStatus); },
                   [](std::uint8_t b) { return std::to_string(b) + "\r"; }, true});
  if (with_log) {
    tools.push_back(tools.front());
    tools.back().name = "tov+log";
    tools.back().byte_log = true;
  }
  const auto screen_has = [](const char* text) {
    return [text](const test::TerminalHarness& h) {
      for (int r = 1; r <= h.Rows(); ++r)
        if (h.Text(r).find(text) != std::string::npos) return true;
      return false;
    };
  };
  if (access("/usr/bin/picocom", X_OK) == 0)
    tools.push_back({"picocom", "/usr/bin/picocom",
                     [](const std::string& port) { return std::vector<std::string>{"-b", "1200", port}; },
                     screen_has("Terminal ready"), [](std::uint8_t b) { return std::string(1, char(b)); },
                     false});
  if (access("/usr/bin/tio", X_OK) == 0)
    tools.push_back({"tio", "/usr/bin/tio",
                     [](const std::string& port) { return std::vector<std::string>{"-b", "1200", port}; },
                     screen_has("Connected"), [](std::uint8_t b) { return std::string(1, char(b)); },
                     false});
  tools.push_back({"floor", self_path,
                   [](const std::string& port) {
                     return std::vector<std::string>{"--floor", port, std::to_string(floor_bytes)};
                   },
                   screen_has("Floor ready"), [](std::uint8_t b) { return std::string(1, char(b)); },
                   false, true});
  return tools;
}

// The byte of value i: printable, so that picocom and tio show it as it is,
// and neighbours differ.
std::uint8_t ByteOf(int i) { return static_cast<std::uint8_t>('!' + (i * 37 + 11) % 94); }

// --- What the screen should show --------------------------------------------

// Tovirelan's screen after the values: the 20 latest of each pane, rows 3
// to 22, digits from window column 3.
class PaneModel {
 public:
  void Received(std::uint8_t b) { Push(received_, b); }
  void Sent(std::uint8_t b) { Push(sent_, b); }
  test::ExpectedScreen Expected() const {
    test::ExpectedScreen s = test::MainScreen(kStatus);
    for (std::size_t k = 0; k < sent_.size(); ++k) {
      s.Put(3 + int(k), 3, std::to_string(sent_[k]), 0x17);
      s.Put(3 + int(k), 11, "übertragen", 0x17);
    }
    for (std::size_t k = 0; k < received_.size(); ++k)
      s.Put(3 + int(k), 44, std::to_string(received_[k]), 0x17);
    return s;
  }
  // The row the latest value stands on and its text with what follows.
  int LastRow() const { return 2 + int(received_.size()); }

 private:
  static void Push(std::deque<std::uint8_t>& q, std::uint8_t b) {
    q.push_back(b);
    if (q.size() > 20) q.pop_front();
  }
  std::deque<std::uint8_t> received_, sent_;
};

// The value shows: for Tovirelan its digits on the pane's latest row with
// the value before it above; for the others the character just before the
// cursor (or under it, at the last column).
bool Shows(const Tool& tool, const test::TerminalHarness& h, const PaneModel& model,
           std::uint8_t b, std::optional<std::uint8_t> before) {
  if (tool.draws_panes) {
    const std::string digits = std::to_string(b) + " ";
    const int row = model.LastRow();
    if (h.Text(row, 44, int(digits.size())) != digits) return false;
    if (!before || row == 3) return true;
    const std::string above = std::to_string(*before) + " ";
    return h.Text(row - 1, 44, int(above.size())) == above;
  }
  const auto [row, col] = h.Cursor();
  const char32_t want = b;
  return (col > 1 && h.Cell(row, col - 1).ch == want) || h.Cell(row, col).ch == want;
}

// --- One round --------------------------------------------------------------

struct Round {
  std::vector<double> latency_ms;
  std::vector<double> burst_ms;  // burst rounds: write to the burst's last value shown
  double cpu_ns_per_byte = 0;
  double switches_per_byte = 0;
  std::vector<double> bytes_filling, bytes_scrolling;
  long peak_kb = 0;
  double startup_ms = 0;
  bool ok = true;
};

struct Syscalls {
  double per_byte = 0;
  double terminal_writes_per_update = 0;
  std::map<std::string, int> by_name;
};

// A tool started on a fresh pseudo-terminal line.
struct Session {
  test::TerminalHarness h;
  test::PtyDevice line;
  Clock::time_point exec;
  double startup_ms = 0;

  bool Start(const Tool& tool) {
    h.GiveModemLinesToPtys();
    h.MapPort(1, line.SlavePath());
    h.SetEnv("LANG", "C.UTF-8");
    h.SetEnv("TERM", terminal_type.term);
    if (tool.byte_log) h.SetEnv("TOVIRELAN_LOG", h.TempDir() + "/run.log");
    h.SetMarginsAnswered(terminal_type.margins_answered);
    h.Start(tool.args(line.SlavePath()), tool.program);
    if (!h.WaitUntil([&] { return tool.ready(h); }, seconds(10))) {
      std::fprintf(stderr, "%s did not start:\n%s", tool.name.c_str(), h.Dump().c_str());
      return false;
    }
    startup_ms = Ms(h.LastOutputTime() - h.StartTime());
    h.PumpFor(milliseconds(100));
    return true;
  }

  // Writes one byte as the far end and waits for it on the screen; the
  // time from the write to the read that completed the update.
  std::optional<double> Receive(const Tool& tool, PaneModel& model, std::uint8_t b,
                                std::optional<std::uint8_t> before, std::size_t& bytes) {
    const std::size_t at_start = h.BytesFromProgram();
    if (tool.draws_panes) model.Received(b);
    const auto t0 = Clock::now();
    if (write(line.MasterFd(), &b, 1) != 1) return std::nullopt;
    if (!h.WaitUntil([&] { return Shows(tool, h, model, b, before); }, kTimeout)) return std::nullopt;
    const double ms = Ms(h.LastOutputTime() - t0);
    bytes = h.BytesFromProgram() - at_start;
    return ms;
  }

  // The far end's side of an echo: the byte the tool sent, read off the line.
  std::optional<std::uint8_t> ReadLine() {
    pollfd p{line.MasterFd(), POLLIN, 0};
    const auto deadline = Clock::now() + kTimeout;
    while (Clock::now() < deadline) {
      h.Pump(milliseconds(0));
      if (poll(&p, 1, 1) == 1) {
        std::uint8_t b;
        if (read(line.MasterFd(), &b, 1) == 1) return b;
      }
    }
    return std::nullopt;
  }
};

Round RunRound(const Tool& tool, int values, bool echo) {
  Round round;
  Session s;
  if (!s.Start(tool)) {
    round.ok = false;
    return round;
  }
  round.startup_ms = s.startup_ms;
  PaneModel model;
  const pid_t pid = s.h.Pid();
  const double cpu0 = CpuNs(pid);
  const long long switches0 = bench::ContextSwitches(pid).total;
  std::optional<std::uint8_t> before;
  for (int i = 0; i < values; ++i) {
    std::uint8_t b = ByteOf(i);
    if (echo) {
      // Typed and sent; the far end reads it and writes it back.
      s.h.SendKeys(tool.keys(b));
      const auto sent = s.ReadLine();
      if (!sent) {
        std::fprintf(stderr, "%s: value %d not sent\n%s", tool.name.c_str(), i, s.h.Dump().c_str());
        round.ok = false;
        break;
      }
      b = *sent;
      if (tool.draws_panes) {
        // The send pane's update (the value, "übertragen", the pane
        // scrolled) is complete before the echo is written back.
        model.Sent(b);
        const int row = std::min(3 + i, 22);
        const std::string digits = std::to_string(b) + " ";
        s.h.WaitUntil([&] {
          return s.h.Text(row, 3, int(digits.size())) == digits && s.h.Text(row, 11, 10) == "übertragen" &&
                 s.h.Text(23, 2, 38) == std::string(38, ' ');
        }, kTimeout);
      }
      s.h.PumpFor(milliseconds(1));
    }
    std::size_t bytes = 0;
    const auto ms = s.Receive(tool, model, b, before, bytes);
    if (!ms) {
      std::fprintf(stderr, "%s: value %d did not show\n%s", tool.name.c_str(), i, s.h.Dump().c_str());
      round.ok = false;
      break;
    }
    round.latency_ms.push_back(*ms);
    (i < 20 ? round.bytes_filling : round.bytes_scrolling).push_back(double(bytes));
    before = b;
    // Outside the timing: every cell as it should be.
    s.h.PumpFor(kGap);
    if (tool.draws_panes) {
      const std::string diff = model.Expected().Diff(s.h);
      if (!diff.empty()) {
        std::fprintf(stderr, "%s: value %d: screen differs:\n%s", tool.name.c_str(), i, diff.c_str());
        round.ok = false;
        break;
      }
    }
  }
  if (!tool.draws_panes && !tool.one_place && round.ok) {
    // The characters received stand in order at the end of the output.
    std::string all;
    for (int r = 1; r <= s.h.Rows(); ++r) all += s.h.Text(r);
    while (!all.empty() && all.back() == ' ') all.pop_back();
    std::string want;
    for (int i = std::max(0, values - 40); i < values; ++i) want += char(ByteOf(i));
    if (!echo && (all.size() < want.size() || all.compare(all.size() - want.size(), want.size(), want) != 0)) {
      std::fprintf(stderr, "%s: the received characters are not on the screen\n%s", tool.name.c_str(),
                   s.h.Dump().c_str());
      round.ok = false;
    }
  }
  const int n = std::max<int>(1, int(round.latency_ms.size()));
  round.cpu_ns_per_byte = (CpuNs(pid) - cpu0) / n;
  round.switches_per_byte = double(bench::ContextSwitches(pid).total - switches0) / n;
  round.peak_kb = PeakKb(pid);
  return round;
}

// A burst round: the far end writes kBurst bytes in one write, and the
// time runs to the read that completes the screen with the last of them;
// then the tool goes idle before the next burst. Tovirelan's screen is
// checked in full after each.
constexpr int kBurst = 50;
constexpr int kBurstsPerRound = 20;
constexpr milliseconds kBurstGap(20);

Round RunBurstRound(const Tool& tool) {
  Round round;
  Session s;
  if (!s.Start(tool)) {
    round.ok = false;
    return round;
  }
  PaneModel model;
  int next = 0;
  for (int k = 0; k < kBurstsPerRound; ++k) {
    std::string burst;
    for (int i = 0; i < kBurst; ++i) {
      const std::uint8_t b = ByteOf(next + i);
      burst.push_back(static_cast<char>(b));
      if (tool.draws_panes) model.Received(b);
    }
    next += kBurst;
    const std::uint8_t last = ByteOf(next - 1);
    const std::uint8_t before = ByteOf(next - 2);
    const auto t0 = Clock::now();
    if (write(s.line.MasterFd(), burst.data(), burst.size()) != ssize_t(burst.size()) ||
        !s.h.WaitUntil([&] { return Shows(tool, s.h, model, last, before); }, kTimeout)) {
      std::fprintf(stderr, "%s: burst %d did not show\n%s", tool.name.c_str(), k, s.h.Dump().c_str());
      round.ok = false;
      break;
    }
    round.burst_ms.push_back(Ms(s.h.LastOutputTime() - t0));
    s.h.PumpFor(kBurstGap);
    if (tool.draws_panes) {
      const std::string diff = model.Expected().Diff(s.h);
      if (!diff.empty()) {
        std::fprintf(stderr, "%s: burst %d: screen differs:\n%s", tool.name.c_str(), k, diff.c_str());
        round.ok = false;
        break;
      }
    }
  }
  return round;
}

// A receive-only round with strace attached: the system calls of every
// thread while the bytes come in.
Syscalls CountSyscalls(const Tool& tool, int values) {
  Syscalls out;
  if (access("/usr/bin/strace", X_OK) != 0) return out;
  Session s;
  if (!s.Start(tool)) return out;
  const std::string file = s.h.TempDir() + "/strace.txt";
  const std::string pid = std::to_string(s.h.Pid());
  const pid_t tracer = fork();
  if (tracer == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    dup2(null, 2);
    execl("/usr/bin/strace", "strace", "-f", "-y", "-qq", "-o", file.c_str(), "-p", pid.c_str(), nullptr);
    _exit(127);
  }
  // Attached once the first line (the call the tool sleeps in) is written.
  const auto deadline = Clock::now() + seconds(5);
  std::error_code no_file;
  while (Clock::now() < deadline && std::filesystem::file_size(file, no_file) + 1 <= 1)
    std::this_thread::sleep_for(milliseconds(10));
  std::this_thread::sleep_for(milliseconds(100));
  std::ifstream start_in(file);
  std::string skip;
  long long lines_before = 0;
  while (std::getline(start_in, skip)) ++lines_before;
  PaneModel model;
  std::optional<std::uint8_t> before;
  int shown = 0;
  for (int i = 0; i < values; ++i) {
    std::size_t bytes = 0;
    if (!s.Receive(tool, model, ByteOf(i), before, bytes)) break;
    before = ByteOf(i);
    ++shown;
    s.h.PumpFor(kGap);
  }
  s.h.PumpFor(milliseconds(50));
  kill(tracer, SIGINT);
  int status = 0;
  waitpid(tracer, &status, 0);
  std::ifstream in(file);
  std::string line;
  long long index = 0, total = 0, terminal_writes = 0;
  while (std::getline(in, line)) {
    if (index++ < lines_before) continue;
    const std::optional<TracedCall> call = ParseTracedCall(line);
    if (!call) continue;
    ++total;
    ++out.by_name[call->name];
    // The terminal is the pseudo-terminal that is not the line, through
    // whichever descriptor: Tovirelan writes through its own opening of it.
    if (call->name == "write" && call->path.starts_with("/dev/pts/") &&
        call->path != s.line.SlavePath())
      ++terminal_writes;
  }
  if (shown > 0) {
    out.per_byte = double(total) / shown;
    out.terminal_writes_per_update = double(terminal_writes) / shown;
  }
  return out;
}

// Tovirelan under callgrind, receiving `values` bytes (see the top).
int RunUnderCallgrind(int values, const std::string& file) {
  if (access("/usr/bin/valgrind", X_OK) != 0) {
    std::fprintf(stderr, "valgrind is not installed\n");
    return 1;
  }
  // With --log, Tovirelan with its byte log kept.
  Tool tool = Tools()[with_log ? 1 : 0];
  const std::string program = tool.program;
  tool.program = "/usr/bin/valgrind";
  tool.args = [program, file](const std::string&) {
    return std::vector<std::string>{"--tool=callgrind", "--callgrind-out-file=" + file, program};
  };
  Session s;
  if (!s.Start(tool)) return 1;
  PaneModel model;
  std::optional<std::uint8_t> before;
  int shown = 0;
  for (int i = 0; i < values; ++i) {
    std::size_t bytes = 0;
    if (!s.Receive(tool, model, ByteOf(i), before, bytes)) break;
    before = ByteOf(i);
    ++shown;
    s.h.PumpFor(kGap);
  }
  s.h.SendKeys("\x1b");
  const std::optional<int> status = s.h.WaitForExit(seconds(30));
  std::printf("%d of %d values shown under callgrind; exit %d; counts in %s\n", shown, values,
              status.value_or(-1), file.c_str());
  return shown == values && status == 0 ? 0 : 1;
}

// --- Printing ---------------------------------------------------------------

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const std::size_t i = std::min(v.size() - 1, std::size_t(std::ceil(p * double(v.size()))) - 1);
  return v[i];
}
double Median(std::vector<double> v) { return Percentile(std::move(v), 0.5); }

struct Totals {
  std::vector<double> latency, burst, cpu, switches, fill, scroll, echo_fill, echo_scroll, echo_latency, startup;
  long peak_kb = 0;
  Syscalls sys;
};

void Append(std::vector<double>& to, const std::vector<double>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

// One series: the rounds on the current terminal type, and its table.
bool RunSeries(int rounds, int values) {
  const std::vector<Tool> tools = Tools();
  std::vector<Totals> totals(tools.size());
  bool ok = true;
  // Interleaved: each round runs every tool once: receive only, echo, bursts.
  for (int r = 0; r < rounds; ++r) {
    for (std::size_t t = 0; t < tools.size(); ++t) {
      const Round receive = RunRound(tools[t], values, false);
      if (r == 0 && t == 0) {
        // The floor writes as much per value as Tovirelan did once its
        // pane scrolls (the figure that holds for a long run).
        const std::vector<double>& steady =
            receive.bytes_scrolling.empty() ? receive.bytes_filling : receive.bytes_scrolling;
        if (!steady.empty()) floor_bytes = static_cast<int>(std::lround(Median(steady)));
      }
      const Round echo = RunRound(tools[t], kEchoValues, true);
      const Round bursts = RunBurstRound(tools[t]);
      ok = ok && receive.ok && echo.ok && bursts.ok;
      Append(totals[t].burst, bursts.burst_ms);
      Totals& tt = totals[t];
      Append(tt.latency, receive.latency_ms);
      tt.cpu.push_back(receive.cpu_ns_per_byte / 1000.0);
      tt.switches.push_back(receive.switches_per_byte);
      Append(tt.fill, receive.bytes_filling);
      Append(tt.scroll, receive.bytes_scrolling);
      Append(tt.echo_fill, echo.bytes_filling);
      Append(tt.echo_scroll, echo.bytes_scrolling);
      Append(tt.echo_latency, echo.latency_ms);
      tt.startup.push_back(receive.startup_ms);
      tt.startup.push_back(echo.startup_ms);
      tt.peak_kb = std::max({tt.peak_kb, receive.peak_kb, echo.peak_kb});
    }
  }
  for (std::size_t t = 0; t < tools.size(); ++t) totals[t].sys = CountSyscalls(tools[t], std::min(values, 100));

  struct Row {
    const char* what;
    std::function<double(const Totals&)> value;
    const char* format;
  };
  const std::vector<Row> rows = {
      {"received byte to screen, median (ms)", [](const Totals& t) { return Median(t.latency); }, "%9.3f"},
      {"received byte to screen, p99 (ms)", [](const Totals& t) { return Percentile(t.latency, 0.99); }, "%9.3f"},
      {"burst of 50 bytes to screen, median (ms)", [](const Totals& t) { return Median(t.burst); }, "%9.3f"},
      {"burst of 50 bytes to screen, p99 (ms)", [](const Totals& t) { return Percentile(t.burst, 0.99); }, "%9.3f"},
      {"echo: byte back to screen, median (ms)", [](const Totals& t) { return Median(t.echo_latency); }, "%9.3f"},
      {"CPU per received byte (us)", [](const Totals& t) { return Median(t.cpu); }, "%9.1f"},
      {"system calls per received byte", [](const Totals& t) { return t.sys.per_byte; }, "%9.2f"},
      {"context switches per received byte", [](const Totals& t) { return Median(t.switches); }, "%9.2f"},
      {"writes to the terminal per update", [](const Totals& t) { return t.sys.terminal_writes_per_update; }, "%9.2f"},
      {"bytes per value, filling", [](const Totals& t) { return Median(t.fill); }, "%9.1f"},
      {"bytes per value, scrolling", [](const Totals& t) { return Median(t.scroll); }, "%9.1f"},
      {"bytes per value, echo filling", [](const Totals& t) { return Median(t.echo_fill); }, "%9.1f"},
      {"bytes per value, echo scrolling", [](const Totals& t) { return Median(t.echo_scroll); }, "%9.1f"},
      {"peak resident memory (MB)", [](const Totals& t) { return double(t.peak_kb) / 1024.0; }, "%9.2f"},
      {"exec to first full screen, median (ms)", [](const Totals& t) { return Median(t.startup); }, "%9.2f"},
  };
  std::printf("side by side on one pseudo-terminal line: %d interleaved rounds of %d bytes (echo: %d values),"
              " LANG=C.UTF-8, on %s; the floor writes %d bytes per value\n",
              rounds, values, kEchoValues, terminal_type.name, floor_bytes);
  std::printf("%-40s", "figure");
  for (const Tool& tool : tools) std::printf("%10s", tool.name.c_str());
  std::size_t picocom = tools.size(), floor = tools.size();
  for (std::size_t t = 0; t < tools.size(); ++t) {
    if (tools[t].name == "picocom") picocom = t;
    if (tools[t].name == "floor") floor = t;
  }
  if (picocom < tools.size()) std::printf("  tovirelan/picocom");
  std::printf("  tovirelan/floor");
  std::printf("\n");
  for (const Row& row : rows) {
    std::printf("%-40s", row.what);
    for (const Totals& t : totals) {
      std::printf(" ");
      std::printf(row.format, row.value(t));
    }
    if (picocom < tools.size()) {
      const double ratio = row.value(totals[0]) / row.value(totals[picocom]);
      std::printf("  %17.2f", ratio);
    }
    std::printf("  %15.2f", row.value(totals[0]) / row.value(totals[floor]));
    std::printf("\n");
  }
  std::printf("system calls of the tovirelan process while receiving, per byte:");
  for (const auto& [name, count] : totals[0].sys.by_name)
    std::printf(" %s %.2f", name.c_str(), double(count) / std::max(1, std::min(values, 100)));
  std::printf("\n");
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  // --log first: the byte log kept (a tool more, or the one under callgrind).
  if (argc >= 2 && std::string_view(argv[1]) == "--log") {
    with_log = true;
    argv[1] = argv[0];
    ++argv;
    --argc;
  }
  if (argc == 4 && std::string_view(argv[1]) == "--floor") return RunFloor(argv[2], std::atoi(argv[3]));
  if ((argc == 4 || argc == 5) && std::string_view(argv[1]) == "--callgrind") {
    if (argc == 5) terminal_type = kTerminalTypes[std::clamp(std::atoi(argv[4]), 0, 2)];
    return RunUnderCallgrind(std::atoi(argv[2]), argv[3]);
  }
  self_path = std::filesystem::read_symlink("/proc/self/exe").string();
  if (argc >= 2 && std::string_view(argv[1]) == "--terminals") {
    const int rounds = bench::Argument(argc, argv, 2, 2);
    const int values = bench::Argument(argc, argv, 3, 200);
    bool ok = true;
    for (const TerminalType& type : kTerminalTypes) {
      terminal_type = type;
      floor_bytes = 20;
      ok = RunSeries(rounds, values) && ok;
      std::printf("\n");
    }
    return ok ? 0 : 1;
  }
  const int rounds = bench::Argument(argc, argv, 1, 4);
  const int values = bench::Argument(argc, argv, 2, 200);
  return RunSeries(rounds, values) ? 0 : 1;
}
