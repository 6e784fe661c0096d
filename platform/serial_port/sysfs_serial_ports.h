// The serial devices of a Linux system as sysfs describes them, read from
// a root directory (the machine's "/", or a tree a test builds): only
// directories, links and attribute files are read; no device is opened.
//
//   ROOT/sys/class/tty/NAME          a link to the tty's device directory
//   .../NAME/device                  present where hardware stands behind it
//   .../NAME/device/driver           a link whose name is the driver's (above
//                                    the serial-base bus's port and ctrl
//                                    devices of Linux 6.5 on)
//   .../NAME/type                    the serial core's UART type; 0 is none
//   an ancestor of the device with idVendor, idProduct: the USB device, with
//                                    serial, product and manufacturer where
//                                    the device gives them
//   ROOT/dev/serial/by-id/LINK       udev's link to ../../NAME
//
// ttyUSB and ttyACM devices are listed whenever they have a device; other
// ttys only when the serial core reports a UART type other than 0 (the
// 8250 driver makes ttyS0 to ttyS3 whether a UART is there or not).
#pragma once

#include <string>
#include <vector>

#include "platform/serial_port/port_listing.h"

namespace tov {

// The devices under root ("" for the machine's own), USB serial adapters
// first, then modem-class devices, then the rest, each group by number;
// with the mappings whose device is the same file, read through its links
// under root.
std::vector<ListedPort> SysfsSerialPorts(const std::string& root,
                                         const std::vector<PortMapping>& mappings);

// The mappings set by a variable to a path that leads to no file under
// root (an adapter not plugged in, a by-id link left behind, a typo);
// loop, a remote port and an empty value are no paths and never missing.
std::vector<PortMapping> SysfsMissingDevices(const std::string& root,
                                             const std::vector<PortMapping>& mappings);

}  // namespace tov
