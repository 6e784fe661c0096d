// Echo latency through the built-in loopback plug: from Enter to the
// value's echo on the terminal, minus the 8.33 ms the byte takes on the
// line at 1200 baud, and the bytes written to the terminal to show one
// received value. Goals: median under 0.5 ms; under 16 bytes.
//
//     echo_bench [values]      (default 50)
#include <cstdio>
#include <string>
#include <vector>

#include "bench_figures.h"
#include "fixtures/terminal_harness.h"
#include "fixtures/terminal_harness_screens.h"

using namespace tov;
using namespace std::chrono;

namespace {

// 10 bits (start, 8 data, stop) at 1200 baud.
constexpr double kCharacterMs = 10.0 / 1200.0 * 1000.0;

// The pane rows a value's entry and echo end on: rows 1 to 20 of the
// interior (screen rows 3 to 22) fill first; from then on every finished
// line scrolls up to row 20 (screen row 22).
int FinalRow(int index) { return index < 20 ? 3 + index : 22; }

}  // namespace

int main(int argc, char** argv) {
  const int values = bench::Argument(argc, argv, 1, 50);
  test::TerminalHarness h;
  if (!bench::StartOnLoopbackPlug(h)) return 1;
  // Bytes are counted apart for the values that fill the pane and for
  // those that scroll it, since a scroll moves a whole pane of text.
  std::vector<double> latency, bytes_filling, bytes_scrolling;
  for (int i = 0; i < values; ++i) {
    // Distinct neighbours, so each echo differs from the line before it.
    const int value = (i * 37 + 11) % 256;
    const std::string digits = std::to_string(value);
    std::string echo = "  " + digits;
    echo.resize(5, ' ');
    const int entry_row = i < 20 ? 3 + i : 23;
    h.SendKeys(digits);
    if (!h.WaitForText(entry_row, 3, digits, seconds(5))) {
      std::fprintf(stderr, "value %d: the entry did not show:\n%s", value, h.Dump().c_str());
      return 1;
    }
    h.PumpFor(milliseconds(20));
    const auto enter = steady_clock::now();
    h.SendKeys("\r");
    const int row = FinalRow(i);
    if (!h.WaitUntil(
            [&] {
              return h.Text(row, 3, int(digits.size())) == digits &&
                     h.Text(row, 11, 10) == "übertragen";
            },
            seconds(5))) {
      std::fprintf(stderr, "value %d: not sent:\n%s", value, h.Dump().c_str());
      return 1;
    }
    const std::size_t after_send = h.BytesFromProgram();
    if (!h.WaitForText(row, 42, echo, seconds(5))) {
      std::fprintf(stderr, "value %d: no echo:\n%s", value, h.Dump().c_str());
      return 1;
    }
    latency.push_back(duration<double, std::milli>(h.LastOutputTime() - enter).count() -
                      kCharacterMs);
    (i < 20 ? bytes_filling : bytes_scrolling)
        .push_back(static_cast<double>(h.BytesFromProgram() - after_send));
    h.PumpFor(milliseconds(20));
  }
  std::printf("echo through the loopback plug, %d values\n", values);
  bench::PrintSummary("  Enter to echo minus 8.33 ms", "ms", bench::Summarise(latency), 0.5);
  bench::PrintSummary("  bytes per value, pane filling", "B", bench::Summarise(bytes_filling), 16);
  if (!bytes_scrolling.empty())
    bench::PrintSummary("  bytes per value, pane scrolling", "B", bench::Summarise(bytes_scrolling),
                        16);
  h.SendKeys("\x1b");
  h.WaitForExit(seconds(5));
  return 0;
}
