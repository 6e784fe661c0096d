// The emergency end on Windows (see emergency_end.h): a crashed process's
// handles are closed by the system, which gives back the console's screen
// buffer and drops DTR and RTS of the comm port. What is left to do is to
// send a remote port's line drops, write the byte log's pending lines and
// make sure the process does end at once.
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#include "platform/runtime/emergency_end.h"
#include "platform/runtime/sys_call.h"

namespace tov {
namespace {

std::atomic<int> g_log_fd{-1};
std::atomic<const PendingLogLines*> g_log_pending{nullptr};
std::atomic<int> g_remote_socket{-1};
std::array<char, kMaxEmergencyBytes> g_remote_drops{};
int g_remote_drops_length = 0;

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

void HoldRemoteLines(int socket, std::string_view drops) {
  g_remote_socket.store(-1);
  g_remote_drops_length = static_cast<int>(std::min(drops.size(), g_remote_drops.size()));
  std::memcpy(g_remote_drops.data(), drops.data(), static_cast<std::size_t>(g_remote_drops_length));
  g_remote_socket.store(socket);
}

void ReleaseRemoteLines(int socket) {
  int expected = socket;
  g_remote_socket.compare_exchange_strong(expected, -1);
}

void InstallCrashHandlers() {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  SetUnhandledExceptionFilter(EndAtOnce);
}

void EmergencyGiveBack() {
  // The socket is non-blocking: what does not fit at once is not sent.
  if (const int remote = g_remote_socket.exchange(-1); remote >= 0)
    ::send(static_cast<SOCKET>(remote), g_remote_drops.data(), g_remote_drops_length, 0);
}

}  // namespace tov
