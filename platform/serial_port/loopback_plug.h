// LoopbackPlug: the port "loop", an RS-232 loopback plug on a simulated UART.
//
// The plug wires TX to RX, RTS to CTS and DTR to DSR, as the plugs that
// technicians put on a port for a self-test. So CTS follows RTS and DSR
// follows DTR at once, and every byte sent comes back on the receive path
// one character time later (10 bits at 1200 baud, 8.33 ms).
//
// The transmitter is modelled as a UART's: a holding register in front of a
// shift register. Transmit returns once the holding register has taken the
// byte, so a byte sent while another is still on the wire waits there, and
// back-to-back bytes arrive one character time apart; the main thread waits
// for the holding register in its one wait (event_wait.h), without its
// hooks and without an end cutting the byte short. A delivery thread
// sleeps on a condition variable until the next arrival; it uses no CPU
// while nothing is on the wire. Bytes that arrive while the receiver is
// stopped stay in the plug until it starts, or until DiscardInput.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/serial_port/uart_device.h"

namespace tov {

class LoopbackPlug final : public UartDevice {
 public:
  // One start bit, eight data bits and one stop bit at 1200 baud.
  static constexpr std::chrono::nanoseconds kCharacterTime{10'000'000'000LL / 1200};

  LoopbackPlug() = default;
  ~LoopbackPlug() override;

  void SetModemControl(bool dtr, bool rts) override;
  ModemStatus ReadModemStatus() override;
  void Transmit(std::uint8_t byte) override;
  void DiscardInput() override;
  void Close(bool drop_lines) override;

 protected:
  void StartReceivePath() override;
  void StopReceivePath() override;

 private:
  using Clock = std::chrono::steady_clock;
  struct OnTheWire {
    std::uint8_t byte;
    Clock::time_point arrives;
  };
  void DeliveryLoop();

  std::mutex mutex_;
  std::condition_variable changed_;
  bool dtr_ = false;
  bool rts_ = false;
  // When the shift register is free for the next byte.
  Clock::time_point line_free_{};
  std::deque<OnTheWire> wire_;
  bool stopping_ = false;
  bool closed_ = false;
  std::thread thread_;
};

}  // namespace tov
