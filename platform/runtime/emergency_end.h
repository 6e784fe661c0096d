// The emergency end: what a crash gives back before the process dies.
//
// A crash signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP,
// SIGSYS, SIGXFSZ) cannot unwind to main, where the terminal and the port
// are normally given back. Its handler does, with async-signal-safe calls
// only, what the user and the peer rely on:
//
//   1. drops DTR and RTS on the open serial port (TIOCMBIC) and gives the
//      port the settings found at its open (tcsetattr, at once: a drain
//      could wait on a line that does not move), or sends a remote port's
//      prepared DTR and RTS drops on its connection (send, non-blocking:
//      what does not fit at once is not sent), before a byte goes to the
//      terminal, which may not be reading;
//   2. writes the terminal's prepared reset bytes (leave the alternate
//      screen, mouse reporting off, keypad mode off, cursor shown), bounded
//      as bounded_write.h says: a terminal that takes nothing has its queue
//      thrown away and the reset bytes put in its place;
//   3. puts back the terminal modes found at the start (tcsetattr);
//   4. re-raises the signal with its default action, so that a core dump
//      still happens.
//
// Between 3 and 4 it writes to the byte log, if one is kept, the lines the
// log has gathered and not yet written (PendingLogLines), then one line
// with the time and the signal ("end (SIGSEGV, a crash)").
//
// The parts register what steps 1 to 3 need while they hold it: the
// terminal its descriptor, reset bytes and saved modes (HoldTerminal, from
// taking the screen over to giving it back, except while a suspend has
// given it to the shell), the serial device its
// descriptor and found settings (HoldModemLines, while the device is
// open), a remote port its socket and the bytes that drop the lines
// (HoldRemoteLines). Nothing here
// knows what a terminal or a port is beyond the descriptor.
//
// A crash signal sent from outside (kill) always ends with the default
// action. It is handled on the main thread, whichever thread the system
// gave it to, so that the give-back does not run beside the main thread
// changing the terminal; the main thread holds it off (CrashSignalsHeldOff)
// for the few calls in which the terminal's state and the registration
// differ. A real fault under a sanitizer, which installs its handlers
// before main, is handed on to the sanitizer after the give-back, so its
// report is not lost.
//
// On Windows (emergency_end_win.cpp) the system gives back what a dead
// process held: its screen buffer closes, so the console shows the user's
// buffer again, and its comm port closes, which drops DTR and RTS. A
// remote port's server sees only its connection go, so the crash handler
// sends the drops there too; it also writes the byte log's pending lines
// and keeps Windows from holding the dying process (and so the port)
// behind an error report box.
#pragma once

#include <atomic>
#include <cstddef>
#include <string_view>

// The terminal modes (<termios.h>); only Linux's terminal registers them.
struct termios;

namespace tov {

// At most this many reset bytes are kept; more are cut off.
inline constexpr std::size_t kMaxEmergencyBytes = 256;

// From the main thread: at an emergency end, write reset_bytes to fd and
// then put `modes` back on it. Replaces what an earlier call registered.
void HoldTerminal(int fd, std::string_view reset_bytes, const termios& modes);
// The terminal was given back the ordinary way: nothing more to do for it.
void ReleaseTerminal();

// The serial device open on fd (-1: none): its DTR and RTS drop at an
// emergency end, and `found` (unless null) is put back on it. Release
// before closing the descriptor.
void HoldModemLines(int fd, const termios* found = nullptr);
void ReleaseModemLines(int fd);

// The byte log's lines that are ready and not yet written: the bytes
// data[0, end). The log fills data before it moves end, and writes them
// with crash signals held off, setting end to 0 once they are in the file,
// so the emergency end writes whole lines that are not in the file yet (a
// fault of another thread in the middle of the log's own write may write
// them twice).
struct PendingLogLines {
  const char* data = nullptr;
  std::atomic<std::size_t> end{0};
};

// The byte log's descriptor (-1: none): at an emergency end the pending
// lines are written to it, then one last line says which crash signal
// ended the run, stamped in local time with the offset from UTC given here
// (found while it was safe to ask). pending stays the log's; it is read
// until ReleaseLogFile.
void HoldLogFile(int fd, long utc_offset_seconds, const PendingLogLines* pending);

// The remote port's connection (-1: none): at an emergency end `drops`
// (at most kMaxEmergencyBytes) are sent on it. Release before closing it.
void HoldRemoteLines(int socket, std::string_view drops);
void ReleaseRemoteLines(int socket);
void ReleaseLogFile(int fd);

// While it lives, the main thread takes no crash signal sent from outside:
// one that comes meanwhile is handled once the object is gone. A fault of
// the main thread itself is still the system's (it ends the process at
// once). For short stretches of the main thread only, never nested.
void HoldOffCrashSignals();
void TakeCrashSignalsAgain();
class CrashSignalsHeldOff {
 public:
  CrashSignalsHeldOff() { HoldOffCrashSignals(); }
  ~CrashSignalsHeldOff() { TakeCrashSignalsAgain(); }
  CrashSignalsHeldOff(const CrashSignalsHeldOff&) = delete;
  CrashSignalsHeldOff& operator=(const CrashSignalsHeldOff&) = delete;
};

// Installs the crash signal handlers (and an alternate signal stack for
// the main thread, so a stack overflow is handled too).
void InstallCrashHandlers();

// The give-back of steps 1 to 3; async-signal-safe, and it acts once per
// process however many threads crash. Called by the handlers; also the
// test's way in.
void EmergencyGiveBack();

}  // namespace tov
