#include "platform/serial_port/open_reason.h"

#include <grp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

namespace tov {
namespace {

// The process's groups: the effective one and the supplementary ones.
std::vector<gid_t> ProcessGroups() {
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
  while (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
         buffer.size() < (1u << 16))
    buffer.resize(buffer.size() * 2);
  return found != nullptr && found->gr_name != nullptr ? std::string(found->gr_name)
                                                       : std::to_string(gid);
}

}  // namespace

std::string NotInGroupHint(const struct stat& info, uid_t user, std::span<const gid_t> groups,
                           std::string_view group_name) {
  const bool group_may_use = (info.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
  if (!group_may_use || info.st_uid == user) return {};
  if (std::find(groups.begin(), groups.end(), info.st_gid) != groups.end()) return {};
  return "; the user is not in the group " + std::string(group_name);
}

std::string OpenFailureReason(int error, const struct stat* info) {
  // A lock that another program holds says nothing useful in errno's words.
  if (error == EWOULDBLOCK) return "another program holds the port (it has locked it)";
  // The system's own text for the number (thread-safe, unlike strerror).
  std::string reason = std::generic_category().message(error);
  if ((error == EACCES || error == EPERM) && info != nullptr) {
    const std::vector<gid_t> groups = ProcessGroups();
    reason += NotInGroupHint(*info, ::geteuid(), groups, GroupName(info->st_gid));
  }
  if (error == EBUSY) reason += "; another program holds the port";
  return reason;
}

}  // namespace tov
