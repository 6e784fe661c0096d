// The program's writes to its terminal, bounded for a terminal that stops
// reading.
//
// A terminal whose reader stops (a stalled ssh session, a stopped
// emulator) takes bytes until its queue is full and then would block every
// write for as long as it likes, and with it the program: no key read, no
// signal seen, the port held with its lines up. So nothing here blocks in
// a write. While the program runs, a write waits for the terminal as long
// as it takes bytes; when it takes none for kStallMs, or an end signal
// comes (WaitForOutput), the rest is dropped and the output counts as cut
// short: further writes are dropped at once while the terminal still takes
// nothing, and the first one that goes out again starts with CAN, which
// cancels a sequence left half sent. The terminal module then shows its
// whole screen again. A terminal that reads slowly loses nothing.
//
// From BeginEnd on, the end's bound applies (kEndStallMs, bounded_write.h),
// and Push gives the terminal its last bytes however it reads.
//
// The writes go to a description of the terminal of the program's own,
// opened non-blocking through /proc/self/fd, so the flag never reaches the
// shell that shares standard output. Where the terminal cannot be opened
// again (it belongs to another user after su), standard output itself is
// made non-blocking for each write only.
//
// An end of the terminal (EIO after a hang-up, EPIPE) counts as a hang-up,
// the same end as after SIGHUP. Main thread only.
#pragma once

#include <string_view>

namespace tov {

class TerminalOutput {
 public:
  // How long a write waits while the program runs for a terminal that takes
  // nothing at all.
  static constexpr int kStallMs = 1000;

  // fd: the terminal (standard output).
  explicit TerminalOutput(int fd);
  ~TerminalOutput();
  TerminalOutput(const TerminalOutput&) = delete;
  TerminalOutput& operator=(const TerminalOutput&) = delete;

  // The descriptor the writes go to; for the modes and the emergency end.
  int Fd() const { return fd_; }

  // Writes the bytes as described above; true when all of them went out.
  bool Write(std::string_view bytes);
  // Whether a write was cut short and none has gone out since.
  bool CutShort() const { return cut_short_; }
  // Whether the terminal takes output now.
  bool Ready() const;

  // The end has begun: from now on a write waits at most kEndStallMs for a
  // terminal that takes nothing.
  void BeginEnd() { ending_ = true; }
  // The last bytes of an end (PushToTerminal): a terminal that takes
  // nothing has its queue thrown away and gets these in its place.
  void Push(std::string_view bytes);

 private:
  int fd_;
  bool own_ = false;  // fd_ is the program's own description
  bool cut_short_ = false;
  bool ending_ = false;
};

}  // namespace tov
