#include "platform/serial_port/line_marking.h"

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
        out.push_back({byte, true});
        state_ = State::kData;
        break;
    }
  }
  return marks;
}

bool CountersShowUnmarkedError(const LineErrorCounts& before, const LineErrorCounts& after,
                               std::size_t marks) {
  return after.unmarked != before.unmarked || after.marked - before.marked > marks;
}

}  // namespace tov
