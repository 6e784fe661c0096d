// The cost of a flood: bytes poured into a pseudo-terminal port far faster
// than 1200 baud, so that the receive buffer overflows and the dialog
// "Komunikationspuffer-Überlauf" stays open while the flood goes on. Prints
// the flood's rate, the program's CPU as a share of one core, and the
// wake-ups per second: those the receive thread sends the main thread (its
// writes) and those the main thread takes (its reads), with the context
// switches of both. Goal: the main thread sleeps while the dialog waits
// (about 0 wake-ups), and the receive thread costs a small share of a core.
// With the buffer full the tty device reads the port once a second, all
// there is, so the pty takes only what its line discipline holds between
// two reads (some 4 kB a second) and makes the flood wait for the rest.
//
//     flood_bench [seconds] [kilobytes per second]      (default 5, 1024)
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <thread>
#include <vector>

#include "bench_figures.h"
#include "fixtures/terminal_harness.h"
#include "fixtures/terminal_harness_screens.h"

using namespace tov;
using namespace std::chrono;

namespace {

// Writes to the pty master at `bytes_per_second`, in chunks, until told to
// stop; counts what the pty took.
class Flood {
 public:
  Flood(int fd, double bytes_per_second) : fd_(fd), rate_(bytes_per_second) {
    thread_ = std::thread([this] { Run(); });
  }
  ~Flood() {
    stop_ = true;
    thread_.join();
  }
  long long Written() const { return written_.load(); }

 private:
  void Run() {
    std::vector<unsigned char> chunk(4096);
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<unsigned char>(i * 7);
    const auto start = steady_clock::now();
    while (!stop_) {
      const double due = rate_ * duration<double>(steady_clock::now() - start).count();
      if (static_cast<double>(written_.load()) >= due) {
        std::this_thread::sleep_for(milliseconds(1));
        continue;
      }
      const ssize_t n = write(fd_, chunk.data(), chunk.size());
      if (n > 0) {
        written_ += n;
      } else if (n < 0 && errno == EAGAIN) {
        pollfd out{fd_, POLLOUT, 0};
        poll(&out, 1, 10);
      } else if (n < 0 && errno != EINTR) {
        return;
      }
    }
  }

  int fd_;
  double rate_;
  std::atomic<bool> stop_{false};
  std::atomic<long long> written_{0};
  std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
  const int seconds_to_watch = bench::Argument(argc, argv, 1, 5);
  const int kilobytes_per_second = bench::Argument(argc, argv, 2, 1024);
  test::PtyDevice port;
  test::TerminalHarness h;
  if (!bench::StartOnPtyPort(h, port)) return 1;
  h.PumpFor(milliseconds(300));

  Flood flood(port.MasterFd(), kilobytes_per_second * 1024.0);
  if (!h.WaitUntil([&] { return test::ShowsText(h, "Komunikationspuffer-Überlauf"); },
                   seconds(10))) {
    std::fprintf(stderr, "the overflow dialog did not open:\n%s", h.Dump().c_str());
    return 1;
  }
  h.PumpFor(milliseconds(300));

  const double cpu0 = bench::CpuSeconds(h.Pid());
  const bench::Switches sw0 = bench::ContextSwitches(h.Pid());
  const long long written0 = flood.Written();
  const auto t0 = steady_clock::now();
  // The terminal is read now and then, so that the program never waits
  // for it; with the dialog up it writes nothing.
  while (steady_clock::now() - t0 < seconds(seconds_to_watch)) h.PumpFor(milliseconds(100));
  const double elapsed = duration<double>(steady_clock::now() - t0).count();
  const double cpu1 = bench::CpuSeconds(h.Pid());
  const bench::Switches sw1 = bench::ContextSwitches(h.Pid());
  const long long written1 = flood.Written();
  const bool dialog_still_open = test::ShowsText(h, "Komunikationspuffer-Überlauf");

  const long long main_switches = sw1.main_thread - sw0.main_thread;
  const long long other_switches = (sw1.total - sw0.total) - main_switches;
  std::printf(
      "flood into a pseudo-terminal port with the overflow dialog open, %.1f s (%d threads)\n",
      elapsed, sw1.threads);
  std::printf("  flood:        %9.1f kB/s taken by the pty (asked: %d kB/s)\n",
              static_cast<double>(written1 - written0) / 1024.0 / elapsed, kilobytes_per_second);
  std::printf("  CPU:          %9.1f %% of one core, all threads\n",
              100.0 * (cpu1 - cpu0) / elapsed);
  const auto per_second = [&](long long n) { return static_cast<double>(n) / elapsed; };
  std::printf("  wake-ups sent:%9.1f per second (writes of the receive thread; goal: about 0)\n",
              per_second(sw1.other_writes - sw0.other_writes));
  std::printf("  main thread:  %9.1f reads, %9.1f context switches per second (goal: about 0)\n",
              per_second(sw1.main_reads - sw0.main_reads), per_second(main_switches));
  std::printf("  receive side: %9.1f reads, %9.1f context switches per second\n",
              per_second(sw1.other_reads - sw0.other_reads), per_second(other_switches));
  if (!dialog_still_open) std::printf("  (the dialog was no longer open at the end)\n");
  h.SendKeys("\x1b");
  h.WaitForExit(seconds(5));
  return 0;
}
