#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/runtime/log_file.h"
#include "platform/runtime/sys_call.h"

namespace tov {
namespace {

constexpr mode_t kNewLogMode = 0600;
constexpr const char* kNotRegular = "not a regular file";

std::string SystemText(int error) { return std::generic_category().message(error); }

}  // namespace

std::variant<int, std::string> OpenLogFile(const std::string& path) {
  if (path.empty()) return SystemText(ENOENT);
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
  return fd.release();
}

void CloseLogFile(int fd) { ::close(fd); }

std::tm LocalTime(std::time_t seconds) {
  std::tm local{};
  ::localtime_r(&seconds, &local);
  return local;
}

}  // namespace tov
