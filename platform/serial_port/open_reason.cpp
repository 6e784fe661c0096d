/*
 * Turns the errno of a failed open into one line of text. OpenFailureReason starts from the
 * system's words, or from fixed words for a lock, and appends what two look-ups find: PortHolders
 * walks /proc for other processes with the same device open, and NotInGroupHint compares the
 * device's mode, owner and group with the process's. A directory or file that cannot be read only
 * makes the text shorter or less exact.
 */
#include "platform/serial_port/open_reason.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

namespace tov {
namespace {

// The process's groups: the effective one and the supplementary ones.
std::vector<gid_t> ProcessGroups() {
  // POSIX leaves open whether getgroups reports the effective group, so it goes in first; a
  // duplicate does not matter to the search.
  std::vector<gid_t> groups{::getegid()};
  const int count = ::getgroups(0, nullptr);
  if (count > 0) {
    std::vector<gid_t> more(static_cast<std::size_t>(count));
    const int got = ::getgroups(count, more.data());
    if (got > 0) groups.insert(groups.end(), more.begin(), more.begin() + got);
  }
  return groups;
}

// The group's name, or its number where it has none.
std::string GroupName(gid_t gid) {
  std::vector<char> buffer(1024);
  group entry{};
  group* found = nullptr;
  // Doubles from 1024 up to a last try with 65536 bytes; if that fails too, found stays null and
  // the number is returned.
  while (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
         buffer.size() < (1u << 16))
    buffer.resize(buffer.size() * 2);
  return found != nullptr && found->gr_name != nullptr ? std::string(found->gr_name)
                                                       : std::to_string(gid);
}

// A process's command name (/proc/PID/comm), or "?".
std::string CommandName(const std::string& pid) {
  const int fd = ::open(("/proc/" + pid + "/comm").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "?";
  char text[64];
  const ssize_t n = ::read(fd, text, sizeof text);
  ::close(fd);
  if (n <= 0) return "?";
  std::string name(text, static_cast<std::size_t>(n));
  while (!name.empty() && (name.back() == '\n' || name.back() == '\0')) name.pop_back();
  return name.empty() ? "?" : name;
}

bool HasOpen(const std::string& pid, dev_t device) {
  const std::string fds = "/proc/" + pid + "/fd";
  DIR* dir = ::opendir(fds.c_str());
  if (dir == nullptr) return false;
  bool found = false;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    struct stat info {};
    // stat follows the descriptor's link to the device itself, so the device number matches
    // whatever path it was opened by. A descriptor closed meanwhile just fails here.
    if (::stat((fds + "/" + entry->d_name).c_str(), &info) == 0 && S_ISCHR(info.st_mode) &&
        info.st_rdev == device) {
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

}  // namespace

std::string PortHolders(dev_t device) {
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return {};
  const std::string own = std::to_string(::getpid());
  std::string holders;
  while (const dirent* entry = ::readdir(proc)) {
    const std::string pid = entry->d_name;
    // Only all-digit names are processes; this one is left out, as its own descriptors are no
    // other holder.
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == own)
      continue;
    if (!HasOpen(pid, device)) continue;
    holders += (holders.empty() ? "" : " and ") + CommandName(pid) + ", pid " + pid;
  }
  ::closedir(proc);
  return holders;
}

std::string NotInGroupHint(const struct stat& info, uid_t user, std::span<const gid_t> groups,
                           std::string_view group_name) {
  // Both bits are needed: mode 0660 passes, 0640 does not.
  const bool group_may_use = (info.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
  // For the owner the system checks the owner bits alone, so joining the group would change
  // nothing.
  if (!group_may_use || info.st_uid == user) return {};
  if (std::find(groups.begin(), groups.end(), info.st_gid) != groups.end()) return {};
  return "; the user is not in the group " + std::string(group_name);
}

std::string OpenFailureReason(int error, const struct stat* info) {
  // Who holds the port says more than errno's words.
  const std::string holders =
      (error == EWOULDBLOCK || error == EBUSY) && info != nullptr ? PortHolders(info->st_rdev) : "";
  // Returns before the system's text is fetched; for EBUSY the holders are appended to that text
  // instead.
  if (error == EWOULDBLOCK)
    return holders.empty() ? "another program has locked the port" : "held by " + holders;
  // The system's own text for the number (thread-safe, unlike strerror).
  std::string reason = std::generic_category().message(error);
  if ((error == EACCES || error == EPERM) && info != nullptr) {
    const std::vector<gid_t> groups = ProcessGroups();
    reason += NotInGroupHint(*info, ::geteuid(), groups, GroupName(info->st_gid));
  }
  if (error == EBUSY)
    reason += holders.empty() ? "; another program holds the port" : "; held by " + holders;
  return reason;
}

}  // namespace tov
