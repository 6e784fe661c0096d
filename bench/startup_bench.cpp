// Start-up time: from exec to the first full main screen on the terminal
// (the moment the output completing all 2000 cells is read), over several
// runs. Goal: a median under 5 ms.
//
//     startup_bench [runs]      (default 30)
#include <cstdio>
#include <vector>

#include "bench_figures.h"
#include "fixtures/terminal_harness.h"
#include "fixtures/terminal_harness_screens.h"

using namespace tov;
using namespace std::chrono;

int main(int argc, char** argv) {
  const int runs = bench::Argument(argc, argv, 1, 30);
  const test::ExpectedScreen expected = test::MainScreen(" COM1:1200,N,8,1");
  std::vector<double> ms;
  for (int run = 0; run < runs; ++run) {
    test::TerminalHarness h;
    h.MapPort(1, "loop");
    h.Start();
    // The status line is drawn last; compare all cells only once it is there.
    const bool up = h.WaitUntil(
        [&] { return h.Text(25, 1, 16) == " COM1:1200,N,8,1" && expected.Diff(h).empty(); },
        seconds(10));
    if (!up) {
      std::fprintf(stderr, "run %d: the main screen did not come up:\n%s", run,
                   expected.Diff(h).c_str());
      return 1;
    }
    ms.push_back(duration<double, std::milli>(h.LastOutputTime() - h.StartTime()).count());
    h.SendKeys("\x1b");
    h.WaitForExit(seconds(5));
  }
  std::printf("start-up over %d runs (exec to the first full main screen)\n", runs);
  bench::PrintSummary("  exec to full screen", "ms", bench::Summarise(ms), 5);
  return 0;
}
