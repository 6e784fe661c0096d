// Writes to a terminal that may have stopped reading.
//
// A terminal whose reader has stopped (a stalled ssh session, a stopped
// emulator) takes bytes until its queue is full and then blocks every
// write for as long as it likes. The ends of the program must not wait on
// it: the terminal gets its reset bytes in a bounded time, and if it takes
// none, what waits in its queue is thrown away (the program's last screen
// updates, which nobody was going to read) and the reset bytes go into the
// emptied queue, to be seen once the terminal reads again. CAN goes before
// them then: it cancels an escape sequence that the thrown-away bytes may
// have left half sent, which would otherwise swallow the start of ours.
//
// Both calls are async-signal-safe (write, poll, fcntl, tcflush,
// clock_gettime), so the crash handler uses them too. The descriptor is
// made non-blocking for the call if it is not, and put back after.
#pragma once

#include <cstddef>

namespace tov {

// How long an end waits for a terminal that takes nothing at all.
inline constexpr int kEndStallMs = 300;

// Cancels a control sequence in progress (ECMA-48 CAN).
inline constexpr char kCancelSequence = '\x18';

// O_NONBLOCK on a descriptor for the life of the object, where it lacks
// it; the flags it had come back after.
class ScopedNonBlocking {
 public:
  explicit ScopedNonBlocking(int fd);
  ~ScopedNonBlocking();
  ScopedNonBlocking(const ScopedNonBlocking&) = delete;
  ScopedNonBlocking& operator=(const ScopedNonBlocking&) = delete;

 private:
  int fd_;
  int flags_;
};

// Writes what fd takes, waiting for room while it takes some within
// stall_ms; the number of bytes written.
std::size_t WriteWithin(int fd, const char* bytes, std::size_t length, int stall_ms);

// Puts the bytes into the terminal's output queue however the terminal
// reads: WriteWithin first; when the terminal did not take them all, its
// queue is thrown away and CAN and the bytes are written once more. True
// when they went out the first way.
bool PushToTerminal(int fd, const char* bytes, std::size_t length, int stall_ms);

}  // namespace tov
