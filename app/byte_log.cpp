#include "app/byte_log.h"

#include <system_error>
#include <ctime>
#include <utility>
#include <variant>

#include "platform/runtime/emergency_end.h"
#include "platform/runtime/log_file.h"
#include "platform/runtime/sys_call.h"
#include "platform/text_mode/cp437.h"

namespace tov {

ByteLog::ByteLog() : ByteLog([] { return std::chrono::system_clock::now(); }) {}

ByteLog::ByteLog(Clock clock)
    : clock_(std::move(clock)), write_due_(-1, EventWatch::Ready::kInput, [this] { Flush(); }) {}

namespace {

// How far local time is ahead of UTC now, in seconds: the local time's
// fields read back as if they were UTC.
long UtcOffsetNow() {
  // With local time one hour ahead, 12:00:00 UTC has the local fields 13:00:00; read back as UTC
  // they give now + 3600, so the result is 3600. West of UTC it is negative.
  const std::time_t now = std::time(nullptr);
  const std::tm local = LocalTime(now);
  using namespace std::chrono;
  // tm_year counts from 1900 and tm_mon from 0, so both are shifted to calendar values first.
  const sys_days date = year{local.tm_year + 1900} / (local.tm_mon + 1) / local.tm_mday;
  const long long as_utc = date.time_since_epoch().count() * 86400LL + local.tm_hour * 3600LL +
                           local.tm_min * 60LL + local.tm_sec;
  return static_cast<long>(as_utc - static_cast<long long>(now));
}

}  // namespace

ByteLog::~ByteLog() {
  Flush();
  if (fd_ >= 0) {
    // The release comes before the close, so that the descriptor is no longer held once its number
    // can be given to another file.
    ReleaseLogFile(fd_);
    CloseLogFile(fd_);
  }
}

std::optional<std::string> ByteLog::Open(const std::string& path) {
  std::variant<int, std::string> opened = OpenLogFile(path);
  if (auto* reason = std::get_if<std::string>(&opened)) return std::move(*reason);
  fd_ = std::get<int>(opened);
  // Not filled in advance: only the pages the lines reach become resident.
  ready_ = std::make_unique_for_overwrite<char[]>(kBatchBytes);
  pending_.data = ready_.get();
  ready_ends_.reserve(64);
  // A crash still writes the ready lines and says so in the log
  // (emergency_end.h).
  HoldLogFile(fd_, UtcOffsetNow(), &pending_);
  return std::nullopt;
}

void ByteLog::PortOpened(std::string_view port_cp437, std::string_view device) {
  PortOpenFailed(port_cp437, device, {});
}

void ByteLog::PortOpenFailed(std::string_view port_cp437, std::string_view device,
                             std::string_view open_failure) {
  std::string event = "open " + Cp437ToUtf8(port_cp437) + " = " + PrintableUtf8(device);
  if (!open_failure.empty()) event += " failed: " + PrintableUtf8(open_failure);
  Add(event);
}

void ByteLog::Sent(std::uint8_t byte) { Add("sent " + std::to_string(byte)); }

void ByteLog::Received(std::uint8_t byte, bool line_error) {
  if (fd_ < 0) return;
  std::lock_guard<std::mutex> lock(arrivals_mutex_);
  arrivals_.push_back({clock_(), byte, line_error, 0});
}

void ByteLog::Lost() {
  if (fd_ < 0) return;
  std::lock_guard<std::mutex> lock(arrivals_mutex_);
  // One line for a run of bytes thrown away, at the time of the first.
  if (!arrivals_.empty() && arrivals_.back().lost > 0) {
    ++arrivals_.back().lost;
    return;
  }
  arrivals_.push_back({clock_(), 0, false, 1});
}

void ByteLog::ErrorShown(int number, std::string_view text_cp437, std::string_view reason) {
  std::string event = "error " + std::to_string(number) + " " + Cp437ToUtf8(text_cp437);
  if (!reason.empty()) event += " (" + PrintableUtf8(reason) + ")";
  Add(event);
}

void ByteLog::Ended(int exit_code, std::string_view how) {
  std::string event = "end";
  if (!how.empty()) event += " (" + PrintableUtf8(how) + ")";
  Add(event + ", exit status " + std::to_string(exit_code));
}

namespace {

std::string ArrivalEvent(std::uint8_t byte, bool line_error, int lost) {
  // The lost count alone tells the two kinds of arrival apart; byte and line_error are mere
  // fillers when it is above 0.
  if (lost > 0)
    return "lost " + std::to_string(lost) + (lost == 1 ? " value" : " values") +
           " to a full receive buffer";
  return "received " + std::to_string(byte) + (line_error ? " with a line error" : "");
}

}  // namespace

void ByteLog::Collect() {
  if (fd_ < 0) return;
  std::vector<Arrival> arrivals;
  {
    std::lock_guard<std::mutex> lock(arrivals_mutex_);
    arrivals.swap(arrivals_);
  }
  // Both are in the order of their times; merged, they are the wire's. A
  // byte stamped at the same time as an event of the main thread came
  // first: the main thread had not looked yet.
  std::size_t a = 0;
  const auto arrival = [&](const Arrival& got) {
    MakeReady({got.when, ArrivalEvent(got.byte, got.line_error, got.lost)});
  };
  for (const Line& line : lines_) {
    for (; a < arrivals.size() && arrivals[a].when <= line.when; ++a) arrival(arrivals[a]);
    MakeReady(line);
  }
  for (; a < arrivals.size(); ++a) arrival(arrivals[a]);
  lines_.clear();
}

void ByteLog::MakeReady(const Line& line) {
  if (write_failed_) {
    ++lost_lines_;
    return;
  }
  std::string& text = line_text_;  // keeps its room from line to line
  text.clear();
  AppendTimestamp(text, line.when);
  text += ' ';
  text += line.event;
  text += '\n';
  std::size_t end = pending_.end.load();
  if (end + text.size() > kBatchBytes) {
    if (text.size() > kBatchBytes) return WriteReady(text, line.when);
    WriteReady();
    end = 0;
  }
  if (end == 0) ready_since_ = line.when;
  text.copy(ready_.get() + end, text.size());
  ready_ends_.push_back({end + text.size(), line.when});
  // Only now may the emergency end write it.
  pending_.end.store(end + text.size());
}

void ByteLog::Gather() {
  Collect();
  if (pending_.end.load() == 0) return;
  const auto waited = clock_() - ready_since_;
  if (waited >= kBatchAge) return WriteReady();
  if (!write_due_.Deadline())
    write_due_.SetDeadline(std::chrono::steady_clock::now() +
                           std::chrono::duration_cast<std::chrono::steady_clock::duration>(kBatchAge - waited));
}

void ByteLog::Flush() {
  Collect();
  WriteReady();
}

void ByteLog::WriteReady(std::string_view alone, Time alone_when) {
  write_due_.SetDeadline(std::nullopt);
  if (const std::size_t end = pending_.end.load(); end > 0) {
    // A crash signal sent meanwhile comes once the lines are in the file
    // and no longer pending, so the emergency end writes none twice.
    const CrashSignalsHeldOff held_off;
    Write(std::string_view(ready_.get(), end), ready_ends_);
    pending_.end.store(0);
    ready_ends_.clear();
  }
  if (!alone.empty()) Write(alone, {{alone.size(), alone_when}});
}

void ByteLog::Write(std::string_view text, const std::vector<std::pair<std::size_t, Time>>& ends) {
  if (write_failed_) {
    lost_lines_ += static_cast<long>(ends.size());
    return;
  }
  const SysResult written = WriteAll(fd_, text);
  const auto done = static_cast<std::size_t>(written.value < 0 ? 0 : written.value);
  if (written.ok() && done == text.size()) return;
  // Nothing more is written: a log with a gap would not say where it is.
  std::size_t first_lost = 0;
  while (first_lost < ends.size() && ends[first_lost].first <= done) ++first_lost;
  write_failed_ = true;
  failed_error_ = written.error;
  failed_from_ = ends[first_lost].second;
  lost_lines_ += static_cast<long>(ends.size() - first_lost);
  partial_line_ = done > (first_lost == 0 ? 0 : ends[first_lost - 1].first);
}

std::string ByteLog::WriteFailure() {
  if (!write_failed_) return {};
  const std::string why =
      failed_error_ != 0 ? std::generic_category().message(failed_error_) : "the file took no more";
  // The first 11 characters of the timestamp are the date and a blank, so just the time of day
  // remains.
  const std::string text = "the byte log could not be written from " +
                           Timestamp(failed_from_).substr(11) + " on: " + why + "; " +
                           std::to_string(lost_lines_) +
                           (lost_lines_ == 1 ? " event" : " events") + " lost";
  // Once, as the last line, should the file take it after all.
  if (fd_ >= 0 && !failure_noted_) {
    // Set before the attempt, so a second call does not append the note again, whether or not the
    // file took it.
    failure_noted_ = true;
    // The leading line break ends a line that was cut short, so the note starts on a line of its
    // own.
    WriteAll(fd_, std::string(partial_line_ ? "\n" : "") + Timestamp(clock_()) + " " + text + "\n");
  }
  return text;
}

namespace {

// "YYYY-MM-DD HH:MM:SS" of a second, local time.
std::string LocalSecond(std::time_t seconds) {
  const std::tm local = LocalTime(seconds);
  char text[32];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return std::string(text, n);
}

void AppendMillis(std::string& out, std::chrono::system_clock::time_point when) {
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000;
  if (millis < 0) millis += 1000;
  const char digits[] = {'.', static_cast<char>('0' + millis / 100), static_cast<char>('0' + millis / 10 % 10),
                         static_cast<char>('0' + millis % 10)};
  out.append(digits, sizeof digits);
}

}  // namespace

std::string ByteLog::Timestamp(std::chrono::system_clock::time_point when) {
  std::string text = LocalSecond(std::chrono::system_clock::to_time_t(when));
  AppendMillis(text, when);
  return text;
}

void ByteLog::AppendTimestamp(std::string& out, Time when) {
  // The date and time of day only when the second changes: a flood's
  // lines share most of them.
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  if (stamp_second_.empty() || seconds != stamp_of_) {
    stamp_second_ = LocalSecond(seconds);
    stamp_of_ = seconds;
  }
  out += stamp_second_;
  AppendMillis(out, when);
}

void ByteLog::Add(std::string_view event) {
  if (fd_ < 0) return;
  lines_.push_back({clock_(), std::string(event)});
}

}  // namespace tov
