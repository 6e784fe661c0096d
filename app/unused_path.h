// A device on the command line besides the port ("/COM2 /dev/ttyUSB0"):
// the command line chooses the port and nothing else, so the device was
// not used, and the program ran on what COM2 maps to. At the end, one line
// on standard error says so and how to map it:
//
//   tovirelan: "/dev/ttyUSB0" on the command line was not used (it chooses
//   only the port); map it: TOVIRELAN_COM2=/dev/ttyUSB0 tovirelan /COM2
//
// (on one line). A device is a word of the tail that starts with "/dev/" or
// "rfc2217://". A tail that names no port gets the line for 53 instead
// (exit_reason.h), which says the same for its argument.
#pragma once

#include <string>
#include <string_view>

namespace tov {

// The line (UTF-8, without its line break), or empty when the tail holds
// no device or PortName is none of COM1 to COM4.
std::string UnusedPathLine(std::string_view command_tail, std::string_view port_name);

}  // namespace tov
