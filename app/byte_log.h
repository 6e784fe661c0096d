// The byte log: what a run saw, kept in a file (TOVIRELAN_LOG=FILE).
//
// Off unless the variable is set. Every event is one line, UTF-8, with the
// local time to the millisecond:
//
//   2026-12-24 01:02:03.456 open COM1 = loop
//   2026-12-24 01:02:04.010 sent 65
//   2026-12-24 01:02:04.020 received 65
//   2026-12-24 01:02:05.300 received 7 with a line error
//   2026-12-24 01:02:05.300 error 57 Gerätefehler bei Ein- Ausgabe (a byte came ...)
//   2026-12-24 01:02:09.000 error 69 Komunikationspuffer-Überlauf (44 bytes lost ...)
//   2026-12-24 01:02:12.500 end (Esc), exit status 0
//
// A received byte is stamped when the main thread takes it from the receive
// buffer (at once, unless a dialog held it up), so the receive path does no
// work for the log at all. Every error the dialog shows is logged with the
// system's reason, which the dialog does not show; 69 carries the number of
// bytes lost.
//
// The file is opened for appending, never truncated, and created with mode
// 0600 when it is new; anything but a regular file (a device, a FIFO) is
// refused without being opened for writing. Lines collect in memory and are
// written by Flush, which the program calls on the main thread whenever it
// is about to wait (idle) and at every end, signal ends included; a write
// that fails drops what it could not write, and the run goes on.
//
// All of it runs on the main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tov {

class ByteLog {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  ByteLog();
  explicit ByteLog(Clock clock);
  ~ByteLog();  // flushes and closes
  ByteLog(const ByteLog&) = delete;
  ByteLog& operator=(const ByteLog&) = delete;

  // Opens (or creates) the file; on failure the reason, in the system's
  // words, and the log stays off.
  std::optional<std::string> Open(const std::string& path);
  bool IsOpen() const { return fd_ >= 0; }

  // The events; nothing while the log is off. CP437 texts are given as
  // such and written as UTF-8; a device name is made printable.
  void PortOpened(std::string_view port_cp437, std::string_view device);
  void Sent(std::uint8_t byte);
  void Received(std::uint8_t byte, bool line_error);
  void ErrorShown(int number, std::string_view text_cp437, std::string_view reason);
  // how: what ended the run (may be empty).
  void Ended(int exit_code, std::string_view how);

  // Writes the lines collected so far.
  void Flush();
  bool HasPending() const { return !pending_.empty(); }

  // The timestamp of a line: "YYYY-MM-DD HH:MM:SS.mmm", local time.
  static std::string Timestamp(std::chrono::system_clock::time_point when);

 private:
  void Add(std::string_view event);

  Clock clock_;
  int fd_ = -1;
  std::string pending_;
};

}  // namespace tov
