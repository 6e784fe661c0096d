// Soak: many values through the program, every one checked on the screen.
// First through the loopback plug (typed, sent, and shown on their way
// back), then as bytes poured into a pseudo-terminal port at the character
// pace of 1200 baud (8.33 ms a byte). Each value must show in the receive
// pane once and in order. The screen is read after every piece of output,
// and no more than kAhead values are ever on their way, fewer than the 20
// rows of the pane, so none can scroll past unseen; typed, no more than
// kTypedAhead, whose keys fit in the program's 15-key buffer (as on the
// PC, a key that finds it full is dropped). Prints, per run, the
// time per value, the program's CPU share, its peak memory and how much its
// memory grew after the first 1000 values.
//
//     soak_bench [values]      (default 10000 for each run)
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench_figures.h"
#include "fixtures/terminal_harness.h"

using namespace tov;
using namespace std::chrono;

namespace {

// The receive pane: screen rows 3 to 22, each value's digits from column 44.
constexpr int kFirstRow = 3;
constexpr int kRows = 20;
constexpr int kDigitsColumn = 44;
// Values on their way (sent but not yet seen) at most; typed, at most four
// keys each ("255" and Enter) within the 15 the key buffer holds.
constexpr int kAhead = 8;
constexpr int kTypedAhead = 3;
// A screen that fits no count of values for this long is a failure.
constexpr milliseconds kInconsistentLimit(3000);
constexpr double kCharacterMs = 10.0 / 1200.0 * 1000.0;

// Neighbours differ and any 20 in a row tell their place (mod 256).
int Value(int index) { return (index * 37 + 11) % 256; }

struct Memory {
  long rss_kb = 0;
  long peak_kb = 0;
};
Memory MemoryOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  Memory m;
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) m.rss_kb = std::stol(line.substr(6));
    if (line.rfind("VmHWM:", 0) == 0) m.peak_kb = std::stol(line.substr(6));
  }
  return m;
}

// The values the receive pane shows, top to bottom (nullopt: a blank row).
std::vector<std::optional<int>> PaneValues(const test::TerminalHarness& h) {
  std::vector<std::optional<int>> rows;
  for (int r = 0; r < kRows; ++r) {
    const std::string digits = h.Text(kFirstRow + r, kDigitsColumn, 3);
    const std::size_t end = digits.find(' ');
    const std::string number = digits.substr(0, end);
    if (number.empty()) {
      rows.push_back(std::nullopt);
    } else {
      rows.push_back(std::stoi(number));
    }
  }
  return rows;
}

// True when the pane shows exactly the first `count` values arrived: all
// of them while they fit, else the last 20.
bool ShowsCount(const std::vector<std::optional<int>>& rows, int count) {
  const int first = count <= kRows ? 0 : count - kRows;
  for (int r = 0; r < kRows; ++r) {
    const int index = first + r;
    const std::optional<int> expected =
        index < count ? std::optional<int>(Value(index)) : std::nullopt;
    if (rows[static_cast<std::size_t>(r)] != expected) return false;
  }
  return true;
}

// One run: `send(i)` puts value i on its way; it is called no earlier than
// `due(i)` and only while fewer than `ahead` values are unseen.
struct RunResult {
  bool ok = false;
  double seconds = 0, cpu_share = 0;
  Memory at_start, after_warm_up, at_end;
};
template <class Send, class Due>
RunResult Soak(test::TerminalHarness& h, int values, int ahead, Send send, Due due) {
  RunResult result;
  int sent = 0, seen = 0;
  result.at_start = MemoryOf(h.Pid());
  const double cpu0 = bench::CpuSeconds(h.Pid());
  const auto start = steady_clock::now();
  auto consistent_since = steady_clock::now();
  while (seen < values) {
    while (sent < values && sent < seen + ahead && steady_clock::now() >= due(start, sent))
      send(sent++);
    h.Pump(milliseconds(2));
    // The new count: the pane shows `seen` plus at most what is on its way.
    const auto rows = PaneValues(h);
    bool matched = false;
    for (int count = seen; count <= sent && !matched; ++count) {
      if (!ShowsCount(rows, count)) continue;
      matched = true;
      if (count >= 1000 && seen < 1000) result.after_warm_up = MemoryOf(h.Pid());
      seen = count;
    }
    if (matched) {
      consistent_since = steady_clock::now();
    } else if (steady_clock::now() - consistent_since > kInconsistentLimit) {
      std::fprintf(stderr,
                   "after %d values seen (%d sent) the receive pane shows no count of them "
                   "(a value lost, doubled or out of order):\n%s",
                   seen, sent, h.Dump().c_str());
      return result;
    }
  }
  result.seconds = duration<double>(steady_clock::now() - start).count();
  result.cpu_share = (bench::CpuSeconds(h.Pid()) - cpu0) / result.seconds;
  result.at_end = MemoryOf(h.Pid());
  if (values < 1000) result.after_warm_up = result.at_start;
  result.ok = true;
  return result;
}

void Print(const char* what, int values, const RunResult& r) {
  std::printf("%s, %d values, every one seen once and in order\n", what, values);
  std::printf("  time per value:  %8.3f ms (%.1f s in all; the line takes %.2f ms)\n",
              1000.0 * r.seconds / values, r.seconds, kCharacterMs);
  std::printf("  CPU:             %8.2f %% of one core\n", 100.0 * r.cpu_share);
  std::printf("  peak memory:     %8ld kB (resident at the start %ld kB)\n", r.at_end.peak_kb,
              r.at_start.rss_kb);
  std::printf("  memory growth:   %8ld kB resident from value 1000 (or the start) to the end\n",
              r.at_end.rss_kb - r.after_warm_up.rss_kb);
}

}  // namespace

int main(int argc, char** argv) {
  const int values = bench::Argument(argc, argv, 1, 10000);
  {
    test::TerminalHarness h;
    if (!bench::StartOnLoopbackPlug(h)) return 1;
    h.PumpFor(milliseconds(200));
    const RunResult r = Soak(
        h, values, kTypedAhead, [&](int i) { h.SendKeys(std::to_string(Value(i)) + "\r"); },
        [](steady_clock::time_point start, int) { return start; });
    if (!r.ok) return 1;
    Print("through the loopback plug (typed, sent, echoed)", values, r);
    h.SendKeys("\x1b");
    h.WaitForExit(seconds(5));
  }
  {
    test::PtyDevice port;
    test::TerminalHarness h;
    if (!bench::StartOnPtyPort(h, port)) return 1;
    h.PumpFor(milliseconds(200));
    const RunResult r = Soak(
        h, values, kAhead,
        [&](int i) {
          const unsigned char byte = static_cast<unsigned char>(Value(i));
          if (write(port.MasterFd(), &byte, 1) != 1) std::fprintf(stderr, "the pty took no byte\n");
        },
        [](steady_clock::time_point start, int i) {
          return start + duration_cast<steady_clock::duration>(
                             duration<double, std::milli>(kCharacterMs * i));
        });
    if (!r.ok) return 1;
    Print("into a pseudo-terminal port at the character pace", values, r);
    h.SendKeys("\x1b");
    h.WaitForExit(seconds(5));
  }
  return 0;
}
