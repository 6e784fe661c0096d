// Waiting without spinning.
//
// The main thread sleeps in WaitForEvent until the terminal has input, the
// receive path has stored bytes (WakeMainThread), a signal came, or a
// deadline passed. No timer runs while the program is idle.
//
// Signals: SIGTERM and SIGHUP end the program cleanly (the next wait throws
// ProcessEnd on the main thread), and so does every other signal whose
// default action ends the process and after which a clean end is possible
// (SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, the real-time signals ...;
// the crash signals go to emergency_end.h). SIGPIPE is ignored. SIGINT is
// noted as Ctrl+C, SIGWINCH as a window-size change, SIGTSTP as a request
// to suspend and SIGCONT as the end of a stop: the terminal side takes
// those notes and acts on them, this module calls nothing of the terminal. The handlers only set
// flags and wake the wait as WakeMainThread does, so a signal that comes
// just before the wait still ends it.
//
// The wait watches an eventfd that WakeMainThread and the signal handlers
// write, and every EventWatch that exists at the time: the main thread sleeps
// here and nowhere else (the keyboard's and the dialog's waits, the
// handshake's and the beep's pauses, a read with nothing waiting, the
// remote port's waits, its sends and its close, a full tty driver buffer,
// a comm port's write the line holds, the loopback plug's full holding
// register, a line error's mark awaited, the cursor answer). What keeps a wait of
// its own says why: the terminal's output wait (WaitForOutput), the crash
// path's bounded write (bounded_write.h).
// Two hooks frame every wait: the one set with SetBeforeSleep runs just
// before the wait blocks (the program shows its screen and writes its byte
// log there), the one set with SetAfterWake right after it woke (the
// terminal takes its signal notes there: a new size, a suspend).
//
// On Windows (event_wait_win.cpp) a watch's descriptor is a C run-time
// descriptor whose handle the wait watches (the console's input), or a
// handle of its own (an overlapped write's event), the wake-up is an event
// object, and the console
// control handler stands for the signals: Ctrl+C and Ctrl+Break are noted
// as SIGINT; closing the console window, logging off and shutting down as
// SIGHUP. Windows ends the process as soon as the handler returns from
// those, so the handler returns only once the end is complete
// (NoteEndComplete: the port closed, the byte log's last line written), or
// after a few seconds, within what Windows allows.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

namespace tov {

using SteadyTime = std::chrono::steady_clock::time_point;

// Installs the handlers for the signals above.
void InstallSignalHandlers();

// From any thread: something for the main thread to look at has arrived.
void WakeMainThread();

// A descriptor watched by every wait while the watch exists: on_ready
// runs inside the wait, on the main thread, before the wait returns, when
// the descriptor is ready (readable, or writable for kOutput) or has hung
// up. It takes what is there or disables the watch: a descriptor that
// stays ready would end every wait at once. So a serial device's bytes are
// stored in every wait of the program without a thread of their own. Any
// number of watches at a time, also on one descriptor; a handler may
// disable or destroy any watch but its own (its own it may disable).
// Main thread only.
class EventWatch {
 public:
  enum class Ready { kInput, kOutput };
  EventWatch(int fd, Ready ready, std::function<void()> on_ready);
  // Windows only (defined in event_wait_win.cpp): a waitable handle
  // watched as it is, for what has no C run-time descriptor (an
  // overlapped write's event, a socket's WSAEventSelect event); on_ready
  // runs while it is signalled. A manual-reset event: the wait looks at
  // it again after waking. On Linux Handle() is always null.
  EventWatch(void* handle, std::function<void()> on_ready);
  void* Handle() const { return handle_; }
  ~EventWatch();
  EventWatch(const EventWatch&) = delete;
  EventWatch& operator=(const EventWatch&) = delete;

  // A disabled watch stays registered but is not watched.
  void SetEnabled(bool enabled) { enabled_ = enabled; }
  // The handler also runs once this time has come, ready or not (once: the
  // deadline is then gone), and no wait sleeps past it while the watch is
  // enabled: work that must follow within a bound (a byte held back for a
  // few character times) needs no sleep of its own. Empty: none. A watch
  // on no descriptor (-1) is a timer: only its deadline runs it.
  void SetDeadline(std::optional<SteadyTime> deadline) { deadline_ = deadline; }
  std::optional<SteadyTime> Deadline() const { return deadline_; }

  int Fd() const { return fd_; }
  Ready What() const { return ready_; }
  bool Enabled() const { return enabled_; }
  void Notify() { on_ready_(); }

 private:
  int fd_;
  Ready ready_;
  std::function<void()> on_ready_;
  void* handle_ = nullptr;
  bool enabled_ = true;
  std::optional<SteadyTime> deadline_;
};

// Blocks until a watch is ready or its deadline has come, a wake-up, a
// signal or the deadline (none: no deadline). Runs the before-sleep hook
// first unless the deadline has passed, the ready watches' handlers and the
// after-wake hook after it. Throws ProcessEnd after SIGTERM or SIGHUP
// (once: the end is then under way). A wait inside a hook or a handler runs
// no hooks; what it took wakes the wait around it.
void WaitForEvent(std::optional<SteadyTime> deadline);

// The hooks above; none by default. Main thread only.
void SetBeforeSleep(std::function<void()> hook);
void SetAfterWake(std::function<void()> hook);

// While one exists, the main thread's waits run neither hook and no end
// signal cuts them short: an end that comes meanwhile stays noted, and the
// first wait (or CheckTermination) after the last one has gone throws it.
// The watches' handlers still run, so bytes that arrive are still taken.
// For a bounded wait in the middle of work that must be finished, also on
// the way out of the process: the close of a remote port (the server gets
// its time to take the last bytes), the terminal's answer to a question
// (it must not reach the shell, and the input gets its modes back).
// Something such a wait took that an outer wait also waits for (a wake-up,
// a signal, a handler's bytes) wakes the next wait after it. Main thread.
class UninterruptedWaits {
 public:
  UninterruptedWaits();
  ~UninterruptedWaits();
  UninterruptedWaits(const UninterruptedWaits&) = delete;
  UninterruptedWaits& operator=(const UninterruptedWaits&) = delete;

 private:
  bool was_;
};

// Runs the before-sleep hook now (not inside a hook), for a wait that
// ends at once but whose screen must be seen first: a dialog answered by a
// key typed ahead is still shown.
void RunBeforeSleep();

// For a write to the terminal that did not take it all: blocks until fd
// takes output again, the deadline passes or an end signal (SIGTERM,
// SIGHUP, ...) came. True when fd takes output (or hung up: the write then
// says so). Nothing is thrown and no note is taken: the signals that came
// meanwhile wake the next WaitForEvent. Main thread only.
bool WaitForOutput(int fd, SteadyTime deadline);

// The next WaitForEvent also returns once fd takes output (-1: not). For
// a terminal whose last update was cut short: the screen is then shown
// again as soon as the terminal reads. Ends with the wait it woke.
void WatchOutputOnce(int fd);

// Throws ProcessEnd when SIGTERM or SIGHUP came (not while
// UninterruptedWaits exist); for waits of their own.
// Its `how` names what came first: "SIGTERM", "SIGQUIT", "the terminal
// hung up".
void CheckTermination();

// True once SIGINT came; cleared by the call.
bool TakeInterruptSignal();

// True once SIGWINCH came; cleared by the call.
bool TakeResizeSignal();

// True once SIGTSTP came; cleared by the call.
bool TakeSuspendSignal();

// True once SIGCONT came; cleared by the call.
bool TakeContinueSignal();

// Stops the process as SIGTSTP's default action does; returns once it is
// continued. The caller gives the terminal to the shell first.
void StopAsSuspended();

// The terminal hung up (end of file or an error on its input): counts as
// SIGHUP. Async-signal-safe.
void NoteHangUp();

// The end of the process is complete: the channel is closed, the terminal
// given back and the byte log's last line written. On Windows a console
// control handler that waits for the end returns now; on Linux nothing
// waits for it.
void NoteEndComplete();

}  // namespace tov
