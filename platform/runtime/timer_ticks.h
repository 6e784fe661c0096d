// The PC system timer: 18.2 ticks a second (1193182 Hz / 65536).
//
// Waits that the program counts in timer ticks (the handshake time-out, the
// pause after the beep) use a TickClock, so tests can drive a clock of
// their own. The real clock's pauses are waits like every other of the
// main thread (event_wait.h): the screen is shown before they sleep.
#pragma once

#include <cstdint>

namespace tov {

inline constexpr double kTicksPerSecond = 1193182.0 / 65536.0;

class TickClock {
 public:
  virtual ~TickClock() = default;
  // The tick count; it changes 18.2 times a second.
  virtual std::uint32_t Ticks() = 0;
  // Waits a short while, well under one tick, so that a caller can check a
  // condition more often than once a tick. Ends the process when SIGTERM
  // or SIGHUP came meanwhile.
  virtual void Pause() = 0;

  // Waits until the tick count has changed n times (the first change may
  // come early: the running tick is partly gone).
  void WaitTicks(int n);
};

// The real clock (the monotonic clock); Pause waits 5 ms in WaitForEvent,
// so the main thread takes received bytes meanwhile. Main thread only.
class SystemClock final : public TickClock {
 public:
  // The process's clock.
  static SystemClock& Get();
  std::uint32_t Ticks() override;
  void Pause() override;
};

}  // namespace tov
