// The emergency end on Windows (see emergency_end.h): a crashed process's
// handles are closed by the system, which gives back the console's screen
// buffer and drops DTR and RTS of the comm port. What is left to do is to
// make sure the process does end at once.
#include <windows.h>

#include "platform/runtime/emergency_end.h"

namespace tov {
namespace {

// The crash is not reported in a box that would keep the dying process,
// and so its port, until someone clicks it away: it ends at once.
LONG WINAPI EndAtOnce(EXCEPTION_POINTERS*) {
  EmergencyGiveBack();
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

// Only a Linux terminal and tty register here; the console and the comm
// port are given back by the system.
void HoldTerminal(int, std::string_view, const termios&) {}
void ReleaseTerminal() {}
void HoldModemLines(int) {}
void ReleaseModemLines(int) {}
void HoldLogFile(int, long, const PendingLogLines*) {}
void ReleaseLogFile(int) {}
void HoldOffCrashSignals() {}
void TakeCrashSignalsAgain() {}

void InstallCrashHandlers() {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  SetUnhandledExceptionFilter(EndAtOnce);
}

void EmergencyGiveBack() {}

}  // namespace tov
