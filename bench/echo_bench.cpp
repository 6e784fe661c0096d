// Echo latency, through the built-in loopback plug and over RFC 2217 on
// 127.0.0.1 (the project's test server over pyserial's loopback port, not
// paced), side by side:
//   - Enter to echo: from Enter to the value's echo on the terminal; for
//     the loopback plug minus the 8.33 ms the byte takes on the line at
//     1200 baud (the test server returns it at once);
//   - received byte to screen: for the remote port from the moment the
//     server sent a byte (it reports the time on the same monotonic clock)
//     to its value on the terminal; for the loopback plug, which cannot be
//     fed from outside, from "übertragen" on the screen to the echo, minus
//     the 8.33 ms;
//   - the bytes written to the terminal to show one received value.
// Goals: loopback plug median under 0.5 ms and under 16 bytes; the remote
// port under 1 ms over the loopback plug's figures. The loopback plug runs
// once more with the byte log on (TOVIRELAN_LOG), side by side with the run
// without it: the log's lines are written while the program waits, so the
// echo should take no longer (goal: a ratio of at most 1.1).
//
//     echo_bench [values]      (default 50)
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "bench_figures.h"
#include "fixtures/remote_port_servers.h"
#include "fixtures/terminal_harness.h"
#include "fixtures/terminal_harness_screens.h"

using namespace tov;
using namespace std::chrono;

namespace {

// 10 bits (start, 8 data, stop) at 1200 baud.
constexpr double kCharacterMs = 10.0 / 1200.0 * 1000.0;
const char* const kStatus = " COM1:1200,N,8,1";

// The pane rows a value's entry and echo end on: rows 1 to 20 of the
// interior (screen rows 3 to 22) fill first; from then on every finished
// line scrolls up to row 20 (screen row 22).
int FinalRow(int index) { return index < 20 ? 3 + index : 22; }

std::string EchoText(int value) {
  std::string echo = "  " + std::to_string(value);
  echo.resize(5, ' ');
  return echo;
}

bool StartOn(test::TerminalHarness& h, const std::string& port) {
  h.MapPort(1, port);
  h.Start();
  if (h.WaitUntil([&] { return test::ShowsMainScreen(h, kStatus); }, seconds(10))) return true;
  std::fprintf(stderr, "the main screen did not come up:\n%s", h.Dump().c_str());
  return false;
}

double Ms(steady_clock::duration d) { return duration<double, std::milli>(d).count(); }

struct EchoFigures {
  std::vector<double> enter_to_echo, sent_to_echo, bytes_filling, bytes_scrolling;
};

// Types `values` values and waits for each echo. line_ms: the time the
// byte spends on the line, taken off both latencies.
std::optional<EchoFigures> RunEcho(test::TerminalHarness& h, int values, double line_ms) {
  EchoFigures f;
  for (int i = 0; i < values; ++i) {
    // Distinct neighbours, so each echo differs from the line before it.
    const int value = (i * 37 + 11) % 256;
    const std::string digits = std::to_string(value);
    const int entry_row = i < 20 ? 3 + i : 23;
    h.SendKeys(digits);
    if (!h.WaitForText(entry_row, 3, digits, seconds(5))) {
      std::fprintf(stderr, "value %d: the entry did not show:\n%s", value, h.Dump().c_str());
      return std::nullopt;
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
      return std::nullopt;
    }
    const auto sent_shown = h.LastOutputTime();
    const std::size_t after_send = h.BytesFromProgram();
    if (!h.WaitForText(row, 42, EchoText(value), seconds(5))) {
      std::fprintf(stderr, "value %d: no echo:\n%s", value, h.Dump().c_str());
      return std::nullopt;
    }
    f.enter_to_echo.push_back(Ms(h.LastOutputTime() - enter) - line_ms);
    f.sent_to_echo.push_back(Ms(h.LastOutputTime() - sent_shown) - line_ms);
    (i < 20 ? f.bytes_filling : f.bytes_scrolling)
        .push_back(static_cast<double>(h.BytesFromProgram() - after_send));
    h.PumpFor(milliseconds(20));
  }
  return f;
}

// The server sends `values` bytes, one at a time; each is timed from the
// server's send to its value on the terminal.
std::optional<std::vector<double>> RunReceive(test::TerminalHarness& h,
                                              test::Rfc2217Server& server, int values) {
  std::vector<double> latency;
  for (int i = 0; i < values; ++i) {
    const int value = (i * 37 + 11) % 256;
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02x", value);
    server.Command(std::string("send ") + hex);
    if (!h.WaitForText(FinalRow(i), 42, EchoText(value), seconds(5))) {
      std::fprintf(stderr, "value %d: not shown:\n%s", value, h.Dump().c_str());
      return std::nullopt;
    }
    std::string wrote;
    if (!server.WaitForEvent("wrote", milliseconds(5000), &wrote)) return std::nullopt;
    const auto sent = steady_clock::time_point(duration_cast<steady_clock::duration>(
        duration<double>(std::stod(wrote.substr(6)))));
    latency.push_back(Ms(h.LastOutputTime() - sent));
    h.PumpFor(milliseconds(20));
  }
  return latency;
}

void PrintOver(const char* what, const bench::Summary& remote, const bench::Summary& local) {
  std::printf("%-34s median %+8.3f ms  p90 %+8.3f           (goal: under +1 ms)\n", what,
              remote.median - local.median, remote.p90 - local.p90);
}

}  // namespace

int main(int argc, char** argv) {
  const int values = bench::Argument(argc, argv, 1, 50);

  std::optional<EchoFigures> local;
  {
    test::TerminalHarness h;
    if (!StartOn(h, "loop")) return 1;
    local = RunEcho(h, values, kCharacterMs);
    h.SendKeys("\x1b");
    h.WaitForExit(seconds(5));
  }
  if (!local) return 1;

  std::optional<EchoFigures> logged;
  std::size_t log_lines = 0;
  {
    test::TerminalHarness h;
    const std::string log = h.TempDir() + "/echo.log";
    h.SetEnv("TOVIRELAN_LOG", log);
    if (!StartOn(h, "loop")) return 1;
    logged = RunEcho(h, values, kCharacterMs);
    h.SendKeys("\x1b");
    h.WaitForExit(seconds(5));
    std::FILE* file = std::fopen(log.c_str(), "r");
    for (int c; file && (c = std::fgetc(file)) != EOF;) log_lines += c == '\n';
    if (file) std::fclose(file);
  }
  if (!logged) return 1;

  std::optional<EchoFigures> remote;
  std::optional<std::vector<double>> remote_receive;
  try {
    test::Rfc2217Server server({"--report-writes"});
    {
      test::TerminalHarness h;
      if (!StartOn(h, server.Url())) return 1;
      remote = RunEcho(h, values, 0);
      h.SendKeys("\x1b");
      h.WaitForExit(seconds(5));
    }
    server.WaitForEvent("closed");
    test::TerminalHarness h;
    if (!StartOn(h, server.Url())) return 1;
    // The main screen is up before the open; the open is done once the
    // lines are up and the receive path runs.
    if (!server.WaitForEvent("rts 1")) return 1;
    h.PumpFor(milliseconds(200));
    remote_receive = RunReceive(h, server, values);
    h.SendKeys("\x1b");
    h.WaitForExit(seconds(5));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  if (!remote || !remote_receive) return 1;

  const bench::Summary local_echo = bench::Summarise(local->enter_to_echo);
  const bench::Summary local_receive = bench::Summarise(local->sent_to_echo);
  std::printf("echo through the loopback plug, %d values\n", values);
  bench::PrintSummary("  Enter to echo minus 8.33 ms", "ms", local_echo, 0.5);
  bench::PrintSummary("  received byte to screen", "ms", local_receive, 0.5);
  bench::PrintSummary("  bytes per value, pane filling", "B", bench::Summarise(local->bytes_filling),
                      16);
  if (!local->bytes_scrolling.empty())
    bench::PrintSummary("  bytes per value, pane scrolling", "B",
                        bench::Summarise(local->bytes_scrolling), 16);

  const bench::Summary logged_echo = bench::Summarise(logged->enter_to_echo);
  std::printf("echo through the loopback plug with the byte log on, %d values (%zu lines)\n",
              values, log_lines);
  bench::PrintSummary("  Enter to echo minus 8.33 ms", "ms", logged_echo, 0.5);
  std::printf("%-34s median %8.2f       p90 %8.2f          (goal: at most 1.1)\n",
              "    ratio to the run without the log", logged_echo.median / local_echo.median,
              logged_echo.p90 / local_echo.p90);

  const bench::Summary remote_echo = bench::Summarise(remote->enter_to_echo);
  const bench::Summary remote_shown = bench::Summarise(*remote_receive);
  std::printf("echo over RFC 2217 on 127.0.0.1 (test server, not paced), %d values\n", values);
  // The goal: 1 ms over the loopback plug's median, to 0.01 ms.
  const auto over_local = [](double ms) { return std::round((ms + 1) * 100) / 100; };
  bench::PrintSummary("  Enter to echo", "ms", remote_echo, over_local(local_echo.median));
  PrintOver("    over the loopback plug", remote_echo, local_echo);
  bench::PrintSummary("  received byte to screen", "ms", remote_shown,
                      over_local(local_receive.median));
  PrintOver("    over the loopback plug", remote_shown, local_receive);
  return 0;
}
