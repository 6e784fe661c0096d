#include "app/byte_log.h"

#include <cstdio>
#include <ctime>
#include <utility>
#include <variant>

#include "platform/runtime/log_file.h"
#include "platform/runtime/sys_call.h"
#include "platform/text_mode/cp437.h"

namespace tov {

ByteLog::ByteLog() : ByteLog([] { return std::chrono::system_clock::now(); }) {}

ByteLog::ByteLog(Clock clock) : clock_(std::move(clock)) {}

ByteLog::~ByteLog() {
  Flush();
  if (fd_ >= 0) CloseLogFile(fd_);
}

std::optional<std::string> ByteLog::Open(const std::string& path) {
  std::variant<int, std::string> opened = OpenLogFile(path);
  if (auto* reason = std::get_if<std::string>(&opened)) return std::move(*reason);
  fd_ = std::get<int>(opened);
  return std::nullopt;
}

void ByteLog::PortOpened(std::string_view port_cp437, std::string_view device) {
  Add("open " + Cp437ToUtf8(port_cp437) + " = " + PrintableUtf8(device));
}

void ByteLog::Sent(std::uint8_t byte) { Add("sent " + std::to_string(byte)); }

void ByteLog::Received(std::uint8_t byte, bool line_error) {
  Add("received " + std::to_string(byte) + (line_error ? " with a line error" : ""));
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

void ByteLog::Flush() {
  if (fd_ < 0 || pending_.empty()) return;
  WriteAll(fd_, pending_);
  pending_.clear();
}

std::string ByteLog::Timestamp(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                          when.time_since_epoch()).count() % 1000;
  const std::tm local = LocalTime(seconds);
  char text[32];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  char fraction[8];
  std::snprintf(fraction, sizeof fraction, ".%03d",
                static_cast<int>(millis < 0 ? millis + 1000 : millis));
  return std::string(text, n) + fraction;
}

void ByteLog::Add(std::string_view event) {
  if (fd_ < 0) return;
  pending_ += Timestamp(clock_());
  pending_ += ' ';
  pending_ += event;
  pending_ += '\n';
}

}  // namespace tov
