#include <array>
#include <optional>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

#include "platform/runtime/event_wait.h"
#include "platform/runtime/run_time_error.h"
#include "platform/runtime/utf16_win.h"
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
  DWORD FormatSystemMessage(DWORD flags, DWORD message, DWORD language, wchar_t** buffer) override {
    return ::FormatMessageW(flags, nullptr, message, language, reinterpret_cast<wchar_t*>(buffer), 0,
                            nullptr);
  }
  DWORD FileAttributes(const std::wstring& path) override { return ::GetFileAttributesW(path.c_str()); }
  std::optional<std::vector<std::wstring>> CommPortNames() override {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE,
                        &key) != ERROR_SUCCESS)
      return std::nullopt;
    std::vector<std::wstring> names;
    for (DWORD index = 0;; ++index) {
      std::wstring value(kRegistryNameLength, L'\0');
      std::wstring data(kRegistryNameLength, L'\0');
      DWORD value_length = kRegistryNameLength;
      DWORD data_bytes = kRegistryNameLength * sizeof(wchar_t);
      DWORD type = 0;
      const LSTATUS status =
          ::RegEnumValueW(key, index, value.data(), &value_length, nullptr, &type,
                          reinterpret_cast<BYTE*>(data.data()), &data_bytes);
      if (status == ERROR_NO_MORE_ITEMS) break;
      if (status != ERROR_SUCCESS || type != REG_SZ) continue;
      data.resize(wcsnlen(data.c_str(), data_bytes / sizeof(wchar_t)));
      names.push_back(data);
    }
    ::RegCloseKey(key);
    return names;
  }

 private:
  static constexpr DWORD kRegistryNameLength = 256;
};

// How a failed CreateFileW is reported. A comm port cannot be shared: one
// that another program holds answers access denied (RaiseAccessDenied
// below tells that apart from a path that is no port).
struct OpenErrorMapping {
  DWORD error;
  int run_time_error;
};
constexpr std::array<OpenErrorMapping, 5> kOpenErrors = {{
    {ERROR_SHARING_VIOLATION, error::kAlreadyOpen},
    {ERROR_FILE_NOT_FOUND, error::kNotAvailable},
    {ERROR_PATH_NOT_FOUND, error::kNotAvailable},
    {ERROR_INVALID_NAME, error::kNotAvailable},
    {ERROR_NOT_READY, error::kNotAvailable},
}};

constexpr std::wstring_view kDeviceNamespace = L"\\\\.\\";

// Whether the system's list of comm ports names the device path's port;
// true when the list cannot be read (nothing then says it is no port).
bool ListedAsCommPort(CommApi& api, std::wstring_view path) {
  const std::optional<std::vector<std::wstring>> names = api.CommPortNames();
  if (!names) return true;
  const std::wstring_view name = path.substr(kDeviceNamespace.size());
  for (const std::wstring& listed : *names)
    if (CompareStringOrdinal(listed.data(), static_cast<int>(listed.size()), name.data(),
                             static_cast<int>(name.size()), TRUE) == CSTR_EQUAL)
      return true;
  return false;
}

// Access denied: a port that another program holds, unless the path is no
// comm port at all (a folder, a read-only file, another kind of device),
// which the system answers the same way.
[[noreturn]] void RaiseAccessDenied(CommApi& api, const std::wstring& path) {
  const std::wstring_view view = path;
  const DWORD attributes = api.FileAttributes(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    RaiseError(error::kNotAvailable, "a folder, not a serial port");
  if (!view.starts_with(kDeviceNamespace)) {
    if (attributes != INVALID_FILE_ATTRIBUTES)
      RaiseError(error::kNotAvailable, "a file, not a serial port");
  } else if (!ListedAsCommPort(api, view)) {
    RaiseError(error::kNotAvailable, "not a serial port: the system lists no comm port of that name");
  }
  RaiseError(error::kAlreadyOpen, SystemText(ERROR_ACCESS_DENIED, api));
}

[[noreturn]] void RaiseOpenError(CommApi& api, const std::wstring& path, DWORD error) {
  if (error == ERROR_ACCESS_DENIED) RaiseAccessDenied(api, path);
  for (const OpenErrorMapping& mapping : kOpenErrors)
    if (mapping.error == error) RaiseError(mapping.run_time_error, SystemText(error, api));
  RaiseError(error::kNotAvailable, SystemText(error, api));
}

// The driver's errors that mark a received byte.
constexpr DWORD kLineErrors = CE_FRAME | CE_RXPARITY | CE_BREAK | CE_OVERRUN | CE_RXOVER;
constexpr DWORD kQueueSize = 4096;
constexpr char kXon = 0x11;
constexpr char kXoff = 0x13;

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

std::string SystemText(DWORD error, CommApi& api) {
  wchar_t* text = nullptr;
  // Language 0: the user's language, then the system's fallbacks; a
  // Windows without English messages has text all the same.
  const DWORD length = api.FormatSystemMessage(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      error, 0, &text);
  std::string utf8 =
      length > 0 && text != nullptr ? MultiByteOf(std::wstring_view(text, length)) : std::string();
  if (text != nullptr) LocalFree(text);
  while (!utf8.empty() && (utf8.back() == '\n' || utf8.back() == '\r' || utf8.back() == ' ' ||
                           utf8.back() == '.'))
    utf8.pop_back();
  return utf8.empty() ? "Windows error " + std::to_string(error) : utf8;
}

DCB LineSettings() {
  // Every field set here: a driver's DCB may hold anything (XON equal to
  // XOFF, which SetCommState refuses; limits beyond the queues; what the
  // last program chose), and none of it is wanted.
  DCB settings{};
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
  // Unused without flow control, but checked by SetCommState and the
  // drivers: XON and XOFF must differ, the limits fit the receive queue.
  settings.XonChar = kXon;
  settings.XoffChar = kXoff;
  settings.XonLim = static_cast<WORD>(kQueueSize / 4);
  settings.XoffLim = static_cast<WORD>(kQueueSize / 4);
  // Every byte as received, none replaced or dropped; a line error does not
  // stop the reads (it is taken with ClearCommError after each byte).
  settings.fErrorChar = FALSE;
  settings.fNull = FALSE;
  settings.fAbortOnError = FALSE;
  settings.ErrorChar = 0;
  settings.EofChar = 0;
  settings.EvtChar = 0;
  return settings;
}

std::unique_ptr<ComDevice> ComDevice::Open(const std::wstring& path, CommApi& api) {
  PortGuard port(api, api.Open(path));
  if (port.get() == INVALID_HANDLE_VALUE) RaiseOpenError(api, path, api.LastError());
  // A file or any other device that is no comm port has no comm state.
  DCB settings{};
  settings.DCBlength = sizeof settings;
  if (!api.GetCommState(port.get(), &settings))
    RaiseError(error::kNotAvailable, "not a serial device (no comm state)");
  if (!api.SetupComm(port.get(), kQueueSize, kQueueSize))
    RaiseError(error::kNotAvailable,
               "the driver refused its queues: " + SystemText(api.LastError(), api));
  settings = LineSettings();
  if (!api.SetCommState(port.get(), &settings))
    RaiseError(error::kNotAvailable,
               "the driver refused 1200 baud 8N1: " + SystemText(api.LastError(), api));
  // A read waits for its one byte however long it takes; writes have no
  // time-out.
  COMMTIMEOUTS timeouts{};
  if (!api.SetCommTimeouts(port.get(), &timeouts))
    RaiseError(error::kNotAvailable,
               "the driver refused the time-outs: " + SystemText(api.LastError(), api));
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
    // The line may take its time (flow held off by a driver) or never take
    // the byte: the main thread waits in its one wait, so bytes are taken,
    // the screen shown and an end signal ends the wait. The write is
    // cancelled before the wait is left, as it writes into this frame.
    bool written = false;
    const EventWatch write_done(write_done_, [&written] { written = true; });
    try {
      while (!written) WaitForEvent(std::nullopt);
    } catch (...) {
      api_.CancelIoEx(port_, &io);
      api_.GetOverlappedResult(port_, &io, &done, TRUE);
      throw;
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
