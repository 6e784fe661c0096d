/*
 * Checks the path by name before the open and the descriptor again after it, so the file handed
 * out was found regular once it was open. A path whose lookup fails still goes on to the open,
 * which creates the file or sets the errno for the reason.
 */
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "platform/runtime/log_file.h"

namespace tov {
namespace {

constexpr const char* kNotRegular = "not a regular file";

std::string SystemText(int error) { return std::generic_category().message(error); }

bool IsRegular(unsigned short mode) { return (mode & _S_IFMT) == _S_IFREG; }

}  // namespace

std::variant<int, std::string> OpenLogFile(const std::string& path) {
  if (path.empty()) return SystemText(ENOENT);
  struct _stat64 info {};
  // A device name (COM1, NUL, CON) is no regular file either.
  if (::_stat64(path.c_str(), &info) == 0 && !IsRegular(info.st_mode)) return std::string(kNotRegular);
  // Binary mode keeps line feeds as written, and child processes do not inherit the descriptor.
  const int fd = ::_open(path.c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                         _S_IREAD | _S_IWRITE);
  if (fd < 0) return SystemText(errno);
  if (::_fstat64(fd, &info) != 0 || !IsRegular(info.st_mode)) {
    ::_close(fd);
    return std::string(kNotRegular);
  }
  return fd;
}

void CloseLogFile(int fd) { ::_close(fd); }

std::tm LocalTime(std::time_t seconds) {
  std::tm local{};
  ::localtime_s(&local, &seconds);
  return local;
}

}  // namespace tov
