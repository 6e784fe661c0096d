// A file that a log appends to, opened the same way on every system.
//
// OpenLogFile opens `path` for appending, never truncating it, and creates
// it (readable and writable by the user only) when it is new. A path that
// names anything but a regular file (a device, a FIFO) is refused without
// being opened for writing: a serial port would have its lines raised by
// the open alone. log_file_posix.cpp and log_file_win.cpp are the two
// systems' parts.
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
