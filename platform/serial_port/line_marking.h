// LineMarking: decodes the line discipline's error marking (PARMRK).
//
// With INPCK and PARMRK set (and IGNPAR, IGNBRK, BRKINT, ISTRIP clear) the
// tty driver passes line errors in the data stream:
//   0xFF 0x00 x     byte x arrived with a framing or parity error
//   0xFF 0x00 0x00  a break (delivered as byte 0 with a line error)
//   0xFF 0xFF       a real byte 0xFF
// A mark may be split across two reads, so the decoder keeps its state from
// one Decode to the next.
//
// Overruns never appear in the data; the driver only counts them (TIOCGICOUNT).
// It counts framing and parity errors and breaks too, which most drivers
// (the standard UARTs, FTDI) also mark in the data and some (CDC-ACM) do not.
// CountedErrors judges the counters across reads, so that one error is
// reported once. All of it is pure: no system calls.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tov {

struct MarkedByte {
  std::uint8_t byte;
  bool line_error;
  bool operator==(const MarkedByte&) const = default;
};

class LineMarking {
 public:
  // Appends the bytes that raw completes to out. Returns the number of marks
  // begun in raw (0xFF 0x00 seen), counted in the read that brought them
  // even when the marked byte comes with the next.
  std::size_t Decode(std::span<const std::uint8_t> raw, std::vector<MarkedByte>& out);
  // Forgets a mark begun but not finished (after the input was discarded).
  void Reset() { state_ = State::kData; }

 private:
  enum class State { kData, kEscape, kMarked };
  State state_ = State::kData;
};

// The driver's error counters, in the two kinds that matter here.
struct LineErrorCounts {
  std::uint64_t marked = 0;    // framing and parity errors, breaks
  std::uint64_t unmarked = 0;  // overruns of the UART and of the driver's buffer
};

// The driver's counters judged across reads. A driver counts an error when
// the UART reports it, before the marked byte is readable: a read that ends
// in between sees the count without its mark, which comes with a later
// read. So counted framing errors, parity errors and breaks that the marks
// do not show yet wait for their marks, and count as errors of their own
// only once the input has gone quiet without them (a driver that counts but
// never marks). Overruns are never marked and count at once.
class CountedErrors {
 public:
  // What the counters say after a read.
  struct Verdict {
    bool overrun = false;  // counted in this read: its last byte has an error
    bool waiting = false;  // errors wait for their marks (Waiting())
    bool operator==(const Verdict&) const = default;
  };

  // The counters as they are now are the starting point: what they counted
  // before (an earlier user of the port, discarded input) is not ours.
  void Restart(const LineErrorCounts& now);
  // One read: the counters after it and the marks it began (Decode's
  // result). Marks pay for the errors waiting first, then for those the
  // read counted; what they do not pay for waits.
  Verdict AfterRead(const LineErrorCounts& now, std::size_t marks);
  // The input has gone quiet: true when errors were still waiting for their
  // marks, which will not come; they wait no more.
  bool Quiet();
  bool Waiting() const { return waiting_ > 0; }

 private:
  LineErrorCounts counts_;
  std::uint64_t waiting_ = 0;
};

}  // namespace tov
