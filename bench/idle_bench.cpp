// Idle cost: the program with its main screen up and nothing happening.
// Prints the CPU it uses as a share of one core and its wake-ups per
// second (context switches of all its threads). Goal: 0 wake-ups.
//
//     idle_bench [seconds]      (default 10)
#include <cstdio>
#include <thread>

#include "bench_figures.h"
#include "fixtures/terminal_harness.h"
#include "fixtures/terminal_harness_screens.h"

using namespace tov;
using namespace std::chrono;

int main(int argc, char** argv) {
  const int seconds_to_watch = bench::Argument(argc, argv, 1, 10);
  test::TerminalHarness h;
  if (!bench::StartOnLoopbackPlug(h)) return 1;
  // Let the start-up settle before measuring.
  h.PumpFor(milliseconds(500));

  const double cpu0 = bench::CpuSeconds(h.Pid());
  const bench::Switches sw0 = bench::ContextSwitches(h.Pid());
  const auto t0 = steady_clock::now();
  // The harness stays away from the terminal meanwhile: anything the
  // program writes waits in the pty and is counted afterwards.
  std::this_thread::sleep_for(seconds(seconds_to_watch));
  const double elapsed = duration<double>(steady_clock::now() - t0).count();
  const double cpu1 = bench::CpuSeconds(h.Pid());
  const bench::Switches sw1 = bench::ContextSwitches(h.Pid());
  const std::size_t bytes_before = h.BytesFromProgram();
  h.Pump(milliseconds(10));

  std::printf("idle for %.1f s with the main screen up (COM1=loop, %d threads)\n", elapsed,
              sw1.threads);
  std::printf("  CPU:        %7.3f %% of one core\n", 100.0 * (cpu1 - cpu0) / elapsed);
  std::printf("  wake-ups:   %7.2f per second (%lld context switches; goal: 0)\n",
              static_cast<double>(sw1.total - sw0.total) / elapsed, sw1.total - sw0.total);
  std::printf("  output:     %7zu bytes written to the terminal while idle\n",
              h.BytesFromProgram() - bytes_before);
  h.SendKeys("\x1b");
  h.WaitForExit(seconds(5));
  return 0;
}
