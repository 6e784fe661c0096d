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
// CountersShowUnmarkedError tells from the counters around one read whether
// they report an error that the read's marks do not already show, so that
// one error is reported once. All of it is pure: no system calls.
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

// True when the counters, grown from `before` to `after` around one read,
// report an error that the read's `marks` (Decode's result) do not show:
// any overrun, or more framing errors, parity errors and breaks than marks.
bool CountersShowUnmarkedError(const LineErrorCounts& before, const LineErrorCounts& after,
                               std::size_t marks);

}  // namespace tov
