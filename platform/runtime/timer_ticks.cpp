#include "platform/runtime/timer_ticks.h"

#include <chrono>

#include "platform/runtime/event_wait.h"

namespace tov {
namespace {

// A pause is well under the 55 ms of a tick, so the handshake sees a line
// change within a few milliseconds.
constexpr std::chrono::milliseconds kPauseLength{5};

}  // namespace

std::uint32_t SystemClock::Ticks() {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  // The steady clock's time is never negative, so the cast is the floor
  // (std::floor would link libm for this one call).
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(seconds * kTicksPerSecond));
}

void SystemClock::Pause() {
  // A wait like every other of the main thread: the serial device's bytes
  // are taken meanwhile, a window resized meanwhile is shown anew in the
  // next pause. It may end early; the callers count ticks, not pauses.
  WaitForEvent(std::chrono::steady_clock::now() + kPauseLength);
}

void TickClock::WaitTicks(int n) {
  std::uint32_t last = Ticks();
  for (int changes = 0; changes < n;) {
    Pause();
    const std::uint32_t now = Ticks();
    // Unsigned difference: also right across the wrap of the count.
    changes += static_cast<int>(now - last);
    last = now;
  }
}

SystemClock& SystemClock::Get() {
  static SystemClock clock;
  return clock;
}

}  // namespace tov
