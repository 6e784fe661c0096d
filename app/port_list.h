// What --list and -l print: one line per serial device the system has,
// found without opening any (port_listing.h), and the ports of COM1 to
// COM4 that map to it now:
//
//   /dev/ttyUSB0: FT232R USB UART (FTDI), ftdi_sio, USB 0403:6001,
//   serial A5XK3RJT,
//   /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A5XK3RJT-if00-port0;
//   COM1 (TOVIRELAN_COM1)
//   /dev/ttyS0: serial8250; COM2 (by default)
//
// (each on one line), or "no serial devices found"; then one line for each
// port whose variable names a device that is not there:
//
//   COM3 (TOVIRELAN_COM3) = /dev/ttyUSB5: not present
//
// Every name is made printable first: a USB device chooses its own serial
// number and strings.
#pragma once

#include <string>
#include <vector>

#include "platform/serial_port/port_listing.h"

namespace tov {

inline constexpr std::string_view kNoSerialDevices = "no serial devices found";

// The lines (UTF-8, without line breaks).
std::vector<std::string> PortListLines(const std::vector<ListedPort>& ports,
                                       const std::vector<PortMapping>& missing = {});

// Prints the system's list on standard output and ends the process with
// exit code 0 (ProcessEnd, the screen not taken).
[[noreturn]] void ShowPortList();

}  // namespace tov
