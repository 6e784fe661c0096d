#include "serial/serial_channel.h"

#include <string>
#include <system_error>
#include <utility>

#include "platform/runtime/event_wait.h"
#include "platform/serial_port/port_table.h"
#include "platform/runtime/run_time_error.h"

namespace tov {
namespace {

// The device texts that name a serial port: only the first five characters
// of the port name plus the settings count, compared without regard to case.
constexpr std::string_view kPortNames[] = {"COM1:", "COM2:", "COM3:", "COM4:"};

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// 1 to 4 for a device text that names COM1 to COM4, else 0.
int PortNumber(std::string_view device_text) {
  for (std::size_t i = 0; i < std::size(kPortNames); ++i) {
    const std::string_view name = kPortNames[i];
    if (device_text.size() < name.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < name.size(); ++k)
      same = same && AsciiUpper(device_text[k]) == name[k];
    if (same) return static_cast<int>(i) + 1;
  }
  return 0;
}

// A device that went away fails at once, not after the time-out.
bool HandshakeLinesUp(UartDevice& device) {
  const ModemStatus status = device.ReadModemStatus();
  if (device.HungUp()) RaiseError(error::kDeviceIo, device.HangUpReason());
  return status.cts && status.dsr;
}

// DTR and RTS on, then up to 21 tick waits for CTS and DSR. The lines are
// also looked at after every pause within a tick, so a peer that comes up
// is seen within a few milliseconds.
void HandshakeWait(UartDevice& device, TickClock& clock) {
  device.SetModemControl(true, true);
  if (HandshakeLinesUp(device)) return;
  for (int wait = 0; wait < SerialChannel::kHandshakeTicks; ++wait) {
    if (HandshakeLinesUp(device)) return;
    const std::uint32_t start = clock.Ticks();
    while (clock.Ticks() == start) {
      clock.Pause();
      if (HandshakeLinesUp(device)) return;
    }
  }
  const ModemStatus lines = device.ReadModemStatus();
  std::string missing = !lines.cts && !lines.dsr ? "no CTS and no DSR" : !lines.cts ? "no CTS" : "no DSR";
  std::string reason = missing + " from the peer within 1.15 s";
  if (const std::string note = device.MissingLinesNote(lines); !note.empty()) reason += "; " + note;
  RaiseError(error::kTimeout, reason);
}

}  // namespace

SerialChannel::SerialChannel() : SerialChannel(OpenPort, SystemClock::Get()) {}

SerialChannel::SerialChannel(PortOpener opener, TickClock& clock)
    : opener_(std::move(opener)), clock_(clock) {}

SerialChannel::~SerialChannel() { CloseChannel(); }

void SerialChannel::OpenChannel(std::string_view port_name) {
  std::string device_text(port_name);
  device_text += kLineSettings;
  const int port = PortNumber(device_text);
  // Any other name would be a disk file; this program refuses all of them
  // and creates nothing.
  if (port == 0) RaiseError(error::kFileNotFound);
  if (IsOpen()) RaiseError(error::kAlreadyOpen);

  receive_count_ = 0;
  receive_start_ = 0;
  pending_error_ = 0;
  lost_count_ = 0;
  OpenDevice(port);
  port_ = port;
}

void SerialChannel::OpenDevice(int port) {
  const std::shared_ptr<void> during = watcher_.DuringOpen ? watcher_.DuringOpen() : nullptr;
  try {
    TryOpenDevice(port);
  } catch (const RunTimeError& failure) {
    if (watcher_.OpenTried) watcher_.OpenTried(&failure);
    throw;
  }
  if (watcher_.OpenTried) watcher_.OpenTried(nullptr);
}

void SerialChannel::TryOpenDevice(int port) {
  // The device a failed open left held goes first, with DTR and RTS left
  // on: the port is opened anew, checks, settings and all.
  if (held_) {
    held_->Close(false);
    held_.reset();
  }
  std::unique_ptr<UartDevice> device;
  try {
    device = opener_(port);
  } catch (const std::bad_alloc&) {
    RaiseError(error::kNoMemory);
  }
  if (!device) RaiseError(error::kNotAvailable);

  // A device that goes away before its open has finished (a connection
  // reset right after the settings) fails the open: the port is not
  // available, and the device is only good for closing.
  const auto fail_if_gone = [&] {
    if (!device->HungUp()) return;
    const std::string reason = device->HangUpReason();
    device->Close(true);
    RaiseError(error::kNotAvailable, reason + " while the port was being opened");
  };
  try {
    // Raises DTR and RTS first.
    HandshakeWait(*device, clock_);
  } catch (const RunTimeError&) {
    fail_if_gone();
    // The channel stays closed; the device is held with DTR and RTS on
    // until the open runs again or the program ends.
    held_ = std::move(device);
    throw;
  }
  device->DiscardInput();
  try {
    device->StartReceiver(
        [this, receiver = device.get()](std::uint8_t byte, bool line_error) {
          return StoreReceived(*receiver, byte, line_error);
        },
        [this] { NoteReceiveEvent(); });
  } catch (const std::bad_alloc&) {
    device->Close(true);
    RaiseError(error::kNoMemory);
  } catch (const std::system_error&) {
    // No thread for the receive path: the system is out of resources.
    device->Close(true);
    RaiseError(error::kNoMemory);
  }
  fail_if_gone();
  device_ = std::move(device);
}

void SerialChannel::CheckDevice() {
  if (device_ && device_->HungUp()) {
    // Reported once, at once; the next call opens the port again.
    const std::string reason = device_->HangUpReason();
    LetGoOfLostDevice();
    RaiseError(error::kDeviceIo, reason);
  }
  // Fails as an open fails (68 while the adapter is still out); the bytes
  // that were waiting stay for ReadByte, nothing received is lost.
  if (port_ != 0 && !device_) OpenDevice(port_);
}

void SerialChannel::LetGoOfLostDevice() {
  device_->Close(true);
  device_.reset();
}

bool SerialChannel::StoreReceived(UartDevice& device, std::uint8_t byte, bool line_error) {
  // The main thread is woken only for news: the first byte in an empty
  // buffer, or an error where none was pending. Bytes that join others
  // already waiting are taken in the same drain; bytes lost to a full
  // buffer while 69 is already pending (or its dialog is up) change nothing
  // the main thread would act on.
  bool news = false;
  if (line_error) news = pending_error_.exchange(error::kDeviceIo) == 0;
  const int count = receive_count_.load();
  if (count >= kReceiveBufferSize) {
    lost_count_.fetch_add(1, std::memory_order_relaxed);
    if (watcher_.Lost) watcher_.Lost();
    // Until a byte is taken, what comes is only counted.
    device.ReceiverFull();
    return pending_error_.exchange(error::kOverflow) == 0 || news;
  }
  const auto slot = static_cast<std::size_t>((receive_start_ + count) % kReceiveBufferSize);
  receive_buffer_[slot] = byte;
  receive_count_.store(count + 1);
  if (watcher_.Arrived) watcher_.Arrived(byte, line_error);
  NoteReceiveEvent();
  return count == 0 || news;
}

void SerialChannel::NoteReceiveEvent() {
  receive_events_.fetch_add(1);
  receive_events_.notify_all();
}

int SerialChannel::ReceiveCount() const { return receive_count_.load(); }

bool SerialChannel::ReceiveWaiting() const {
  return receive_count_.load() > 0 || (device_ && device_->HungUp());
}

std::optional<std::uint8_t> SerialChannel::ReadWaitingByte() {
  // What came before the device went away is taken before its report, in
  // the order the wire had them; also while the port is still missing.
  if (pending_error_.load() != 0 || receive_count_.load() > 0) return TakeWaitingByte();
  CheckDevice();
  if (pending_error_.load() == 0 && receive_count_.load() == 0) return std::nullopt;
  return TakeWaitingByte();
}

std::uint8_t SerialChannel::ReadByte() {
  for (;;) {
    CheckDevice();
    if (pending_error_.load() != 0 || receive_count_.load() > 0) return TakeWaitingByte();
    // Nothing will ever arrive on a closed channel.
    if (!device_) RaiseError(error::kBadFileNumber);
    // Sleeps until the receive path stores a byte or the device goes away:
    // a receive thread wakes the main thread for either; a path on the main
    // thread stores the byte (or notes the hang-up) inside this wait.
    WaitForEvent(std::nullopt);
  }
}

std::uint8_t SerialChannel::TakeWaitingByte() {
  // A full buffer's device may be behind (ReceiverFull): what it has
  // received by now is counted first, so that a 69 tells how many bytes
  // were lost up to now, and one that is due is not passed over.
  if (device_ && receive_count_.load() == kReceiveBufferSize) device_->CatchUp();
  if (const int error = pending_error_.exchange(0)) RaiseError(error, PendingErrorReason(error));
  // A device that went away and was let go stores nothing more: no lock
  // is needed for what it left.
  std::optional<UartDevice::ReceiveHoldOff> hold;
  if (device_) hold.emplace(*device_);
  const std::uint8_t byte = receive_buffer_[static_cast<std::size_t>(receive_start_)];
  receive_start_ = (receive_start_ + 1) % kReceiveBufferSize;
  if (receive_count_.fetch_sub(1) == kReceiveBufferSize && device_) device_->ReceiverHasRoom();
  return byte;
}

void SerialChannel::WriteBytes(std::string_view bytes) {
  CheckDevice();
  if (!device_) RaiseError(error::kBadFileNumber);
  for (char c : bytes) {
    try {
      HandshakeWait(*device_, clock_);
      device_->Transmit(static_cast<std::uint8_t>(c));
    } catch (const RunTimeError& failure) {
      // The device went away in the middle: this is its report.
      if (!device_->HungUp()) throw;
      const std::string reason = device_->HangUpReason();
      LetGoOfLostDevice();
      if (!failure.reason.empty()) throw;
      RaiseError(failure.number, reason);
    }
    if (watcher_.Sent) watcher_.Sent(static_cast<std::uint8_t>(c));
  }
}

void SerialChannel::CloseChannel() {
  // DTR and RTS go off on every device the channel holds, also the one a
  // failed open kept: after the program, the peer never sees them up.
  if (held_) {
    held_->Close(true);
    held_.reset();
  }
  if (port_ == 0) return;
  if (device_) device_->Close(true);
  device_.reset();
  port_ = 0;
  // The buffer goes with the channel.
  receive_count_ = 0;
  receive_start_ = 0;
  pending_error_ = 0;
  lost_count_ = 0;
}

bool SerialChannel::IsOpen() const { return port_ != 0; }

void SerialChannel::Watch(Watcher watcher) { watcher_ = std::move(watcher); }

std::string SerialChannel::PendingErrorReason(int error) {
  if (error == error::kDeviceIo) return "a byte came with a framing error, a break or an overrun";
  if (error != error::kOverflow) return {};
  // Counted up to the moment 69 was taken; a byte lost in between is
  // counted with the next one.
  const int lost = lost_count_.exchange(0, std::memory_order_relaxed);
  if (lost == 0) return "bytes lost to a full receive buffer";
  return std::to_string(lost) + (lost == 1 ? " byte" : " bytes") + " lost to a full receive buffer";
}

}  // namespace tov
