#include "app/byte_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <system_error>

#include "platform/runtime/sys_call.h"
#include "platform/text_mode/cp437.h"

namespace tov {
namespace {

constexpr mode_t kNewLogMode = 0600;
constexpr std::string_view kNotRegular = "not a regular file";

std::string SystemText(int error) { return std::generic_category().message(error); }

}  // namespace

ByteLog::ByteLog() : ByteLog([] { return std::chrono::system_clock::now(); }) {}

ByteLog::ByteLog(Clock clock) : clock_(std::move(clock)) {}

ByteLog::~ByteLog() {
  Flush();
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> ByteLog::Open(const std::string& path) {
  if (path.empty()) return SystemText(ENOENT);
  // A device must never be opened for writing here (a serial port would
  // have its lines raised by the open alone), nor a FIFO waited on.
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return std::string(kNotRegular);
  const SysResult opened = Sys("open", [&] {
    return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                  kNewLogMode);
  });
  if (!opened.ok()) return SystemText(opened.error);
  FdGuard fd(static_cast<int>(opened.value));
  // Whatever the path named between the look and the open.
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::string(kNotRegular);
  fd_ = fd.release();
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
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000;
  std::tm local{};
  ::localtime_r(&seconds, &local);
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
