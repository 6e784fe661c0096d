// Small helpers the benchmarks share: starting the program on the loopback
// plug or on a pseudo-terminal port, the running program's CPU time,
// context switches and system calls from /proc, and medians of samples.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/terminal_harness.h"
#include "fixtures/terminal_harness_screens.h"

namespace tov::bench {

// Starts the program with COM1 on the loopback plug and waits for its
// main screen; false (after saying why) when it does not come up.
inline bool StartOnLoopbackPlug(test::TerminalHarness& h) {
  h.MapPort(1, "loop");
  h.Start();
  if (h.WaitUntil([&] { return test::ShowsMainScreen(h, " COM1:1200,N,8,1"); },
                  std::chrono::seconds(10)))
    return true;
  std::fprintf(stderr, "the main screen did not come up:\n%s", h.Dump().c_str());
  return false;
}

// Starts the program with COM1 on the pseudo-terminal `port`, given modem
// lines so that its handshake succeeds, and waits for its main screen.
inline bool StartOnPtyPort(test::TerminalHarness& h, const test::PtyDevice& port) {
  h.GiveModemLinesToPtys();
  h.MapPort(1, port.SlavePath());
  h.Start();
  if (h.WaitUntil([&] { return test::ShowsMainScreen(h, " COM1:1200,N,8,1"); },
                  std::chrono::seconds(10)))
    return true;
  std::fprintf(stderr, "the main screen did not come up:\n%s", h.Dump().c_str());
  return false;
}

// CPU time (user + system) of a process, all threads, in seconds.
inline double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Fields after the command name, which is in parentheses and may hold
  // blanks: state is field 3, utime field 14, stime field 15.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int n = 3; n <= 15 && fields >> field; ++n) {
    if (n == 14) utime = std::stoull(field);
    if (n == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Voluntary and involuntary context switches of all threads: each one is
// a time a thread was woken (or pre-empted) and ran. The main thread's
// (the one whose id is the process's) are counted apart as well.
// The read and write calls of the main thread and of the others come from
// each thread's io counters: a wake-up sent to the main thread is one write
// (to its eventfd), and every wake-up it takes one read.
struct Switches {
  long long total = 0;
  long long main_thread = 0;
  int threads = 0;
  long long main_reads = 0, main_writes = 0;
  long long other_reads = 0, other_writes = 0;
};
inline Switches ContextSwitches(pid_t pid) {
  Switches out;
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream status(dir + "/" + e->d_name + "/status");
    std::string line;
    ++out.threads;
    const bool main_thread = std::to_string(pid) == e->d_name;
    while (std::getline(status, line)) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
          line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
        const long long n = std::stoll(line.substr(line.find(':') + 1));
        out.total += n;
        if (main_thread) out.main_thread += n;
      }
    }
    std::ifstream io(dir + "/" + e->d_name + "/io");
    while (std::getline(io, line)) {
      const bool reads = line.rfind("syscr:", 0) == 0, writes = line.rfind("syscw:", 0) == 0;
      if (!reads && !writes) continue;
      const long long n = std::stoll(line.substr(line.find(':') + 1));
      (main_thread ? (reads ? out.main_reads : out.main_writes)
                   : (reads ? out.other_reads : out.other_writes)) += n;
    }
  }
  closedir(d);
  return out;
}

struct Summary {
  double median = 0, p90 = 0, min = 0, max = 0;
};
inline Summary Summarise(std::vector<double> v) {
  Summary s;
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  s.min = v.front();
  s.max = v.back();
  s.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  s.p90 = v[std::min(v.size() - 1, v.size() * 9 / 10)];
  return s;
}

inline void PrintSummary(const char* what, const char* unit, const Summary& s, double goal) {
  std::printf("%-34s median %8.3f %s  p90 %8.3f  min %8.3f  max %8.3f   (goal: under %g %s)\n",
              what, s.median, unit, s.p90, s.min, s.max, goal, unit);
}

inline int Argument(int argc, char** argv, int index, int fallback) {
  return argc > index ? std::max(1, std::atoi(argv[index])) : fallback;
}

}  // namespace tov::bench
