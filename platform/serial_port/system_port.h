// The system's own serial ports: the part of the port table that differs
// between Linux (system_port_posix.cpp: the tty driver, tty_device.h) and
// Windows (system_port_win.cpp: the comm API, com_device.h).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/serial_port/uart_device.h"

namespace tov {

// The device of COMn when no variable names one: /dev/ttyS<n-1> on Linux,
// COMn on Windows (opened as \\.\COMn, shown as the user writes it).
std::string UsualPortDevice(int port);

// The device a hint names when the command line named none of its own:
// /dev/ttyUSB0 on Linux, COM7 on Windows.
std::string_view ExampleDevice();

// The end of the line after the error dialog when the command line named
// no port COM1 to COM4: how a device is reached through the port table, in
// the user's shell. tail is the command tail without its outer blanks, as
// printable UTF-8; a device it names is the one the hint maps.
//   Linux:   map a device to a port: TOVIRELAN_COM1=/dev/ttyUSB0 tovirelan
//   Windows: COM5 and above are reached through TOVIRELAN_COM1..4:
//            set TOVIRELAN_COM1=COM7, then tovirelan (cmd), or
//            $env:TOVIRELAN_COM1="COM7"; .\tovirelan (PowerShell)
std::string PortMappingHint(std::string_view tail);

// The end of the line for a command line whose "COM" had more digits than
// the one the port takes ("/COM12" is COM1): how COMn is reached instead.
//   Linux:   the command line reaches only COM1 to COM4; map a device to
//            one: TOVIRELAN_COM1=/dev/ttyUSB0 tovirelan
//   Windows: to reach COM12: set TOVIRELAN_COM1=COM12, then tovirelan
//            (cmd), or $env:TOVIRELAN_COM1="COM12"; .\tovirelan (PowerShell)
std::string ReachPortHint(int number);

// The shells the user types commands into: a POSIX shell on Linux, cmd and
// PowerShell on Windows. What the program teaches is written for them.
enum class UserShells { kPosix, kWindows };
UserShells SystemShells();

// Opens a device of the system by name with the fixed line settings;
// failures as OpenPort (port_table.h) describes them. What the path's
// earlier opens found goes with it: its USB adapter is opened wherever it
// is now, under any name, and another adapter at the path is refused
// (usb_place.h); a pseudo-terminal that hung up there is never opened
// again, as its number may now be another program's (Linux).
std::unique_ptr<UartDevice> OpenSystemPort(const std::string& device);

}  // namespace tov
