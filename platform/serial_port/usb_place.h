// Where a USB serial adapter sits in the machine's device tree, to find it
// again under a new name.
//
// A USB adapter plugged in again while its old device node is still held
// open (the program had not yet let go of the lost port, a dialog was up)
// gets a new name from its driver: ttyUSB0 comes back as ttyUSB1, and keeps
// that name. Its place, the USB interface it hangs off, is the same as
// before as long as it is plugged into the same socket, so the port is
// found again by that place (Linux only: sysfs).
#pragma once

#include <string>

namespace tov {

// The place of the tty `name` ("ttyUSB0") in the device tree under
// `sysfs_root` ("/sys"): the USB interface its device hangs off; empty
// when it is no USB device or has no device at all.
std::string UsbPlaceOfTty(const std::string& sysfs_root, const std::string& name);

// The name of the one tty at that place now; empty when there is none, or
// more than one.
std::string TtyAtUsbPlace(const std::string& sysfs_root, const std::string& place);

}  // namespace tov
