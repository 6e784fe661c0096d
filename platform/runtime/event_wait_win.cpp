// Waiting without spinning, on Windows (see event_wait.h).
//
// The main thread sleeps in WaitForMultipleObjects on an auto-reset event
// that WakeMainThread and the console control handler set, and on the
// watches' handles (the console's input, an overlapped write's event, a
// socket's event). No timer runs
// while the program is idle.
//
// The console control handler stands for the signals (console_control.h):
// Ctrl+C and Ctrl+Break are noted as Ctrl+C (SIGINT); closing the console
// window, logging off and shutting down end the program cleanly (SIGHUP).
// Windows ends the process as soon as the handler returns from one of
// those, so the handler, which runs on a thread of its own, waits until the
// main thread has closed the port and written the byte log's last line.
// A console has no size-change signal: the keyboard reads size changes from
// the console input itself.
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/runtime/console_control.h"
#include "platform/runtime/event_wait.h"
#include "platform/runtime/event_watches.h"
#include "platform/runtime/process_end.h"

namespace tov {
namespace {

std::atomic<bool> g_terminate{false};  // the console is closing, or a hang-up
std::atomic<bool> g_interrupt{false};  // Ctrl+C or Ctrl+Break
std::atomic<bool> g_resize{false};     // never set: no signal for it here
// What ended the run, for the byte log's last line.
constexpr const char* kHangUp = "a hang-up of the console";
std::atomic<const char*> g_terminate_how{kHangUp};

// What each console control event notes. how is set for the events after
// which the process ends when the handler returns: the byte log's last
// line says it.
struct ControlNote {
  DWORD event;
  std::atomic<bool>* flag;
  const char* how;
};
constexpr std::array<ControlNote, 5> kControlNotes = {{
    {CTRL_C_EVENT, &g_interrupt, nullptr},
    {CTRL_BREAK_EVENT, &g_interrupt, nullptr},
    {CTRL_CLOSE_EVENT, &g_terminate, "the console window closed"},
    {CTRL_LOGOFF_EVENT, &g_terminate, "the user logging off"},
    {CTRL_SHUTDOWN_EVENT, &g_terminate, "the system shutting down"},
}};

HANDLE MakeEvent(BOOL manual_reset) {
  const HANDLE made = CreateEventW(nullptr, manual_reset, FALSE, nullptr);
  if (made == nullptr)
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "CreateEvent");
  return made;
}

// The wake-up event, made on first use (at the latest by
// InstallSignalHandlers, before the control handler can run).
HANDLE WakeEvent() {
  static const HANDLE event = MakeEvent(FALSE);
  return event;
}

// Set once the end is complete (NoteEndComplete); manual reset, so that
// every handler that waits for it sees it.
HANDLE EndCompleteEvent() {
  static const HANDLE event = MakeEvent(TRUE);
  return event;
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

EventWatch::EventWatch(void* handle, std::function<void()> on_ready)
    : EventWatch(-1, Ready::kInput, std::move(on_ready)) {
  handle_ = handle;
}

BOOL WINAPI HandleConsoleControl(DWORD event) {
  for (const ControlNote& note : kControlNotes) {
    if (note.event != event) continue;
    if (note.how != nullptr) g_terminate_how.store(note.how);
    note.flag->store(true);
    SetEvent(WakeEvent());
    // The process ends when this returns: not before the main thread has
    // dropped DTR and RTS, closed the port and ended the byte log.
    if (note.how != nullptr) WaitForSingleObject(EndCompleteEvent(), kEndGraceMs);
    return TRUE;
  }
  return FALSE;
}

void InstallSignalHandlers() {
  WakeEvent();
  EndCompleteEvent();
  SetConsoleCtrlHandler(HandleConsoleControl, TRUE);
}

void WakeMainThread() { SetEvent(WakeEvent()); }

// A watch's descriptor is a C run-time descriptor; the wait watches its
// handle (the console's input is signalled while it has records), or the
// watch's own handle (an overlapped write's event, a socket's
// WSAEventSelect event). Windows has no readiness for writing on a
// descriptor's handle: a write waits for its own event. The Windows
// devices receive on threads of their own (com_device.h) and wake the main
// thread.
void WaitForEvent(std::optional<SteadyTime> deadline) {
  CheckTermination();
  const bool outer = event_watches::BeforeSleep(deadline);
  std::vector<EventWatch*> watches;
  event_watches::Enabled(watches);
  // Those with a handle, beside their handles; a timer has none.
  std::vector<EventWatch*> waited;
  std::vector<HANDLE> handles{WakeEvent()};
  for (EventWatch* watch : watches) {
    const auto handle = watch->Handle() != nullptr
                            ? static_cast<HANDLE>(watch->Handle())
                            : watch->Fd() < 0 ? INVALID_HANDLE_VALUE
                                              : reinterpret_cast<HANDLE>(_get_osfhandle(watch->Fd()));
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) continue;
    if (handles.size() == MAXIMUM_WAIT_OBJECTS) break;
    waited.push_back(watch);
    handles.push_back(handle);
  }
  const DWORD woken = WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(),
                                             FALSE, TimeoutMs(event_watches::SleepUntil(deadline, watches)));
  // A console that is gone: the same as a terminal that hung up.
  if (woken == WAIT_FAILED) NoteHangUp();
  // A handle may be signalled although another one ended the wait.
  std::vector<EventWatch*> ready;
  for (std::size_t i = 0; i < waited.size(); ++i)
    if (WaitForSingleObject(handles[i + 1], 0) == WAIT_OBJECT_0) ready.push_back(waited[i]);
  event_watches::AfterWake(watches, ready, outer, woken == WAIT_OBJECT_0);
  CheckTermination();
}

void CheckTermination() {
  // Thrown once: the end that it starts must not be cut short by a second.
  if (!event_watches::EndHeldOff() && g_terminate.exchange(false))
    throw ProcessEnd{0, ScreenAtEnd::kUserScreen, {}, g_terminate_how.load()};
}

bool TakeInterruptSignal() { return g_interrupt.exchange(false); }

bool TakeResizeSignal() { return g_resize.exchange(false); }

// A console has no job control: nothing suspends the program.
bool TakeSuspendSignal() { return false; }
bool TakeContinueSignal() { return false; }
void StopAsSuspended() {}

void NoteHangUp() { g_terminate.store(true); }

void NoteEndComplete() { SetEvent(EndCompleteEvent()); }

}  // namespace tov
