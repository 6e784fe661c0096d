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
// flags and write a byte to a pipe that the wait watches, so a signal that
// comes just before the wait still ends it.
//
// The wait watches the input descriptor its caller names (the terminal's,
// or none), an eventfd that WakeMainThread writes, the signal pipe, and
// the receive source (SetReceiveSource) if one is set.
//
// On Windows (event_wait_win.cpp) input_fd is the C run-time descriptor of
// the console's input, the wake-up is an event object, and the console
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

// The main thread's own receive path: a descriptor that every wait
// watches besides its own, and what takes its input. When the descriptor is
// readable (or has hung up), take() runs inside the wait, on the main
// thread, before the wait returns; it reads what is there or stops the
// watching (a descriptor that stays ready would end every wait at once).
// So a serial device's bytes are stored in every wait of the program (the
// event loop's, the dialog's, the handshake's and the beep's) without a
// thread of their own. One source at a time; fd -1 stops the watching.
// Main thread only.
void SetReceiveSource(int fd, std::function<void()> take);

// Blocks until input_fd is readable (-1: no input is watched; only a
// terminal's descriptor belongs here, as a pipe or /dev/null would be ready
// for ever), a wake-up, a signal or the deadline. A hang-up on input_fd
// counts as SIGHUP. Throws ProcessEnd after SIGTERM or SIGHUP (once: the
// end is then under way). True when input_fd showed input (or a hang-up),
// so a caller need not look at it again when the wait ended otherwise.
bool WaitForEvent(int input_fd, std::optional<SteadyTime> deadline);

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

// The terminal that a write which may block is under way on (-1: none):
// ncurses' own writes, which wait for as long as the terminal takes to
// read. An end signal (SIGTERM, SIGHUP, ...) that comes meanwhile throws
// away the terminal's output queue, so the write finishes and the end is
// not kept waiting on a terminal that has stopped reading. Main thread.
void SetBlockingTerminalWrite(int fd);

// Throws ProcessEnd when SIGTERM or SIGHUP came; for waits of their own.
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

// The signals that concern the screen (SIGWINCH, SIGTSTP, SIGCONT) in a
// wait that does not watch the terminal: the handshake's and the beep's
// pauses, a remote port's open. The keyboard's waits take their notes
// themselves; these call ActOnScreenSignals after each slice, which runs
// the hook (the program's: take the notes, show the screen anew) when one
// of those signals was noted, so a window resized during such a wait shows
// its screen at once. The notes stay for the hook to take. Main thread
// only; no hook by default.
void SetScreenSignalHook(std::function<void()> hook);
void ActOnScreenSignals();

// The end of the process is complete: the channel is closed, the terminal
// given back and the byte log's last line written. On Windows a console
// control handler that waits for the end returns now; on Linux nothing
// waits for it.
void NoteEndComplete();

}  // namespace tov
