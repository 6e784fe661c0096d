// The system's own serial ports: the part of the port table that differs
// between Linux (system_port_posix.cpp: the tty driver, tty_device.h) and
// Windows (system_port_win.cpp: the comm API, com_device.h).
#pragma once

#include <memory>
#include <string>

#include "platform/serial_port/rfc2217_device.h"
#include "platform/serial_port/uart_device.h"

namespace tov {

// The device of COMn when no variable names one: /dev/ttyS<n-1> on Linux,
// \\.\COMn on Windows.
std::string UsualPortDevice(int port);

// Opens a device of the system by name with the fixed line settings;
// failures as OpenPort (port_table.h) describes them.
std::unique_ptr<UartDevice> OpenSystemPort(const std::string& device);

// Opens a remote port over RFC 2217 through the system's sockets.
std::unique_ptr<UartDevice> OpenRemotePort(const RemotePortAddress& address);

}  // namespace tov
