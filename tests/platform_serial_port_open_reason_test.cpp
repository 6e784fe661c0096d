// Why a port could not be opened: the system's text, and the hint that
// the device's group would grant it to a user who is not in that group.
#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "platform/serial_port/open_reason.h"

namespace tov {
namespace {

// The hint is expected only if the group bits allow both reading and writing and the user is
// neither the owner nor in the group. So 0660 with groups 1000 and 24 gives it, while 0640 lacks
// group write and gives none. For an owner the system checks the owner bits alone, so joining the
// group would change nothing.
TEST(OpenReason, TheGroupHintOnlyWhereTheGroupWouldGrantIt) {
  constexpr uid_t kUser = 1000;
  constexpr gid_t kDialout = 20;
  const struct {
    const char* name;
    mode_t mode;
    uid_t owner;
    std::vector<gid_t> groups;
    const char* hint;
  } cases[] = {
      {"not in the group", 0660, 0, {1000, 24}, "; the user is not in the group dialout"},
      {"in the group", 0660, 0, {1000, kDialout}, ""},
      {"the group may only read", 0640, 0, {1000}, ""},
      {"the group may not use it at all", 0600, 0, {1000}, ""},
      {"the user owns it", 0660, kUser, {1000}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    struct stat info {};
    info.st_mode = S_IFCHR | c.mode;
    info.st_uid = c.owner;
    info.st_gid = kDialout;
    EXPECT_EQ(NotInGroupHint(info, kUser, c.groups, "dialout"), c.hint);
  }
}

TEST(OpenReason, TheSystemsTextAndWhoHoldsThePort) {
  EXPECT_EQ(OpenFailureReason(ENOENT, nullptr), "No such file or directory");
  EXPECT_EQ(OpenFailureReason(EACCES, nullptr), "Permission denied");
  EXPECT_EQ(OpenFailureReason(EWOULDBLOCK, nullptr),
            "another program holds the port (it has locked it)");
  EXPECT_EQ(OpenFailureReason(EBUSY, nullptr),
            "Device or resource busy; another program holds the port");
}

}  // namespace
}  // namespace tov
