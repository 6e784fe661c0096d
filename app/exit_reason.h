// The line left on standard error when the program ends from the error
// dialog (Esc or the close box).
//
// The dialog says only the German table text, and once the terminal is
// given back nothing of it is left. This line, printed after the give-back,
// names the port, the device it maps to, the error's number and text, and
// the system's reason where there was one:
//
//   tovirelan: COM2 = /dev/ttyUSB0: 70 Zugriff verweigert (Permission
//   denied; the user is not in the group dialout)
//
// For 53 (the command line named no port COM1 to COM4) it says so instead,
// and how a device is mapped to a port in the user's shell, with the
// argument itself where it names a device (PortMappingHint, system_port.h):
//
//   tovirelan: "/dev/ttyUSB0" names no port (COM1 to COM4): 53 Datei nicht
//   gefunden; map a device to a port: TOVIRELAN_COM1=/dev/ttyUSB0 tovirelan
//   tovirelan: "/COM7" names no port (COM1 to COM4): 53 Datei nicht
//   gefunden; COM5 and above are reached through TOVIRELAN_COM1..4: set
//   TOVIRELAN_COM1=COM7 (cmd) or $env:TOVIRELAN_COM1="COM7" (PowerShell)
//
// Everything that comes from outside (the device, the argument) is made
// printable first. The line is UTF-8, without its line break.
#pragma once

#include <string>
#include <string_view>

namespace tov {

struct ExitFacts {
  std::string_view port_name;     // PortName, CP437
  int port = 0;                   // 1 to 4 when PortName names one, else 0
  std::string_view device;        // what stands behind the port (bytes as found)
  int number = 0;                 // the error's number
  std::string_view text;          // its dialog text, CP437
  std::string_view reason;        // the system's reason; may be empty
  std::string_view command_tail;  // as the program was given it, CP437
};

std::string ExitReasonLine(const ExitFacts& facts);

// 1 to 4 for "COM1" to "COM4" (PortName is in capitals), else 0.
int PortNumberOf(std::string_view port_name);

}  // namespace tov
