// The byte log: what a run saw, kept in a file (TOVIRELAN_LOG=FILE).
//
// Off unless the variable is set. Every event is one line, UTF-8, with the
// local time to the millisecond:
//
//   2026-12-24 01:02:03.100 open COM1 = /dev/ttyUSB0 failed: 68 Gerät nicht verfügbar (No such ...)
//   2026-12-24 01:02:03.456 open COM1 = /dev/ttyUSB0
//   2026-12-24 01:02:04.010 sent 65
//   2026-12-24 01:02:04.020 received 65
//   2026-12-24 01:02:05.300 received 7 with a line error
//   2026-12-24 01:02:05.300 error 57 Gerätefehler bei Ein- Ausgabe (a byte came ...)
//   2026-12-24 01:02:08.950 lost 44 values to a full receive buffer
//   2026-12-24 01:02:09.000 error 69 Komunikationspuffer-Überlauf (44 bytes lost ...)
//   2026-12-24 01:02:12.500 end (Esc), exit status 0
//
// The lines are in the order of the wire. A received byte is stamped on
// the receive path, when it is stored in the receive buffer (Received,
// Lost: from any thread; they only take the time and keep the byte), not
// when the screen shows it, so bytes that came while a dialog was open or
// a handshake waited come before the send that followed them. Gather and
// Flush merge those with the main thread's events by their time. Bytes a full buffer
// threw away are one line per run, at the time of the first, with how
// many. Every error the dialog shows is logged with the system's reason,
// which the dialog does not show.
//
// The file is opened for appending, never truncated, and created with mode
// 0600 when it is new; anything but a regular file (a device, a FIFO) is
// refused without being opened for writing. Lines collect in memory. The
// program calls Gather whenever it is about to wait: the lines so far are
// made ready (stamped and formatted) and written in one write once the
// oldest of them has waited kBatchAge, at the latest when the log's own
// deadline in the main thread's wait comes, so that a flood of bytes costs
// a write per batch and not one per byte. Flush writes everything at once;
// the program calls it at every end, signal ends included. A write that
// fails (a full disk, EIO) ends the writing: the run goes on, the events
// from then on are counted as lost, and at the end WriteFailure says from
// when and why, for one line on standard error; the log's last line says
// the same where the file still takes it. A crash signal gets the lines
// made ready and one last line from the emergency end (emergency_end.h:
// "end (SIGSEGV, a crash)"); only the events since the last Gather die with
// the process.
//
// All of it but Received and Lost runs on the main thread.
#pragma once

#include <chrono>
#include <ctime>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/runtime/emergency_end.h"
#include "platform/runtime/event_wait.h"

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
  // open_failure: "68 Gerät nicht verfügbar (reason)" (UTF-8), or empty.
  void PortOpenFailed(std::string_view port_cp437, std::string_view device,
                      std::string_view open_failure);
  void Sent(std::uint8_t byte);
  // From the receive path, any thread: a byte stored, a byte dropped.
  void Received(std::uint8_t byte, bool line_error);
  void Lost();
  void ErrorShown(int number, std::string_view text_cp437, std::string_view reason);
  // how: what ended the run (may be empty).
  void Ended(int exit_code, std::string_view how);

  // How long a line made ready may wait for its write.
  static constexpr std::chrono::milliseconds kBatchAge{50};

  // Makes the lines collected so far ready, and writes them once the
  // oldest ready line has waited kBatchAge; until then the log's deadline
  // in the main thread's wait is set for it.
  void Gather();
  // Writes the lines collected so far.
  void Flush();

  // After a failed write: "the byte log could not be written from
  // 14:02:05.010 on: No space left on device; 37 events lost"; it is also
  // tried once as the file's last line. Empty while every write succeeded.
  std::string WriteFailure();

  // The timestamp of a line: "YYYY-MM-DD HH:MM:SS.mmm", local time.
  static std::string Timestamp(std::chrono::system_clock::time_point when);

 private:
  using Time = std::chrono::system_clock::time_point;
  struct Line {
    Time when;
    std::string event;
  };
  // A byte from the receive path, or (lost > 0) a run of bytes dropped.
  struct Arrival {
    Time when;
    std::uint8_t byte;
    bool line_error;
    int lost;
  };
  // The ready lines' room: more than the lines of 50 ms at any pace the
  // receive pane can show; a batch that would not fit is written earlier.
  static constexpr std::size_t kBatchBytes = 16 * 1024;

  void Add(std::string_view event);
  // Makes the lines collected so far ready.
  void Collect();
  void MakeReady(const Line& line);
  // Timestamp(when), the date and time of day kept from the line before.
  void AppendTimestamp(std::string& out, Time when);
  // Writes the ready lines; a line too long for the room is written after
  // them, alone.
  void WriteReady(std::string_view alone = {}, Time alone_when = {});
  // Writes text, whose lines end at ends (with their times).
  void Write(std::string_view text, const std::vector<std::pair<std::size_t, Time>>& ends);

  Clock clock_;
  int fd_ = -1;
  // The ready lines, where the emergency end can write them: the bytes,
  // the end and time of each, the first one's time.
  std::unique_ptr<char[]> ready_;
  PendingLogLines pending_;
  std::vector<std::pair<std::size_t, Time>> ready_ends_;
  Time ready_since_{};
  std::string line_text_;
  std::string stamp_second_;  // LocalSecond(stamp_of_)
  std::time_t stamp_of_ = 0;
  EventWatch write_due_;
  std::vector<Line> lines_;  // the main thread's, in their order
  std::mutex arrivals_mutex_;
  std::vector<Arrival> arrivals_;  // the receive path's, in their order
  // After a failed write: from when, why, and how many lines were lost.
  bool write_failed_ = false;
  Time failed_from_{};
  int failed_error_ = 0;
  long lost_lines_ = 0;
  bool partial_line_ = false;  // the failed write left a line cut short
  bool failure_noted_ = false;  // the last line that says so was tried
};

}  // namespace tov
