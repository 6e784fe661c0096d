// LineMarking: decodes the line discipline's error marking (PARMRK).
//
// With INPCK and PARMRK set (and IGNPAR, IGNBRK, BRKINT, ISTRIP clear) the
// tty driver passes line errors in the data stream:
//   0xFF 0x00 x     byte x arrived with a framing or parity error
//   0xFF 0x00 0x00  a break (delivered as byte 0 with a line error)
//   0xFF 0xFF       a real byte 0xFF
// A mark may be split across two reads, so the decoder keeps its state from
// one Decode to the next. It is pure: no system calls.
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
  // Appends the bytes that raw completes to out.
  void Decode(std::span<const std::uint8_t> raw, std::vector<MarkedByte>& out);
  // Forgets a mark begun but not finished (after the input was discarded).
  void Reset() { state_ = State::kData; }

 private:
  enum class State { kData, kEscape, kMarked };
  State state_ = State::kData;
};

}  // namespace tov
