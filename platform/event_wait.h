// Waiting without spinning.
//
// The main thread sleeps in WaitForEvent until the terminal has input, the
// receive path has stored bytes (WakeMainThread), a signal came, or a
// deadline passed. No timer runs while the program is idle.
//
// Signals: SIGTERM and SIGHUP end the program cleanly (the next wait throws
// ProcessEnd on the main thread); SIGWINCH redraws the terminal; SIGINT is
// noted as Ctrl+C (the keyboard module acts on it).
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
// after SIGTERM or SIGHUP.
void WaitForEvent(std::optional<SteadyTime> deadline);

// Throws ProcessEnd when SIGTERM or SIGHUP came; for waits of their own.
void CheckTermination();

// True once SIGINT came; cleared by the call.
bool TakeInterruptSignal();

}  // namespace tov
