// A file that a log appends to, opened the same way on every system.
//
// OpenLogFile opens `path` for appending, never truncating it, and creates
// it (readable and writable by the user only) when it is new. A path that
// names anything but a regular file (a device, a FIFO) is refused, and no
// device is ever opened through it, even when the path is changed while it
// is being opened: a serial port would have its lines raised by the open
// alone. On Linux the kernel's own files (procfs, sysfs) are refused too,
// and no file is created through a symbolic link that points nowhere.
// log_file_posix.cpp and log_file_win.cpp are the two systems' parts.
#pragma once

#include <ctime>
#include <string>
#include <variant>

namespace tov {

// The descriptor (for WriteAll, sys_call.h), or the reason in words.
std::variant<int, std::string> OpenLogFile(const std::string& path);

// Closes what OpenLogFile gave.
void CloseLogFile(int fd);

// The local time of `seconds`.
std::tm LocalTime(std::time_t seconds);

}  // namespace tov
