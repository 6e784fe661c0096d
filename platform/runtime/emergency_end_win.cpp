// The emergency end on Windows (see emergency_end.h): a crashed process's
// handles are closed by the system, which gives back the console's screen
// buffer and drops DTR and RTS of the comm port. What is left to do is to
// write the byte log's pending lines and make sure the process does end
// at once.
#include <windows.h>

#include <atomic>

#include "platform/runtime/emergency_end.h"
#include "platform/runtime/sys_call.h"

namespace tov {
namespace {

std::atomic<int> g_log_fd{-1};
std::atomic<const PendingLogLines*> g_log_pending{nullptr};

// The crash is not reported in a box that would keep the dying process,
// and so its port, until someone clicks it away: it ends at once, after
// the byte log's pending lines are written.
LONG WINAPI EndAtOnce(EXCEPTION_POINTERS*) {
  EmergencyGiveBack();
  const PendingLogLines* pending = g_log_pending.load();
  if (const int fd = g_log_fd.load(); fd >= 0 && pending != nullptr)
    if (const std::size_t end = pending->end.load(); end > 0) WriteAll(fd, std::string_view(pending->data, end));
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

// Only a Linux terminal and tty register here; the console and the comm
// port are given back by the system. The byte log's pending lines are
// written by EndAtOnce.
void HoldTerminal(int, std::string_view, const termios&) {}
void ReleaseTerminal() {}
void HoldModemLines(int, const termios*) {}
void ReleaseModemLines(int) {}
void HoldLogFile(int fd, long, const PendingLogLines* pending) {
  g_log_fd.store(-1);
  g_log_pending.store(pending);
  g_log_fd.store(fd);
}
void ReleaseLogFile(int fd) {
  int expected = fd;
  if (g_log_fd.compare_exchange_strong(expected, -1)) g_log_pending.store(nullptr);
}
void HoldOffCrashSignals() {}
void TakeCrashSignalsAgain() {}

void InstallCrashHandlers() {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  SetUnhandledExceptionFilter(EndAtOnce);
}

void EmergencyGiveBack() {}

}  // namespace tov
