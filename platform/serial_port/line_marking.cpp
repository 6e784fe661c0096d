/*
 * Separates data from error marks in the tty's byte stream and balances those marks against the
 * driver's counters. Decode moves one state step per byte, and its count of marks is what
 * AfterRead needs for the same read. Both carry unfinished business to the next read, in state_
 * and in waiting_.
 */
#include "platform/serial_port/line_marking.h"

#include <algorithm>
#include <utility>

namespace tov {
namespace {
constexpr std::uint8_t kMarkEscape = 0xFF;
constexpr std::uint8_t kMarkError = 0x00;
}  // namespace

std::size_t LineMarking::Decode(std::span<const std::uint8_t> raw, std::vector<MarkedByte>& out) {
  std::size_t marks = 0;
  for (std::uint8_t byte : raw) {
    switch (state_) {
      case State::kData:
        if (byte == kMarkEscape) {
          state_ = State::kEscape;
        } else {
          out.push_back({byte, false});
        }
        break;
      case State::kEscape:
        if (byte == kMarkError) {
          state_ = State::kMarked;
          ++marks;
        } else if (byte == kMarkEscape) {
          out.push_back({kMarkEscape, false});
          state_ = State::kData;
        } else {
          // The driver never sends this; keep both bytes rather than lose one.
          out.push_back({kMarkEscape, false});
          out.push_back({byte, false});
          state_ = State::kData;
        }
        break;
      case State::kMarked:
        // Whatever follows a mark is taken literally: 0xFF 0x00 0xFF gives one marked 0xFF and
        // opens no new escape.
        out.push_back({byte, true});
        state_ = State::kData;
        break;
    }
  }
  return marks;
}

namespace {
// How far a counter grew; a counter that went back (a driver that was
// reset) grew by nothing.
std::uint64_t Growth(std::uint64_t before, std::uint64_t after) {
  return after > before ? after - before : 0;
}
}  // namespace

void CountedErrors::Restart(const LineErrorCounts& now) {
  counts_ = now;
  waiting_ = 0;
}

CountedErrors::Verdict CountedErrors::AfterRead(const LineErrorCounts& now, std::size_t marks) {
  const std::uint64_t counted = Growth(counts_.marked, now.marked);
  const bool overrun = Growth(counts_.unmarked, now.unmarked) > 0;
  counts_ = now;
  // With 2 waiting, 3 marks and 2 newly counted, paid is 2 and one mark is left; it covers one new
  // error and the other waits, so waiting_ ends at 1. Marks beyond both are dropped, not saved as
  // credit.
  const std::uint64_t paid = std::min<std::uint64_t>(marks, waiting_);
  waiting_ -= paid;
  const std::uint64_t marks_left = marks - paid;
  if (counted > marks_left) waiting_ += counted - marks_left;
  return {.overrun = overrun, .waiting = waiting_ > 0};
}

bool CountedErrors::Quiet() { return std::exchange(waiting_, 0) > 0; }

}  // namespace tov
