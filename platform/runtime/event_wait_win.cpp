// Waiting without spinning, on Windows (see event_wait.h).
//
// The main thread sleeps in WaitForMultipleObjects on an auto-reset event
// that WakeMainThread and the console control handler set, and on the
// console's input handle when its caller watches the console. No timer runs
// while the program is idle.
//
// The console control handler stands for the signals: Ctrl+C and
// Ctrl+Break are noted as Ctrl+C (SIGINT); closing the console window,
// logging off and shutting down end the program cleanly (SIGHUP). Windows
// ends the process as soon as the handler returns from one of those, so the
// handler waits there a while for the main thread to give the console back.
// A console has no size-change signal: the keyboard reads size changes from
// the console input itself.
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <system_error>

#include "platform/runtime/event_wait.h"
#include "platform/runtime/process_end.h"

namespace tov {
namespace {

std::atomic<bool> g_terminate{false};  // the console is closing, or a hang-up
std::atomic<bool> g_interrupt{false};  // Ctrl+C or Ctrl+Break
std::atomic<bool> g_resize{false};     // never set: no signal for it here

// How long the handler holds off the end after a close, log-off or
// shut-down; Windows itself allows some five seconds.
constexpr DWORD kEndGraceMs = 4000;

// What each console control event notes, and whether the process ends
// when the handler returns.
struct ControlNote {
  DWORD event;
  std::atomic<bool>* flag;
  bool ends_process;
  const char* name;  // what ended the run, for the byte log
};
constexpr std::array<ControlNote, 5> kControlNotes = {{
    {CTRL_C_EVENT, &g_interrupt, false, "Ctrl+C"},
    {CTRL_BREAK_EVENT, &g_interrupt, false, "Ctrl+Break"},
    {CTRL_CLOSE_EVENT, &g_terminate, true, "the console window was closed"},
    {CTRL_LOGOFF_EVENT, &g_terminate, true, "the user logged off"},
    {CTRL_SHUTDOWN_EVENT, &g_terminate, true, "the system shut down"},
}};
// What asked for the end first: a name of kControlNotes, or the console's
// hang-up.
std::atomic<const char*> g_end_cause{nullptr};
constexpr const char* kConsoleGone = "the console went away";

void NoteEndCause(const char* cause) {
  const char* none = nullptr;
  g_end_cause.compare_exchange_strong(none, cause);
}

// The wake-up event, made on first use (at the latest by
// InstallSignalHandlers, before the control handler can run).
HANDLE WakeEvent() {
  static const HANDLE event = [] {
    const HANDLE made = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (made == nullptr)
      throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "CreateEvent");
    return made;
  }();
  return event;
}

BOOL WINAPI NoteControlEvent(DWORD event) {
  for (const ControlNote& note : kControlNotes) {
    if (note.event != event) continue;
    if (note.flag == &g_terminate) NoteEndCause(note.name);
    note.flag->store(true);
    SetEvent(WakeEvent());
    if (note.ends_process) Sleep(kEndGraceMs);
    return TRUE;
  }
  return FALSE;
}

// Milliseconds until the deadline, rounded up so the wait never returns
// before it; INFINITE without one.
DWORD TimeoutMs(std::optional<SteadyTime> deadline) {
  if (!deadline) return INFINITE;
  const auto left = std::max(*deadline - std::chrono::steady_clock::now(),
                             std::chrono::steady_clock::duration::zero());
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<DWORD>(std::min<long long>(ms, INFINITE - 1));
}

}  // namespace

void InstallSignalHandlers() {
  WakeEvent();
  SetConsoleCtrlHandler(NoteControlEvent, TRUE);
}

void WakeMainThread() { SetEvent(WakeEvent()); }

// The Windows devices receive on threads of their own (com_device.h); no
// descriptor of the main thread is a receive source here.
void SetReceiveSource(int, std::function<void()>) {}

bool WaitForEvent(int input_fd, std::optional<SteadyTime> deadline) {
  CheckTermination();
  std::array<HANDLE, 2> handles{WakeEvent(), nullptr};
  DWORD count = 1;
  if (input_fd >= 0) {
    const auto input = reinterpret_cast<HANDLE>(_get_osfhandle(input_fd));
    if (input != INVALID_HANDLE_VALUE && input != nullptr) handles[count++] = input;
  }
  const DWORD woken = WaitForMultipleObjects(count, handles.data(), FALSE, TimeoutMs(deadline));
  // A console that is gone: the same as a terminal that hung up.
  if (woken == WAIT_FAILED) NoteHangUp();
  CheckTermination();
  // The console may have input although the wake-up ended the wait.
  return count == 2 && WaitForSingleObject(handles[1], 0) == WAIT_OBJECT_0;
}

void CheckTermination() {
  // Thrown once: the end that it starts must not be cut short by a second.
  if (g_terminate.exchange(false)) {
    const char* cause = g_end_cause.load();
    throw ProcessEnd{0, ScreenAtEnd::kUserScreen, {}, cause != nullptr ? cause : ""};
  }
}

bool TakeInterruptSignal() { return g_interrupt.exchange(false); }

bool TakeResizeSignal() { return g_resize.exchange(false); }

// A console has no job control: nothing suspends the program.
bool TakeSuspendSignal() { return false; }
bool TakeContinueSignal() { return false; }
void StopAsSuspended() {}

void NoteHangUp() {
  NoteEndCause(kConsoleGone);
  g_terminate.store(true);
}

}  // namespace tov
