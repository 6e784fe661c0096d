// SerialChannel: the one serial port the program talks through.
//
// Fixed line settings ":1200,N,8,1"; DTR and RTS raised while open; CTS and
// DSR required (HandshakeWait, 21 timer ticks) at open and before every
// byte sent. Reception runs by itself on the device's receive path, which
// stores every byte in the 256-byte ReceiveBuffer; the main thread takes
// them with ReadByte. All failures are run-time errors (RaiseError):
//
//   OpenChannel  53 a name other than COM1 to COM4 (no file is created)
//                68 port not present, 70 access refused, 55 already open
//                (by us or by another program), 7 no memory,
//                24 CTS and DSR not both on in time (DTR and RTS stay on:
//                the device stays held until the open runs again)
//   WriteBytes   24 handshake lost; the byte and those after it not sent
//                57 the device went away (hung up); nothing sent
//                52 the channel is not open
//   ReadByte     57 a byte came with a line error, or the device went
//                away; 69 bytes were lost to a full buffer; nothing is
//                consumed, the error is cleared
//                52 the channel is not open and nothing is waiting
//
// A device that goes away while open (an adapter pulled out, a server
// that closed the connection) is a receive event: ReceiveWaiting turns
// true as soon as the device reports it, whether or not a byte is waiting,
// and the next read (ReadWaitingByte, ReadByte) or WriteBytes fails with 57
// and the device's reason ("the device hung up"). From then on each of
// them first opens the port again, the whole open with its checks,
// settings and handshake, and fails as an open fails (68 while the adapter
// is out), so that OK in the dialog carries on with a re-plugged adapter.
// Bytes that were waiting are kept for ReadByte. A device that goes away
// before its open has finished fails that open: 68, with the reason.
//
// At the close, and so at every end of the program, DTR and RTS go off on
// whatever device the channel holds, also on the one a failed open kept.
//
// The receive handler runs on the device's receive path with the device's
// receive lock held; ReadByte takes a byte under the same lock
// (UartDevice::ReceiveHoldOff). The count is atomic so that ReceiveCount
// reads it without locking, and PendingError is taken with one exchange.
// A byte lost to the full buffer tells the device that only counting is
// left to do (UartDevice::ReceiverFull: it may read at a slow pace then);
// a read from the full buffer first has the device catch up, so that a 69
// counts every byte that came up to that moment, and the first byte taken
// from it gives the device back its pace (ReceiverHasRoom).
//
// Each failure carries a reason for the user beyond its number (the
// device's, for the open and a hang-up; the lines that stayed off, for 24;
// how many bytes were lost, for 69). A Watcher learns, for the byte log, of
// every open tried, every byte sent (on the main thread, once the device
// has taken it), and, on the receive path itself and under its lock, of
// every byte stored and every byte a full buffer throws away, so that the
// log can keep them at the time they came off the line.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/runtime/run_time_error.h"
#include "platform/runtime/timer_ticks.h"
#include "platform/serial_port/uart_device.h"

namespace tov {

class SerialChannel {
 public:
  static constexpr int kReceiveBufferSize = 256;
  static constexpr int kHandshakeTicks = 21;
  static constexpr std::string_view kLineSettings = ":1200,N,8,1";

  // Opens port 1 to 4 (platform: OpenPort; tests: a simulated UART).
  using PortOpener = std::function<std::unique_ptr<UartDevice>(int port)>;

  SerialChannel();  // the machine's ports and the system timer
  SerialChannel(PortOpener opener, TickClock& clock);
  ~SerialChannel();
  SerialChannel(const SerialChannel&) = delete;
  SerialChannel& operator=(const SerialChannel&) = delete;

  void OpenChannel(std::string_view port_name);
  int ReceiveCount() const;
  // A receive event waits: a byte, or a device that went away and has not
  // been reported yet. Main thread.
  bool ReceiveWaiting() const;
  std::uint8_t ReadByte();
  // For a receive event: ReadByte, but the bytes that came before a device
  // went away come first (also while it is missing), then its 57, also
  // with nothing waiting; nullopt when, the port open again, nothing is
  // waiting after all.
  std::optional<std::uint8_t> ReadWaitingByte();
  void WriteBytes(std::string_view bytes);
  // DTR and RTS off, receive path stopped; nothing on a closed channel but
  // dropping the lines a failed open left on.
  void CloseChannel();
  // From a successful open to the close, also while its device is lost.
  bool IsOpen() const;

  struct Watcher {
    std::function<void(std::uint8_t byte)> Sent;  // after the device took it
    // On the receive path, under its lock: a byte stored, a byte dropped.
    std::function<void(std::uint8_t byte, bool line_error)> Arrived = {};
    std::function<void()> Lost = {};
    // Every open of the port's device (also those after a lost device):
    // nullptr when it succeeded, else its failure.
    std::function<void(const RunTimeError* failure)> OpenTried = {};
    // Every open holds what this returns while it runs (the keys read
    // meanwhile, so that Esc ends the program during a slow open).
    std::function<std::shared_ptr<void>()> DuringOpen = {};
  };
  void Watch(Watcher watcher);

 private:
  // Opens the port's device and waits for the handshake; on failure the
  // channel's state is unchanged but for the device held.
  void OpenDevice(int port);
  void TryOpenDevice(int port);
  // Raises 57 once for a device that went away, and from then on opens
  // the port again, failing as the open fails.
  void CheckDevice();
  // Closes the device that went away; the channel stays open without one.
  void LetGoOfLostDevice();
  // The oldest waiting byte, or the pending error; one of them waits.
  std::uint8_t TakeWaitingByte();
  // Wakes a ReadByte that waits.
  void NoteReceiveEvent();
  // The receive path's rules for one byte from device; runs under the
  // receive lock. True when the main thread has something new to do.
  bool StoreReceived(UartDevice& device, std::uint8_t byte, bool line_error);
  // The reason that goes with a pending error as ReadByte raises it.
  std::string PendingErrorReason(int error);

  PortOpener opener_;
  TickClock& clock_;
  int port_ = 0;                        // 1 to 4 while open, else 0
  std::unique_ptr<UartDevice> device_;  // null while closed or lost
  // The device of a failed open, held with DTR and RTS on (HUPCL set)
  // until the open runs again or the channel closes.
  std::unique_ptr<UartDevice> held_;

  // ReceiveBuffer: receive_start_ and the stored bytes change only under the
  // device's receive lock.
  std::array<std::uint8_t, kReceiveBufferSize> receive_buffer_{};
  std::atomic<int> receive_count_{0};
  int receive_start_ = 0;
  std::atomic<int> pending_error_{0};  // PendingError: 0, 57 or 69
  std::atomic<int> lost_count_{0};     // bytes a full buffer threw away since 69 was last taken
  Watcher watcher_;
  std::atomic<std::uint32_t> receive_events_{0};
};

}  // namespace tov
