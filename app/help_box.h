// The help box: six lines of 48 characters that name the command line's
// switches, printed at the terminal's cursor instead of running the tool.
//
// The box is written without taking over the screen, so it stays below the
// command that started the program: in light grey on black on a terminal,
// as plain UTF-8 text to a pipe. No screen is saved and no port touched.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/serial_port/system_port.h"

namespace tov {

inline constexpr std::size_t kHelpBoxWidth = 48;

// The six lines, CP437.
const std::array<std::string_view, 6>& HelpBoxLines();

// Prints the box and ends the process with exit code 0 (ProcessEnd, the
// screen not taken).
[[noreturn]] void ShowHelpBox();

// What --help and -h add below the box: a few English lines, the keys
// first, then mapping a device to a port, --list, the byte log and (on
// Linux) the manual, each under 80 characters, plain ASCII; the commands
// as the user's shells take them (on Windows cmd's and PowerShell's).
std::vector<std::string> UsageLines(UserShells shells = SystemShells());

// The box, then the usage lines; ends as ShowHelpBox does.
[[noreturn]] void ShowHelpBoxAndUsage();

}  // namespace tov
