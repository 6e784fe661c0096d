// The port table: which device stands behind COM1 to COM4.
//
// TOVIRELAN_COM1 ... TOVIRELAN_COM4 name the device (a path such as
// /dev/ttyUSB0 or a /dev/serial/by-id/ link, "loop" for the built-in
// loopback plug, or rfc2217://HOST:PORT for a remote port on a device
// server). Unset, COMn is the system's own port: /dev/ttyS<n-1> on Linux,
// COMn on Windows, opened as \\.\COMn (system_port.h). Set but empty, or a remote port
// that is not well-formed, the port is not present.
#pragma once

#include <memory>
#include <string>

#include "platform/serial_port/uart_device.h"

namespace tov {

inline constexpr const char* kLoopbackName = "loop";

// The device name for port 1 to 4 ("loop", a path, or empty: not present).
std::string PortDevice(int port);

// Opens port 1 to 4 with the fixed line settings (1200 baud, 8N1, raw, no
// flow control); the caller raises DTR and RTS. Fails with run-time error
// 68 "Gerät nicht verfügbar" (no such device, not a terminal device, no
// hardware behind it; a pseudo-terminal that hung up earlier, another USB
// adapter under the name of the port's own; a remote port not well-formed,
// not reached, or without the Com Port option), 70 "Zugriff verweigert" (permission refused) or
// 55 "Datei bereits geöffnet" (another program holds the port).
std::unique_ptr<UartDevice> OpenPort(int port);

}  // namespace tov
