#include <array>
#include <string>
#include <utility>

#include "platform/runtime/event_wait.h"
#include "platform/runtime/run_time_error.h"
#include "platform/serial_port/com_device.h"

namespace tov {
namespace {

class SystemCommApi final : public CommApi {
 public:
  HANDLE Open(const std::wstring& path) override {
    return ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OVERLAPPED, nullptr);
  }
  BOOL SetupComm(HANDLE port, DWORD in_queue, DWORD out_queue) override {
    return ::SetupComm(port, in_queue, out_queue);
  }
  BOOL GetCommState(HANDLE port, DCB* settings) override { return ::GetCommState(port, settings); }
  BOOL SetCommState(HANDLE port, DCB* settings) override { return ::SetCommState(port, settings); }
  BOOL SetCommTimeouts(HANDLE port, COMMTIMEOUTS* timeouts) override {
    return ::SetCommTimeouts(port, timeouts);
  }
  BOOL EscapeCommFunction(HANDLE port, DWORD function) override {
    return ::EscapeCommFunction(port, function);
  }
  BOOL GetCommModemStatus(HANDLE port, DWORD* status) override {
    return ::GetCommModemStatus(port, status);
  }
  BOOL ClearCommError(HANDLE port, DWORD* errors, COMSTAT* status) override {
    return ::ClearCommError(port, errors, status);
  }
  BOOL PurgeComm(HANDLE port, DWORD flags) override { return ::PurgeComm(port, flags); }
  BOOL ReadFile(HANDLE port, void* buffer, DWORD size, DWORD* got, OVERLAPPED* io) override {
    return ::ReadFile(port, buffer, size, got, io);
  }
  BOOL WriteFile(HANDLE port, const void* buffer, DWORD size, DWORD* done, OVERLAPPED* io) override {
    return ::WriteFile(port, buffer, size, done, io);
  }
  BOOL GetOverlappedResult(HANDLE port, OVERLAPPED* io, DWORD* done, BOOL wait) override {
    return ::GetOverlappedResult(port, io, done, wait);
  }
  BOOL CancelIoEx(HANDLE port, OVERLAPPED* io) override { return ::CancelIoEx(port, io); }
  BOOL CloseHandle(HANDLE port) override { return ::CloseHandle(port); }
  DWORD LastError() override { return ::GetLastError(); }
};

// How a failed CreateFileW is reported. A comm port cannot be shared: one
// that another program holds answers access denied.
struct OpenErrorMapping {
  DWORD error;
  int run_time_error;
};
constexpr std::array<OpenErrorMapping, 6> kOpenErrors = {{
    {ERROR_ACCESS_DENIED, error::kAlreadyOpen},
    {ERROR_SHARING_VIOLATION, error::kAlreadyOpen},
    {ERROR_FILE_NOT_FOUND, error::kNotAvailable},
    {ERROR_PATH_NOT_FOUND, error::kNotAvailable},
    {ERROR_INVALID_NAME, error::kNotAvailable},
    {ERROR_NOT_READY, error::kNotAvailable},
}};

// The system's words for a Win32 error (as the Linux device gives errno's
// text), for the line after the dialog and the byte log.
std::string SystemText(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<wchar_t*>(&text),
      0, nullptr);
  std::string utf8;
  if (length > 0) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                         nullptr, nullptr);
    utf8.resize(static_cast<std::size_t>(size));
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), utf8.data(), size, nullptr,
                        nullptr);
  }
  LocalFree(text);
  while (!utf8.empty() && (utf8.back() == '\n' || utf8.back() == '\r' || utf8.back() == ' ' ||
                           utf8.back() == '.'))
    utf8.pop_back();
  return utf8.empty() ? "Windows error " + std::to_string(error) : utf8;
}

[[noreturn]] void RaiseOpenError(DWORD error) {
  for (const OpenErrorMapping& mapping : kOpenErrors)
    if (mapping.error == error) RaiseError(mapping.run_time_error, SystemText(error));
  RaiseError(error::kNotAvailable, SystemText(error));
}

// The driver's errors that mark a received byte.
constexpr DWORD kLineErrors = CE_FRAME | CE_RXPARITY | CE_BREAK | CE_OVERRUN | CE_RXOVER;
constexpr DWORD kQueueSize = 4096;
// Transmit looks at the end of the program this often while the line does
// not take its byte (flow held off by a driver, a line that never drains).
constexpr DWORD kTransmitWaitMs = 100;

// An event for overlapped I/O or stopping; manual reset.
HANDLE MakeEvent() {
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) RaiseError(error::kNotAvailable);
  return event;
}

// Closes the port unless released; for the failure paths of Open.
class PortGuard {
 public:
  PortGuard(CommApi& api, HANDLE port) : api_(api), port_(port) {}
  ~PortGuard() {
    if (port_ != INVALID_HANDLE_VALUE) api_.CloseHandle(port_);
  }
  PortGuard(const PortGuard&) = delete;
  PortGuard& operator=(const PortGuard&) = delete;
  HANDLE get() const { return port_; }
  HANDLE release() { return std::exchange(port_, INVALID_HANDLE_VALUE); }

 private:
  CommApi& api_;
  HANDLE port_;
};

}  // namespace

CommApi& CommApi::System() {
  static SystemCommApi api;
  return api;
}

void ApplyLineSettings(DCB& settings) {
  settings.DCBlength = sizeof settings;
  settings.BaudRate = CBR_1200;
  settings.ByteSize = 8;
  settings.Parity = NOPARITY;
  settings.StopBits = ONESTOPBIT;
  settings.fBinary = TRUE;
  settings.fParity = FALSE;
  // No hardware flow control: CTS and DSR are only read, DTR and RTS only
  // set by the program.
  settings.fOutxCtsFlow = FALSE;
  settings.fOutxDsrFlow = FALSE;
  settings.fDtrControl = DTR_CONTROL_DISABLE;
  settings.fRtsControl = RTS_CONTROL_DISABLE;
  settings.fDsrSensitivity = FALSE;
  // No software flow control: XON and XOFF are data like every byte.
  settings.fOutX = FALSE;
  settings.fInX = FALSE;
  settings.fTXContinueOnXoff = TRUE;
  // Every byte as received, none replaced or dropped; a line error does not
  // stop the reads (it is taken with ClearCommError after each byte).
  settings.fErrorChar = FALSE;
  settings.fNull = FALSE;
  settings.fAbortOnError = FALSE;
}

std::unique_ptr<ComDevice> ComDevice::Open(const std::wstring& path, CommApi& api) {
  PortGuard port(api, api.Open(path));
  if (port.get() == INVALID_HANDLE_VALUE) RaiseOpenError(api.LastError());
  // A file or any other device that is no comm port has no comm state.
  DCB settings{};
  settings.DCBlength = sizeof settings;
  if (!api.GetCommState(port.get(), &settings))
    RaiseError(error::kNotAvailable, "not a serial device (no comm state)");
  if (!api.SetupComm(port.get(), kQueueSize, kQueueSize))
    RaiseError(error::kNotAvailable, "the driver refused its queues: " + SystemText(api.LastError()));
  ApplyLineSettings(settings);
  if (!api.SetCommState(port.get(), &settings))
    RaiseError(error::kNotAvailable,
               "the driver refused 1200 baud 8N1: " + SystemText(api.LastError()));
  // A read waits for its one byte however long it takes; writes have no
  // time-out.
  COMMTIMEOUTS timeouts{};
  if (!api.SetCommTimeouts(port.get(), &timeouts))
    RaiseError(error::kNotAvailable, "the driver refused the time-outs: " + SystemText(api.LastError()));
  std::unique_ptr<ComDevice> device(new ComDevice(api, port.release()));
  // What came before the port was ours, errors included, is not.
  device->DiscardInput();
  return device;
}

ComDevice::ComDevice(CommApi& api, HANDLE port)
    : api_(api), port_(port), stop_(MakeEvent()), read_done_(MakeEvent()), write_done_(MakeEvent()) {}

ComDevice::~ComDevice() {
  Close(true);
  ::CloseHandle(stop_);
  ::CloseHandle(read_done_);
  ::CloseHandle(write_done_);
}

void ComDevice::SetModemControl(bool dtr, bool rts) {
  if (port_ == INVALID_HANDLE_VALUE) return;
  // A port without modem lines refuses these calls; that is no failure.
  api_.EscapeCommFunction(port_, dtr ? SETDTR : CLRDTR);
  api_.EscapeCommFunction(port_, rts ? SETRTS : CLRRTS);
}

ModemStatus ComDevice::ReadModemStatus() {
  DWORD lines = 0;
  if (port_ == INVALID_HANDLE_VALUE || !api_.GetCommModemStatus(port_, &lines)) return {};
  return {.cts = (lines & MS_CTS_ON) != 0, .dsr = (lines & MS_DSR_ON) != 0};
}

void ComDevice::Transmit(std::uint8_t byte) {
  if (port_ == INVALID_HANDLE_VALUE) RaiseError(error::kDeviceIo);
  OVERLAPPED io{};
  io.hEvent = write_done_;
  ResetEvent(write_done_);
  DWORD done = 0;
  if (!api_.WriteFile(port_, &byte, 1, &done, &io)) {
    if (api_.LastError() != ERROR_IO_PENDING) {
      // A comm port refuses a write once its device has gone away.
      ReportHangUp("the device went away: the write failed");
      RaiseError(error::kDeviceIo);
    }
    // Look at the end of the program now and then, as the line may never
    // take the byte; the write is cancelled before the wait is left.
    while (WaitForSingleObject(write_done_, kTransmitWaitMs) == WAIT_TIMEOUT) {
      try {
        CheckTermination();
      } catch (...) {
        api_.CancelIoEx(port_, &io);
        api_.GetOverlappedResult(port_, &io, &done, TRUE);
        throw;
      }
    }
    if (!api_.GetOverlappedResult(port_, &io, &done, FALSE)) {
      ReportHangUp("the device went away: the write failed");
      RaiseError(error::kDeviceIo);
    }
  }
  if (done != 1) RaiseError(error::kDeviceIo);
}

void ComDevice::DiscardInput() {
  if (port_ == INVALID_HANDLE_VALUE) return;
  api_.PurgeComm(port_, PURGE_RXCLEAR | PURGE_RXABORT);
  // Errors the driver saw in what was thrown away are not ours either.
  TakeLineError();
}

void ComDevice::Close(bool drop_lines) {
  StopReceiver();
  if (port_ == INVALID_HANDLE_VALUE) return;
  if (drop_lines) SetModemControl(false, false);
  api_.CloseHandle(port_);
  port_ = INVALID_HANDLE_VALUE;
}

void ComDevice::StartReceivePath() {
  StopReceivePath();
  if (port_ == INVALID_HANDLE_VALUE) return;
  ResetEvent(stop_);
  thread_ = std::thread([this] { ReceiveLoop(); });
}

void ComDevice::StopReceivePath() {
  if (!thread_.joinable()) return;
  SetEvent(stop_);
  thread_.join();
}

bool ComDevice::TakeLineError() {
  DWORD errors = 0;
  COMSTAT status{};
  if (!api_.ClearCommError(port_, &errors, &status)) return false;
  return (errors & kLineErrors) != 0;
}

void ComDevice::ReceiveLoop() {
  for (;;) {
    if (WaitForSingleObject(stop_, 0) == WAIT_OBJECT_0) return;
    std::uint8_t byte = 0;
    DWORD got = 0;
    OVERLAPPED io{};
    io.hEvent = read_done_;
    ResetEvent(read_done_);
    if (!api_.ReadFile(port_, &byte, 1, &got, &io)) {
      if (api_.LastError() != ERROR_IO_PENDING) break;  // the port is gone
      const std::array<HANDLE, 2> waits{stop_, read_done_};
      if (WaitForMultipleObjects(2, waits.data(), FALSE, INFINITE) != WAIT_OBJECT_0 + 1) {
        // Stopped: the read is cancelled and its end waited for, as it
        // writes into this frame.
        api_.CancelIoEx(port_, &io);
        api_.GetOverlappedResult(port_, &io, &got, TRUE);
        return;
      }
      if (!api_.GetOverlappedResult(port_, &io, &got, FALSE)) break;  // the port is gone
    }
    if (got == 1) Deliver(byte, TakeLineError());
  }
  // A port that failed (an adapter pulled out) is no longer read: the
  // channel hears of it, and the thread waits to be stopped.
  ReportHangUp("the device went away: the read failed");
  WaitForSingleObject(stop_, INFINITE);
}

}  // namespace tov
