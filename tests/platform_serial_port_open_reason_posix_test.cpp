// Why a port could not be opened: the system's text, and the hint that
// the device's group would grant it to a user who is not in that group.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/serial_port/open_reason.h"

namespace tov {
namespace {

// The rows vary the mode, the owner and the user's groups around one case that earns the hint:
// 0660, owned by root, with group 20 missing from {1000, 24}. With 0640 the group lacks write
// permission, so joining it would not help and the hint stays empty.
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

// With a null stat there is no device to search for holders, so the text depends on the errno
// alone: EWOULDBLOCK replaces the system's words, EBUSY adds to them.
TEST(OpenReason, TheSystemsTextAndWhoHoldsThePort) {
  EXPECT_EQ(OpenFailureReason(ENOENT, nullptr), "No such file or directory");
  EXPECT_EQ(OpenFailureReason(EACCES, nullptr), "Permission denied");
  EXPECT_EQ(OpenFailureReason(EWOULDBLOCK, nullptr), "another program has locked the port");
  EXPECT_EQ(OpenFailureReason(EBUSY, nullptr),
            "Device or resource busy; another program holds the port");
}

TEST(OpenReason, AProcessThatHoldsTheDeviceIsNamedWithItsPid) {
  // O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slave = ptsname(master);
  struct stat info {};
  // The slave's device number identifies the port; stat reads it without opening the slave, so no
  // holder exists yet.
  ASSERT_EQ(stat(slave.c_str(), &info), 0);
  EXPECT_EQ(PortHolders(info.st_rdev), "") << "nobody has it open yet";

  // The child writes to this pipe only after opening the slave and renaming itself, so the
  // parent's blocking read orders both before the lookup.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    const int fd = open(slave.c_str(), O_RDWR | O_NOCTTY);
    prctl(PR_SET_NAME, "port-holder");
    if (write(ready[1], fd >= 0 ? "y" : "n", 1) != 1) _exit(1);
    // Sleeping here keeps the descriptor open until the parent's SIGKILL.
    pause();
    _exit(0);
  }
  char answer = 0;
  ASSERT_EQ(read(ready[0], &answer, 1), 1);
  EXPECT_EQ(answer, 'y');
  EXPECT_EQ(PortHolders(info.st_rdev), "port-holder, pid " + std::to_string(holder));
  // Given the device's stat, the named holder takes the place of the general lock message.
  EXPECT_EQ(OpenFailureReason(EWOULDBLOCK, &info),
            "held by port-holder, pid " + std::to_string(holder));
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  close(master);
}

}  // namespace
}  // namespace tov
