// The log's file on Linux (see log_file.h).
//
// No device is ever opened through the log's path, whatever it names and
// however it is changed meanwhile: opening a serial port alone raises its
// DTR. So the path is first opened with O_PATH, which follows symbolic
// links (a link to the log is fine) but opens nothing (no driver sees it);
// that descriptor is checked (a regular file, not a file of the kernel's
// on procfs or sysfs); and then that very inode is opened for appending,
// through /proc/self/fd, so whatever the path names by then does not
// matter. A path that names nothing is created with O_CREAT | O_EXCL,
// which never follows a symbolic link: a dangling link is refused, not
// followed to create whatever it points at.
//
// O_NOFOLLOW with a check of the opened descriptor was the other way, and
// not taken: it opens a device named directly (or reached through a
// directory link swapped meanwhile) before the check can refuse it, and it
// refuses every symbolic link to a log.
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <system_error>

#include "platform/runtime/log_file.h"
#include "platform/runtime/sys_call.h"

namespace tov {
namespace {

constexpr mode_t kNewLogMode = 0600;
constexpr int kAppend = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
constexpr const char* kNotRegular = "not a regular file";
constexpr const char* kKernelFile = "a file of the kernel (procfs, sysfs), not a log";
constexpr const char* kDanglingLink = "a symbolic link to nothing (no file is made through it)";
constexpr const char* kNoProc = "cannot be opened safely without /proc";

// The file systems whose files are the kernel's settings and state.
constexpr std::array<unsigned long, 7> kKernelFileSystems = {
    PROC_SUPER_MAGIC, SYSFS_MAGIC,        DEBUGFS_MAGIC,      TRACEFS_MAGIC,
    SECURITYFS_MAGIC, CGROUP_SUPER_MAGIC, CGROUP2_SUPER_MAGIC};

std::string SystemText(int error) { return std::generic_category().message(error); }

// Why the file open on fd cannot be the log; empty when it can.
std::string RefusalOf(int fd, struct stat& info) {
  if (::fstat(fd, &info) != 0) return SystemText(errno);
  if (!S_ISREG(info.st_mode)) return kNotRegular;
  struct statfs file_system {};
  if (::fstatfs(fd, &file_system) != 0) return SystemText(errno);
  const auto type = static_cast<unsigned long>(file_system.f_type);
  if (std::find(kKernelFileSystems.begin(), kKernelFileSystems.end(), type) !=
      kKernelFileSystems.end())
    return kKernelFile;
  return {};
}

// The file open on fd, opened again for appending; it is checked
// again, so the descriptor given out is that file's.
std::variant<int, std::string> Reopen(int fd, const struct stat& checked) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const SysResult opened = Sys("open", [&] { return ::open(self.c_str(), kAppend); });
  if (!opened.ok()) return opened.error == ENOENT ? std::string(kNoProc) : SystemText(opened.error);
  FdGuard log(static_cast<int>(opened.value));
  struct stat info {};
  if (std::string refused = RefusalOf(log.get(), info); !refused.empty()) return refused;
  if (info.st_dev != checked.st_dev || info.st_ino != checked.st_ino) return std::string(kNoProc);
  return log.release();
}

}  // namespace

std::variant<int, std::string> OpenLogFile(const std::string& path) {
  if (path.empty()) return SystemText(ENOENT);
  // Twice at most: a file made by someone else between the look and the
  // creation is opened as if it had been there.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const SysResult found = Sys("open", [&] { return ::open(path.c_str(), O_PATH | O_CLOEXEC); });
    if (found.ok()) {
      const FdGuard file(static_cast<int>(found.value));
      struct stat info {};
      if (std::string refused = RefusalOf(file.get(), info); !refused.empty()) return refused;
      return Reopen(file.get(), info);
    }
    if (found.error != ENOENT) return SystemText(found.error);
    const SysResult made = Sys("open", [&] {
      return ::open(path.c_str(), kAppend | O_CREAT | O_EXCL | O_NOFOLLOW, kNewLogMode);
    });
    if (made.ok()) {
      FdGuard log(static_cast<int>(made.value));
      struct stat info {};
      if (std::string refused = RefusalOf(log.get(), info); !refused.empty()) return refused;
      return log.release();
    }
    if (made.error != EEXIST) return SystemText(made.error);
    // Something is there now. A symbolic link that O_PATH found no file
    // behind points nowhere.
    struct stat link {};
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode) &&
        ::stat(path.c_str(), &link) != 0)
      return std::string(kDanglingLink);
  }
  return SystemText(ENOENT);
}

void CloseLogFile(int fd) { ::close(fd); }

std::tm LocalTime(std::time_t seconds) {
  std::tm local{};
  ::localtime_r(&seconds, &local);
  return local;
}

}  // namespace tov
