// Start-up time: from exec to the first full main screen on the terminal
// (the moment the output completing all 2000 cells is read), over several
// runs, under LANG=C.UTF-8. Goal: a median under 3 ms. Then the same with
// a terminal that answers the start's questions 20 ms late (at the end of
// an ssh link): the screen is drawn without waiting for the answer.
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
  for (const int delay : {0, 20}) {
    std::vector<double> ms;
    for (int run = 0; run < runs; ++run) {
      test::TerminalHarness h;
      h.MapPort(1, "loop");
      h.SetEnv("LANG", "C.UTF-8");
      h.SetAnswerDelay(milliseconds(delay));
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
    std::printf("start-up over %d runs (exec to the first full main screen), the terminal"
                " answering %d ms late\n",
                runs, delay);
    bench::PrintSummary("  exec to full screen", "ms", bench::Summarise(ms), 3);
  }
  return 0;
}
