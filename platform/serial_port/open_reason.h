// Why a port could not be opened, in words for the user.
//
// The dialog shows only the German table text ("Gerät nicht verfügbar",
// "Zugriff verweigert"), which cannot tell a wrong path from a missing
// adapter. The reason built here travels with the run-time error (its
// `reason`, run_time_error.h) to the line the program leaves on standard
// error after the dialog's Esc and to the byte log: the system's text for
// the errno, and for a refused permission the hint that helps most often,
// that the device's group would grant it and the user is not in that
// group (on Debian: dialout). A port that another program holds is named
// with that program where /proc shows it: "held by picocom, pid 4242".
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <span>
#include <string>
#include <string_view>

namespace tov {

// The reason for a failed call of the open with errno `error`; `info` is
// the device's status when it was read (nullptr when not).
std::string OpenFailureReason(int error, const struct stat* info);

// "; the user is not in the group <group_name>" when the device's group may
// read and write it, the user is not its owner and none of `groups` (the
// process's groups) is the device's group; empty otherwise.
// The other processes that have the character device `device` open, as
// /proc shows them: "picocom, pid 4242", several joined by " and "; empty
// when none can be seen (another user's processes are hidden from an
// ordinary user).
std::string PortHolders(dev_t device);

std::string NotInGroupHint(const struct stat& info, uid_t user, std::span<const gid_t> groups,
                           std::string_view group_name);

}  // namespace tov
