// ComDevice: a serial port reached through the Windows comm API.
//
// Open opens \\.\COMn (or the name given) for overlapped I/O; a comm port
// is exclusive by nature, so a port that another program holds is refused
// with access denied. It then sets the fixed line settings: queues of 4 KiB
// (SetupComm), 1200 baud, 8N1, binary, no flow control of either kind, DTR
// and RTS under the program's control (SetCommState, with every field of
// the DCB ours, not what the driver or the last program left), reads that
// wait for one byte and writes without a time-out (SetCommTimeouts), and
// throws away what was received before. Failures are run-time errors: 68
// not present (no such port, not a comm device, a settings call refused),
// 55 held by another program (access denied, sharing violation). Access
// denied also answers a folder, a read-only file and a device that is no
// comm port: those are 68, told apart by the file's attributes and by the
// system's list of comm ports (HKLM\HARDWARE\DEVICEMAP\SERIALCOMM).
//
// A failure's reason is the system's words in the user's language
// (FormatMessageW with language 0), or "Windows error N" where it has none.
//
// The receive path is a thread that reads one byte at a time, overlapped,
// and waits for the read or a stop event. After each byte ClearCommError
// says whether the driver saw a framing or parity error, a break or an
// overrun; the byte is then delivered with a line error. A read that fails
// (the adapter was pulled out) ends the reading and reports the hang-up
// (uart_device.h); a refused write does too, and Transmit raises 57.
//
// DTR and RTS are set with EscapeCommFunction, CTS and DSR read with
// GetCommModemStatus; a port whose driver refuses those (wine on a
// pseudo-terminal answers error 50) shows CTS and DSR off.
//
// The Win32 calls go through CommApi, one function each, so that the
// tests can stand in for a driver and show what a real port does that no
// test machine has (line errors, modem lines, a port held elsewhere).
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/serial_port/uart_device.h"

namespace tov {

class CommApi {
 public:
  virtual ~CommApi() = default;
  // The system's calls.
  static CommApi& System();

  // CreateFileW for reading and writing, no sharing, overlapped.
  virtual HANDLE Open(const std::wstring& path) = 0;
  virtual BOOL SetupComm(HANDLE port, DWORD in_queue, DWORD out_queue) = 0;
  virtual BOOL GetCommState(HANDLE port, DCB* settings) = 0;
  virtual BOOL SetCommState(HANDLE port, DCB* settings) = 0;
  virtual BOOL SetCommTimeouts(HANDLE port, COMMTIMEOUTS* timeouts) = 0;
  virtual BOOL EscapeCommFunction(HANDLE port, DWORD function) = 0;
  virtual BOOL GetCommModemStatus(HANDLE port, DWORD* status) = 0;
  virtual BOOL ClearCommError(HANDLE port, DWORD* errors, COMSTAT* status) = 0;
  virtual BOOL PurgeComm(HANDLE port, DWORD flags) = 0;
  virtual BOOL ReadFile(HANDLE port, void* buffer, DWORD size, DWORD* got, OVERLAPPED* io) = 0;
  virtual BOOL WriteFile(HANDLE port, const void* buffer, DWORD size, DWORD* done, OVERLAPPED* io) = 0;
  virtual BOOL GetOverlappedResult(HANDLE port, OVERLAPPED* io, DWORD* done, BOOL wait) = 0;
  virtual BOOL CancelIoEx(HANDLE port, OVERLAPPED* io) = 0;
  virtual BOOL CloseHandle(HANDLE port) = 0;
  // The error of the last call that failed, on this thread.
  virtual DWORD LastError() = 0;
  // FormatMessageW from the system's messages into a buffer it allocates
  // (freed with LocalFree); the length, 0 when it has no text.
  virtual DWORD FormatSystemMessage(DWORD flags, DWORD message, DWORD language, wchar_t** buffer) = 0;
  virtual DWORD FileAttributes(const std::wstring& path) = 0;  // GetFileAttributesW
  // The names of the system's comm ports (the values of SERIALCOMM: COM1,
  // COM7, CNCA0, ...); empty when the list cannot be read.
  virtual std::optional<std::vector<std::wstring>> CommPortNames() = 0;
};

// The complete line settings Open hands to SetCommState.
DCB LineSettings();

// The system's words for a Win32 error, in the user's language, without
// the line break and full stop they end in; "Windows error N" when the
// system has none.
std::string SystemText(DWORD error, CommApi& api = CommApi::System());

class ComDevice final : public UartDevice {
 public:
  static std::unique_ptr<ComDevice> Open(const std::wstring& path, CommApi& api = CommApi::System());
  ~ComDevice() override;
  ComDevice(const ComDevice&) = delete;
  ComDevice& operator=(const ComDevice&) = delete;

  void SetModemControl(bool dtr, bool rts) override;
  ModemStatus ReadModemStatus() override;
  void Transmit(std::uint8_t byte) override;
  void DiscardInput() override;
  void Close(bool drop_lines) override;

 protected:
  void StartReceivePath() override;
  void StopReceivePath() override;

 private:
  ComDevice(CommApi& api, HANDLE port);
  void ReceiveLoop();
  // Whether the driver saw a line error since the last look (and forgets it).
  bool TakeLineError();

  CommApi& api_;
  HANDLE port_;
  HANDLE stop_;        // set: the receive thread ends
  HANDLE read_done_;   // the receive thread's overlapped read
  HANDLE write_done_;  // Transmit's overlapped write
  std::thread thread_;
};

}  // namespace tov
