// TtyDevice: a serial port reached through the Linux tty driver.
//
// Open checks the path before opening it for writing (it must exist and be
// a character device, and not the program's own terminal: its controlling
// terminal, /dev/tty, or its standard input, output or error), opens it
// without making it the controlling terminal, makes sure there is hardware
// behind it, takes it exclusively (flock and TIOCEXCL) and sets the fixed
// line settings: raw, 1200 baud, 8N1, receiver on, CLOCAL, no flow control
// of either kind, and the line discipline's error marking (INPCK and
// PARMRK) so that framing errors and breaks reach the program. Failures
// are run-time errors: 68 not present (missing, not a character device,
// not a tty, no hardware, the program's own terminal), 70 permission
// refused, 55 held by another program.
//
// The receive path is the main thread itself: the device holds an
// EventWatch on its descriptor (event_wait.h), so every wait of the main
// thread (and Transmit's wait for room) reads what has arrived, reads of
// up to kReadChunk bytes each time, and stores it through the receive handler. A
// byte thus reaches the screen without a thread switch. Each read is
// decoded (LineMarking) and the driver's error counters are judged across
// reads (CountedErrors): an overrun gives the read's last byte a line
// error. A framing error, parity error or break counted before its mark
// was readable holds the read's last byte back, for a few character times
// at most, until the mark comes (the marked byte then carries the one
// error) or the input goes quiet without it (the held byte then carries
// it: a driver that counts but does not mark). The hold is a deadline on
// the receive watch, so it never sleeps inside a wait's handler. Drivers without counters
// (pseudo-terminals) report none. A device that hangs up is no longer read.
//
// While the receiver is full (ReceiverFull: what comes is only counted)
// the descriptor is not watched: a timer reads it every kSlowPace instead,
// all there is in large reads, so a flood into a program that sits in its
// overflow dialog does not wake it for every read. At 1200 baud that is
// some 120 bytes a read, far below what the driver holds, so the driver
// loses none of them. CatchUp reads at once, ReceiverHasRoom goes back to
// watching the descriptor.
//
// DTR and RTS are set with the modem-control ioctls; a device without modem
// lines (a pseudo-terminal) ignores them and shows CTS and DSR off.
// HUPCL stays set for as long as the device is held, so that the driver
// drops DTR and RTS even when the process is killed.
//
// The settings found at the open are given back at the close (after DTR
// and RTS went off, and once the driver has sent what it still holds, so
// no byte goes out at the restored speed) and by a crash (emergency_end.h),
// as other serial programs leave a port as they found it. DTR and RTS
// themselves are not given back: at every end they are off, whatever they
// were. A close that keeps the lines up (a port held behind a dialog, to be
// opened again at once) keeps what was found for that next open of the
// same device, so the settings found first are the ones given back.
//
// A hang-up (the adapter pulled out, the far end of a pseudo-terminal
// closed: reads give 0 or EIO, writes and modem ioctls EIO) is reported as
// UartDevice describes, and the descriptor is closed at once, so that an
// adapter plugged in again gets its old name back (a name stays taken
// while a descriptor of the dead device is open). The device is watched
// for it also before its receive path runs (during the open's handshake,
// while a port is held behind a dialog); what arrives then is thrown away,
// as the open throws it away anyway.
// Transmit raises 57 when the driver refuses the byte (the device is gone).
//
// Open takes a check of the device number, made before anything is opened
// (the port table refuses a lost pseudo-terminal with it), and WhenLost a
// note of the hang-up, made before the descriptor is closed.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/runtime/event_wait.h"
#include "platform/serial_port/line_marking.h"
#include "platform/serial_port/uart_device.h"

namespace tov {

// A pseudo-terminal's slave side (/dev/pts/N).
bool IsPseudoTerminal(dev_t device);

class TtyDevice final : public UartDevice {
 public:
  // The largest read: a flood is taken in large reads, so it costs few calls.
  static constexpr std::size_t kReadChunk = 4096;

  // The device number of the path, before it is opened: the reason to
  // refuse it (68), or empty.
  using DeviceCheck = std::function<std::string(dev_t device)>;
  static std::unique_ptr<TtyDevice> Open(const std::string& path, const DeviceCheck& check = {});
  ~TtyDevice() override;
  TtyDevice(const TtyDevice&) = delete;
  TtyDevice& operator=(const TtyDevice&) = delete;

  void SetModemControl(bool dtr, bool rts) override;
  ModemStatus ReadModemStatus() override;
  std::string MissingLinesNote(ModemStatus lines) const override;
  void Transmit(std::uint8_t byte) override;
  void DiscardInput() override;
  void Close(bool drop_lines) override;
  void ReceiverFull() override;
  void ReceiverHasRoom() override;
  void CatchUp() override;
  // The device number it was opened as.
  dev_t Device() const { return device_; }
  // Runs once, on the main thread, when the device hangs up.
  void WhenLost(std::function<void()> note) { when_lost_ = std::move(note); }

 protected:
  void StartReceivePath() override;
  void StopReceivePath() override;

 private:
  TtyDevice(int fd, dev_t device, const termios& found);
  // The device went away: reported, and the descriptor closed at once.
  void Lost(std::string reason);
  // Before the receive path runs: input thrown away, a hang-up seen.
  void WatchWhileIdle();
  // Reads and delivers what has arrived, one read; on the main thread, in a
  // wait. True when the read filled its buffer and no mark is awaited:
  // more may be there to read at once.
  bool TakeInput();
  // Reads until the driver holds nothing more or a mark is awaited.
  void TakeAllInput();
  // The input went quiet: the held byte goes, with the counted error that
  // waited for a mark in vain.
  void DeliverHeldWhenQuiet();
  // The pace timer's turn while the receiver is full.
  void TakeInputAtPace();
  // Back to reading whenever input comes (or to nothing, once hung up).
  void StopPace();
  // The driver's error counters now, or nothing when it keeps none.
  std::optional<LineErrorCounts> ReadCounters();
  // The counters as they are now are the starting point.
  void RestartCounting();
  // Hands the bytes over as one batch.
  void DeliverBatch(const std::vector<MarkedByte>& bytes);

  int fd_;
  dev_t device_;     // the device number, for a pseudo-terminal that is lost
  termios found_;    // the settings found at the open, given back at the close
  std::optional<EventWatch> idle_watch_;     // while open and not receiving_
  std::function<void()> when_lost_;
  std::string driver_;  // the tty's driver as sysfs names it ("cdc_acm")
  bool receiving_ = false;
  std::optional<EventWatch> receive_watch_;  // while receiving_
  int pace_timer_ = -1;                      // made at the first ReceiverFull
  std::optional<EventWatch> pace_watch_;     // on pace_timer_, while receiving_
  bool at_pace_ = false;                     // the receiver is full: read by the timer
  bool error_waiting_ = false;  // counted by the driver, not yet given to a byte
  // The last byte read while counted errors wait for their marks: it goes
  // with the next read, or with the error once the input is quiet, at the
  // latest when the receive watch's deadline (mark_deadline_) comes.
  std::optional<MarkedByte> held_;
  std::optional<SteadyTime> mark_deadline_;
  std::vector<MarkedByte> decoded_;
  bool has_counters_ = true;
  CountedErrors counted_;
  LineMarking marking_;
};

}  // namespace tov
