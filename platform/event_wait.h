// Waiting without spinning.
//
// The main thread sleeps in WaitForEvent until the terminal has input, the
// receive path has stored bytes (WakeMainThread), a signal came, or a
// deadline passed. No timer runs while the program is idle.
//
// Signals: SIGTERM and SIGHUP end the program cleanly (the next wait throws
// ProcessEnd on the main thread); SIGWINCH redraws the terminal; SIGINT is
// noted as Ctrl+C (the keyboard module acts on it). The handlers only set
// flags and write a byte to a pipe that the wait watches, so a signal that
// comes just before the wait still ends it.
//
// The wait watches the terminal's input (only when it is a terminal), an
// eventfd that WakeMainThread writes, and the signal pipe.
#pragma once

#include <chrono>
#include <optional>

namespace tov {

using SteadyTime = std::chrono::steady_clock::time_point;

// Installs the handlers for SIGTERM, SIGHUP, SIGINT and SIGWINCH.
void InstallSignalHandlers();

// From any thread: something for the main thread to look at has arrived.
void WakeMainThread();

// Blocks until input, a wake-up, a signal or the deadline. Throws ProcessEnd
// after SIGTERM or SIGHUP (once: the end is then under way).
void WaitForEvent(std::optional<SteadyTime> deadline);

// Throws ProcessEnd when SIGTERM or SIGHUP came; for waits of their own.
void CheckTermination();

// True once SIGINT came; cleared by the call.
bool TakeInterruptSignal();

// The terminal hung up (end of file or an error on its input): counts as
// SIGHUP. Async-signal-safe.
void NoteHangUp();

}  // namespace tov
