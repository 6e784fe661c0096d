#include "platform/serial_port/tty_device.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/timerfd.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/runtime/emergency_end.h"
#include "platform/runtime/event_wait.h"
#include "platform/runtime/run_time_error.h"
#include "platform/runtime/sys_call.h"
#include "platform/serial_port/open_reason.h"

namespace tov {
namespace {

// The system calls this device makes, each wrapped once (sys_call.h).
using sys::Flock;
using sys::GetAttributes;
using sys::Ioctl;
using sys::Read;
using sys::SetAttributes;
using sys::Write;
SysResult Stat(const std::string& path, struct stat& info) { return sys::Stat(path.c_str(), info); }
SysResult OpenTty(const std::string& path) {
  return sys::Open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

// How a failed call while opening the port is reported.
struct ErrnoMapping {
  int error;
  int run_time_error;
};
constexpr ErrnoMapping kOpenErrors[] = {
    {EACCES, error::kAccessRefused}, {EPERM, error::kAccessRefused},
    {EROFS, error::kAccessRefused},  {EBUSY, error::kAlreadyOpen},
    {EWOULDBLOCK, error::kAlreadyOpen}, {ENOENT, error::kNotAvailable},
    {ENOTDIR, error::kNotAvailable}, {ENXIO, error::kNotAvailable},
    {ENODEV, error::kNotAvailable},  {EIO, error::kNotAvailable},
};

// info: the device's status, once read (for the reason's group hint).
[[noreturn]] void RaiseOpenError(int error, const struct stat* info = nullptr) {
  for (const ErrnoMapping& mapping : kOpenErrors) {
    if (mapping.error == error) RaiseError(mapping.run_time_error, OpenFailureReason(error, info));
  }
  RaiseError(error::kNotAvailable, OpenFailureReason(error, info));
}

// The fixed line settings: flags cleared, then flags set, per termios field.
struct FlagSetting {
  tcflag_t termios::*field;
  tcflag_t clear;
  tcflag_t set;
};
constexpr FlagSetting kLineFlags[] = {
    // Raw input, no software flow control; line errors marked in the data
    // (PARMRK needs INPCK, and IGNPAR, IGNBRK, BRKINT and ISTRIP clear).
    {&termios::c_iflag,
     IGNBRK | BRKINT | IGNPAR | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | IMAXBEL |
         IUTF8,
     INPCK | PARMRK},
    {&termios::c_oflag, OPOST, 0},
    // 8N1, receiver on, modem status not needed, no hardware flow control.
    // HUPCL drops DTR and RTS should the program end without closing.
    {&termios::c_cflag, CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS,
     CS8 | CREAD | CLOCAL | HUPCL},
    {&termios::c_lflag,
     ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOKE | IEXTEN | TOSTOP, 0},
};
struct ControlCharSetting {
  int index;
  cc_t value;
};
// The device is read only once the wait said there is data.
constexpr ControlCharSetting kControlChars[] = {{VMIN, 1}, {VTIME, 0}};
constexpr speed_t kLineSpeed = B1200;

void ApplyLineSettings(termios& settings) {
  for (const FlagSetting& flags : kLineFlags) {
    settings.*flags.field = (settings.*flags.field & ~flags.clear) | flags.set;
  }
  for (const ControlCharSetting& cc : kControlChars) settings.c_cc[cc.index] = cc.value;
  cfsetispeed(&settings, kLineSpeed);
  cfsetospeed(&settings, kLineSpeed);
}

LineErrorCounts CountsOf(const serial_icounter_struct& counters) {
  return {.marked = static_cast<std::uint64_t>(counters.frame) +
                    static_cast<std::uint64_t>(counters.parity) +
                    static_cast<std::uint64_t>(counters.brk),
          .unmarked = static_cast<std::uint64_t>(counters.overrun) +
                      static_cast<std::uint64_t>(counters.buf_overrun)};
}

// The device numbers of ttyS0 and up.
constexpr unsigned kStandardSerialMajor = 4;
constexpr unsigned kStandardSerialFirstMinor = 64;
bool IsStandardSerialPort(dev_t device) {
  return major(device) == kStandardSerialMajor && minor(device) >= kStandardSerialFirstMinor;
}

// The settings found at the open of a device that was closed with its
// lines kept up, to be opened again at once; the next open takes them.
struct HandedOver {
  dev_t device;
  termios found;
};
std::optional<HandedOver>& HandedOverSettings() {
  static std::optional<HandedOver> handed_over;
  return handed_over;
}

// A device number as the kernel hands it out in 32 bits (TIOCGDEV, the
// tty field of /proc/self/stat).
dev_t KernelDevice(unsigned encoded) {
  return makedev((encoded & 0xfff00u) >> 8, (encoded & 0xffu) | ((encoded >> 12) & 0xfff00u));
}

// The terminal the process is controlled by, or 0. Read with plain
// system calls: the C++ streams would bring their whole locale machinery
// into the program for this one look.
dev_t ControllingTerminal() {
  const SysResult opened = Sys("open", [] { return ::open("/proc/self/stat", O_RDONLY | O_CLOEXEC); });
  if (!opened.ok()) return 0;
  const FdGuard fd(static_cast<int>(opened.value));
  char text[1024];
  const SysResult got = Sys("read", [&] { return ::read(fd.get(), text, sizeof text - 1); });
  if (!got.ok()) return 0;
  text[got.value] = '\0';
  // After the command name (in parentheses, blanks allowed): state, ppid,
  // pgrp, session, tty_nr.
  const char* field = std::strrchr(text, ')');
  if (field == nullptr) return 0;
  ++field;
  for (int skip = 0; skip < 4; ++skip) {
    while (*field == ' ') ++field;
    while (*field != ' ' && *field != '\0') ++field;
  }
  char* end = nullptr;
  const long long tty = std::strtoll(field, &end, 10);
  if (end == field) return 0;
  return KernelDevice(static_cast<unsigned>(tty));
}

// The program's own terminal is no port: its controlling terminal (also
// under the name /dev/tty) and whatever its standard input, output and
// error are. Setting the line up on it would break the user's terminal.
constexpr unsigned kTtyMajor = 5;  // /dev/tty is 5, 0
constexpr const char* kOwnTerminal = "the terminal the program runs in, not a serial port";
bool IsOwnTerminal(dev_t device) {
  if (device == makedev(kTtyMajor, 0)) return true;
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISCHR(info.st_mode) && info.st_rdev == device) return true;
  }
  const dev_t controlling = ControllingTerminal();
  return controlling != 0 && controlling == device;
}

// The reason a device that went away is reported with: the call that
// found it gone and its errno's name ("read failed with EIO").
std::string WentAway(const char* call, int error) {
  const char* name = ::strerrorname_np(error);
  return std::string("the device went away: ") + call + " failed with " +
         (name != nullptr ? name : std::to_string(error).c_str());
}

// How long counted errors wait for their marks after the read that found
// them: a little over two character times at 1200 baud.
// The driver hands the marked bytes on within a fraction of that.
constexpr std::chrono::milliseconds kMarkWait{20};

// How often a full receiver's input is read: 120 bytes at 1200 baud, a
// small part of the 4 kB the line discipline holds before the driver
// starts to drop bytes.
constexpr std::chrono::seconds kSlowPace{1};

// Starts (every > 0) or stops the pace timer.
bool SetPaceTimer(int timer, std::chrono::seconds every) {
  const timespec period{.tv_sec = static_cast<time_t>(every.count()), .tv_nsec = 0};
  const itimerspec setting{.it_interval = period, .it_value = period};
  return Sys("timerfd_settime", [&] { return ::timerfd_settime(timer, 0, &setting, nullptr); }).ok();
}

// The name of the driver behind a character device, as sysfs links it
// ("cdc_acm"); empty where it has none.
std::string DriverOf(dev_t device) {
  const std::string link = "/sys/dev/char/" + std::to_string(major(device)) + ":" +
                           std::to_string(minor(device)) + "/device/driver";
  char target[PATH_MAX];
  if (::realpath(link.c_str(), target) == nullptr) return {};
  const std::string path = target;
  return path.substr(path.rfind('/') + 1);
}

}  // namespace

bool IsPseudoTerminal(dev_t device) {
  // The device numbers of the slaves (/dev/pts/N): majors 136 to 143.
  constexpr unsigned kFirstSlaveMajor = 136;
  constexpr unsigned kSlaveMajors = 8;
  return major(device) >= kFirstSlaveMajor && major(device) < kFirstSlaveMajor + kSlaveMajors;
}

std::unique_ptr<TtyDevice> TtyDevice::Open(const std::string& path, const DeviceCheck& check) {
  // Looked at before it is opened: a regular file or anything else that is
  // not a character device is never opened for writing.
  struct stat info {};
  if (const SysResult r = Stat(path, info); !r.ok()) RaiseOpenError(r.error);
  if (!S_ISCHR(info.st_mode)) RaiseError(error::kNotAvailable, "not a serial device (no character device)");
  if (IsOwnTerminal(info.st_rdev)) RaiseError(error::kNotAvailable, kOwnTerminal);
  if (check) {
    if (std::string refused = check(info.st_rdev); !refused.empty())
      RaiseError(error::kNotAvailable, std::move(refused));
  }

  const SysResult opened = OpenTty(path);
  if (!opened.ok()) RaiseOpenError(opened.error, &info);
  FdGuard fd(static_cast<int>(opened.value));
  // The standard serial ports (ttyS) exist whether or not a UART is behind
  // them; the driver reports a port without one as of unknown type and
  // refuses its terminal settings, so this comes before the terminal test.
  // Only there does an unknown type mean "not present": USB drivers leave
  // the type unset.
  serial_struct serial{};
  if (IsStandardSerialPort(info.st_rdev) && Ioctl(fd.get(), TIOCGSERIAL, &serial).ok() &&
      serial.type == PORT_UNKNOWN) {
    RaiseError(error::kNotAvailable, "no UART behind this port");
  }
  if (!::isatty(fd.get())) RaiseError(error::kNotAvailable, "not a serial device (no terminal device)");
  // A name that leads to another terminal (the console, the current
  // virtual console) may still be the program's own; nothing has been set
  // on it yet.
  unsigned real_device = 0;
  if (Ioctl(fd.get(), TIOCGDEV, &real_device).ok() && IsOwnTerminal(KernelDevice(real_device)))
    RaiseError(error::kNotAvailable, kOwnTerminal);

  // Held exclusively: against programs that lock the port (flock) and
  // against any later open (TIOCEXCL).
  if (const SysResult r = Flock(fd.get(), LOCK_EX | LOCK_NB); !r.ok()) RaiseOpenError(r.error, &info);
  Ioctl(fd.get(), TIOCEXCL, nullptr);

  termios settings{};
  if (const SysResult r = GetAttributes(fd.get(), settings); !r.ok())
    RaiseError(error::kNotAvailable, OpenFailureReason(r.error, nullptr));
  termios found = settings;
  if (const std::optional<HandedOver> handed = std::exchange(HandedOverSettings(), std::nullopt);
      handed && handed->device == info.st_rdev)
    found = handed->found;
  ApplyLineSettings(settings);
  if (const SysResult r = SetAttributes(fd.get(), settings); !r.ok())
    RaiseError(error::kNotAvailable, OpenFailureReason(r.error, nullptr));

  std::unique_ptr<TtyDevice> device(new TtyDevice(fd.release(), info.st_rdev, found));
  device->driver_ = DriverOf(info.st_rdev);
  device->RestartCounting();  // the counts so far are not ours
  return device;
}

TtyDevice::TtyDevice(int fd, dev_t device, const termios& found)
    : fd_(fd), device_(device), found_(found) {
  // A crash drops DTR and RTS too and gives the settings back (emergency_end.h).
  HoldModemLines(fd_, &found_);
  idle_watch_.emplace(fd_, EventWatch::Ready::kInput, [this] { WatchWhileIdle(); });
}

TtyDevice::~TtyDevice() { Close(true); }

void TtyDevice::SetModemControl(bool dtr, bool rts) {
  if (fd_ < 0) return;
  // A device without modem lines refuses these calls; that is no failure.
  const int on = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
  const int off = (dtr ? 0 : TIOCM_DTR) | (rts ? 0 : TIOCM_RTS);
  if (on) Ioctl(fd_, TIOCMBIS, &on);
  if (off) Ioctl(fd_, TIOCMBIC, &off);
}

ModemStatus TtyDevice::ReadModemStatus() {
  if (fd_ < 0) return {};
  int lines = 0;
  if (const SysResult r = Ioctl(fd_, TIOCMGET, &lines); !r.ok()) {
    // A device without modem lines says the request is unknown; a tty
    // that hung up refuses everything with EIO.
    if (r.error == EIO) Lost(WentAway("ioctl", r.error));
    return {};
  }
  return {.cts = (lines & TIOCM_CTS) != 0, .dsr = (lines & TIOCM_DSR) != 0};
}

std::string TtyDevice::MissingLinesNote(ModemStatus lines) const {
  // cdc_acm shows CTS always on, and DSR only as the device's own
  // notifications report it: many firmwares send none.
  if (driver_ == "cdc_acm" && !lines.dsr)
    return "a USB CDC device raises DSR only if its firmware does";
  return {};
}

void TtyDevice::Transmit(std::uint8_t byte) {
  for (;;) {
    if (fd_ < 0) RaiseError(error::kDeviceIo, HangUpReason());
    const SysResult written = Write(fd_, &byte, 1);
    if (written.ok() && written.value == 1) return;
    if (written.error != EAGAIN && written.error != EWOULDBLOCK) {
      // A tty refuses writes only once it has hung up (EIO).
      Lost(WentAway("write", written.error));
      RaiseError(error::kDeviceIo, HangUpReason());
    }
    // The driver's buffer is full: sleep until it has room (or the device
    // hung up), as every wait of the main thread does: bytes that arrive
    // meanwhile are taken, and SIGTERM or SIGHUP end the wait, as the line
    // may never drain.
    bool room = false;
    const EventWatch writable(fd_, EventWatch::Ready::kOutput, [&room] { room = true; });
    // A hang-up seen meanwhile closes the descriptor: the loop's start
    // then reports it.
    while (!room && fd_ >= 0) WaitForEvent(std::nullopt);
  }
}

void TtyDevice::DiscardInput() {
  if (fd_ >= 0) ::tcflush(fd_, TCIFLUSH);
  marking_.Reset();
  held_.reset();
  mark_deadline_.reset();
  if (receive_watch_) receive_watch_->SetDeadline(std::nullopt);
  // Errors counted in what was thrown away are not ours either.
  RestartCounting();
}

void TtyDevice::Close(bool drop_lines) {
  StopReceiver();
  idle_watch_.reset();
  if (pace_timer_ >= 0) ::close(std::exchange(pace_timer_, -1));
  if (fd_ < 0) return;
  termios given_back = found_;
  if (drop_lines) {
    SetModemControl(false, false);
  } else {
    // Closing would drop DTR and RTS through HUPCL; they are to stay on.
    // The next open of this device gives back what this one found.
    given_back.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
    HandedOverSettings() = HandedOver{.device = device_, .found = found_};
  }
  // Once the driver has sent what it holds: no byte goes out at the
  // speed given back. Without flow control that takes a few character
  // times at most.
  Sys("tcsetattr", [&] { return ::tcsetattr(fd_, TCSADRAIN, &given_back); });
  ReleaseModemLines(fd_);
  Ioctl(fd_, TIOCNXCL, nullptr);
  Flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
}

void TtyDevice::StartReceivePath() {
  StopReceivePath();
  if (fd_ < 0) return;
  if (idle_watch_) idle_watch_->SetEnabled(false);
  receiving_ = true;
  error_waiting_ = false;
  held_.reset();
  mark_deadline_.reset();
  receive_watch_.emplace(fd_, EventWatch::Ready::kInput, [this] { TakeInput(); });
}

void TtyDevice::StopReceivePath() {
  pace_watch_.reset();
  if (pace_timer_ >= 0) SetPaceTimer(pace_timer_, std::chrono::seconds(0));
  at_pace_ = false;
  receive_watch_.reset();
  if (fd_ >= 0 && idle_watch_) idle_watch_->SetEnabled(true);
  if (!receiving_) return;
  receiving_ = false;
  // A byte held for its mark goes with the rest of the input the stop leaves unread.
  held_.reset();
  mark_deadline_.reset();
}

void TtyDevice::ReceiverFull() {
  // Called from the handler inside TakeInput, which goes on to read all
  // there is now; the timer takes the rest.
  if (at_pace_ || !receiving_) return;
  if (pace_timer_ < 0) {
    const SysResult made = Sys("timerfd_create", [] {
      return ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    });
    // Without a timer every read is taken as it comes, as before.
    if (!made.ok()) return;
    pace_timer_ = static_cast<int>(made.value);
  }
  if (!SetPaceTimer(pace_timer_, kSlowPace)) return;
  if (!pace_watch_)
    pace_watch_.emplace(pace_timer_, EventWatch::Ready::kInput, [this] { TakeInputAtPace(); });
  pace_watch_->SetEnabled(true);
  receive_watch_->SetEnabled(false);
  at_pace_ = true;
}

void TtyDevice::ReceiverHasRoom() {
  if (at_pace_) StopPace();
}

void TtyDevice::CatchUp() { TakeAllInput(); }

void TtyDevice::TakeAllInput() {
  while (receiving_ && TakeInput()) {
  }
}

void TtyDevice::TakeInputAtPace() {
  std::uint64_t expirations = 0;
  Read(pace_timer_, &expirations, sizeof expirations);
  TakeAllInput();
  // A device that hung up is read no more.
  if (!receiving_) StopPace();
}

void TtyDevice::StopPace() {
  at_pace_ = false;
  SetPaceTimer(pace_timer_, std::chrono::seconds(0));
  if (pace_watch_) pace_watch_->SetEnabled(false);
  if (receiving_) receive_watch_->SetEnabled(true);
}

std::optional<LineErrorCounts> TtyDevice::ReadCounters() {
  if (!has_counters_ || fd_ < 0) return std::nullopt;
  serial_icounter_struct counters{};
  if (!Ioctl(fd_, TIOCGICOUNT, &counters).ok()) {
    has_counters_ = false;
    return std::nullopt;
  }
  return CountsOf(counters);
}

void TtyDevice::RestartCounting() {
  if (const std::optional<LineErrorCounts> now = ReadCounters()) counted_.Restart(*now);
}

void TtyDevice::DeliverBatch(const std::vector<MarkedByte>& bytes) {
  if (bytes.empty()) return;
  // Taken on the main thread inside its wait, which returns by itself: no
  // wake-up is sent.
  Delivery delivery(*this, false);
  for (const MarkedByte& b : bytes) delivery.Add(b.byte, b.line_error);
}

void TtyDevice::DeliverHeldWhenQuiet() {
  const bool unmarked = counted_.Quiet();
  mark_deadline_.reset();
  if (receive_watch_) receive_watch_->SetDeadline(std::nullopt);
  if (held_) {
    MarkedByte byte = *std::exchange(held_, std::nullopt);
    byte.line_error = byte.line_error || unmarked;
    DeliverBatch({byte});
  } else if (unmarked) {
    error_waiting_ = true;
  }
}

void TtyDevice::Lost(std::string reason) {
  ReportHangUp(std::move(reason));
  if (fd_ < 0) return;
  // Its watches stay (disabled) until the receive path stops: this may
  // run inside one of their handlers.
  receiving_ = false;
  if (receive_watch_) receive_watch_->SetEnabled(false);
  if (pace_watch_) pace_watch_->SetEnabled(false);
  if (idle_watch_) idle_watch_->SetEnabled(false);
  if (when_lost_) std::exchange(when_lost_, nullptr)();
  ReleaseModemLines(fd_);
  ::close(fd_);
  fd_ = -1;
}

void TtyDevice::WatchWhileIdle() {
  std::uint8_t raw[kReadChunk];
  const SysResult got = Read(fd_, raw, sizeof raw);
  if (got.ok() ? got.value > 0 : (got.error == EAGAIN || got.error == EWOULDBLOCK)) return;
  Lost(got.ok() ? std::string("the device hung up") : WentAway("read", got.error));
}

bool TtyDevice::TakeInput() {
  // One read each time the descriptor is ready, or once the marks' time is up.
  std::uint8_t raw[kReadChunk];
  const SysResult got = Read(fd_, raw, sizeof raw);
  if (!got.ok() || got.value == 0) {
    // Nothing there: the input is quiet.
    DeliverHeldWhenQuiet();
    // A device that hung up (a USB adapter pulled out, a pty whose other
    // side closed) is no longer watched, or every wait would end at once.
    // Apart from O_NONBLOCK's EAGAIN, a tty reads 0 or fails only once it
    // has hung up.
    if (got.error != EAGAIN && got.error != EWOULDBLOCK)
      Lost(got.ok() ? std::string("the device hung up") : WentAway("read", got.error));
    return false;
  }
  std::vector<MarkedByte>& batch = decoded_;
  batch.clear();
  if (held_) batch.push_back(*std::exchange(held_, std::nullopt));
  const std::size_t marks =
      marking_.Decode(std::span<const std::uint8_t>(raw, static_cast<std::size_t>(got.value)), batch);
  CountedErrors::Verdict verdict;
  if (const std::optional<LineErrorCounts> now = ReadCounters())
    verdict = counted_.AfterRead(*now, marks);
  error_waiting_ = error_waiting_ || verdict.overrun;
  if (error_waiting_ && !batch.empty()) {
    batch.back().line_error = true;
    error_waiting_ = false;
  }
  if (verdict.waiting && !batch.empty()) {
    held_ = batch.back();
    batch.pop_back();
  }
  DeliverBatch(batch);
  if (!counted_.Waiting()) {
    mark_deadline_.reset();
    receive_watch_->SetDeadline(std::nullopt);
    return static_cast<std::size_t>(got.value) == sizeof raw;
  }
  // The marks are on their way: the driver hands the marked bytes to the
  // line discipline right after it counted them. The wait wakes for them,
  // or for the deadline, which finds the input quiet.
  const SteadyTime now = std::chrono::steady_clock::now();
  if (!mark_deadline_) mark_deadline_ = now + kMarkWait;
  if (now >= *mark_deadline_) {
    DeliverHeldWhenQuiet();
    return false;
  }
  receive_watch_->SetDeadline(*mark_deadline_);
  return false;
}

}  // namespace tov
