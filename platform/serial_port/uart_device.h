// A serial device as the channel sees a UART: modem-control outputs (DTR,
// RTS), modem-status inputs (CTS, DSR), a transmitter that takes one byte at
// a time, and a receive path that runs by itself.
//
// The receive path is either a thread of the device (the loopback plug; a
// port on a system whose serial driver only offers a blocking wait), or
// the main thread itself, reading the device in every wait it makes (the
// tty device: an EventWatch of the main thread's wait). Either way it calls the
// receive handler for every byte with the device's receive lock held, so
// code that holds ReceiveHoldOff is never interleaved with a handler call
// (the PC masks the UART's interrupt for the same purpose). The bytes of one
// read are handed over as one batch, under one hold of the lock. The
// handler says whether the byte gives the main thread something new to do;
// only then, once per batch, does a receive thread wake it (WakeMainThread),
// so a flood costs the main thread nothing while it has its hands full or
// sits in a dialog. A path on the main thread wakes nobody: the wait it
// runs in returns by itself.
//
// A device can go away while open (a USB adapter pulled out, a
// pseudo-terminal whose far end closed: the tty hangs up; a remote port
// whose connection was lost). The device then reports the hang-up once, as
// soon as its receive path or a call of the main thread sees it, with the
// reason in words ("the server closed the connection"): the hang-up
// handler runs under the receive lock and the main thread is woken,
// HungUp() stays true, its receive path reads no more, and Transmit fails
// with 57. Such a device is only good for closing; the port has to be
// opened again.
//
// Devices: the termios tty (tty_device.h), the Windows comm port
// (com_device.h), the loopback plug (loopback_plug.h), a remote port over
// RFC 2217 (rfc2217_device.h), and a simulated UART in the tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace tov {

struct ModemStatus {
  bool cts = false;
  bool dsr = false;
};

class UartDevice {
 public:
  // byte: the received byte, all 8 bits. line_error: it came with an
  // overrun, a framing error or as a break. Returns true when the main
  // thread is to be woken for it.
  using ReceiveHandler = std::function<bool(std::uint8_t byte, bool line_error)>;
  using HangUpHandler = std::function<void()>;

  virtual ~UartDevice() = default;

  // Sets DTR and RTS. Devices without modem lines ignore it.
  virtual void SetModemControl(bool dtr, bool rts) = 0;
  // Reads CTS and DSR; a device without modem lines shows both off.
  virtual ModemStatus ReadModemStatus() = 0;
  // What the device's driver can tell of the lines that stayed off, for
  // the reason of a handshake that timed out; empty when nothing needs
  // saying.
  virtual std::string MissingLinesNote(ModemStatus) const { return {}; }
  // Returns once the transmitter has taken the byte.
  virtual void Transmit(std::uint8_t byte) = 0;
  // Throws away whatever the device has received but not yet delivered.
  // Called while the receive path is stopped.
  virtual void DiscardInput() = 0;
  // Starts the receive path; from now on handler is called for every byte,
  // and on_hang_up once when the device goes away.
  void StartReceiver(ReceiveHandler handler, HangUpHandler on_hang_up = {});
  // Stops the receive path; no handler call runs after it returns.
  void StopReceiver();
  // The receive handler's buffer is full: what comes now is only counted
  // (and the main thread has the overflow to report, or sits in its
  // dialog). A receive path on the main thread need not wake it for every
  // read then: it may take the input at a slow pace, in large reads, as
  // long as it takes it often enough that the driver loses nothing.
  // ReceiverHasRoom ends it once the main thread has taken a byte. Both are
  // called with the receive lock held: ReceiverFull by the handler,
  // ReceiverHasRoom by the main thread. Devices with a receive thread
  // ignore them: they wake the main thread only for news anyway.
  virtual void ReceiverFull() {}
  virtual void ReceiverHasRoom() {}
  // Hands over at once whatever has come and not been handed over yet
  // (main thread, without the receive lock): before the main thread says
  // how many bytes were lost, so that the count is exact at that moment.
  virtual void CatchUp() {}
  // Stops the receive path and closes the device. With drop_lines DTR and
  // RTS go off first; without, they stay as they are.
  virtual void Close(bool drop_lines) = 0;
  // True once the device has gone away (from any thread).
  bool HungUp() const { return hung_up_.load(); }
  // Why it went away, once HungUp(): "the device hung up", "the
  // connection was reset".
  std::string HangUpReason() const;

  // Holds the receive path off for the lifetime of the guard.
  class ReceiveHoldOff {
   public:
    explicit ReceiveHoldOff(UartDevice& device) : lock_(device.receive_mutex_) {}

   private:
    std::lock_guard<std::mutex> lock_;
  };

 protected:
  // The device's receive path hands over what one read brought: the
  // handler runs for each byte under one hold of the receive lock, and the
  // main thread is woken once at the end if any byte asked for it.
  //
  //   { Delivery delivery(*this); for (...) delivery.Add(byte, error); }
  class Delivery {
   public:
    // wake_main: a receive thread's delivery; false on the main thread.
    explicit Delivery(UartDevice& device, bool wake_main = true)
        : device_(device), lock_(device.receive_mutex_), wake_main_(wake_main) {}
    ~Delivery();
    Delivery(const Delivery&) = delete;
    Delivery& operator=(const Delivery&) = delete;
    void Add(std::uint8_t byte, bool line_error);
    bool Wakes() const { return wake_; }

   private:
    UartDevice& device_;
    std::unique_lock<std::mutex> lock_;
    bool wake_main_;
    bool wake_ = false;
  };
  // A batch of one byte; true when it woke the main thread.
  bool Deliver(std::uint8_t byte, bool line_error);
  // The device went away: noted once, from the receive path or from the
  // main thread's own calls (a refused write, a failed modem-status read);
  // the first report's reason is kept.
  void ReportHangUp(std::string reason);
  // Hooks that start and stop the device's receive path (its thread, or
  // its watching in the main thread's waits).
  virtual void StartReceivePath() = 0;
  virtual void StopReceivePath() = 0;

 private:
  std::mutex receive_mutex_;
  ReceiveHandler handler_;
  HangUpHandler on_hang_up_;
  std::atomic<bool> hung_up_{false};
  mutable std::mutex reason_mutex_;
  std::string hang_up_reason_;
};

}  // namespace tov
