// Which USB serial adapter a tty is, and where it sits in the machine's
// device tree, to find the port's adapter again when it comes back.
//
// A USB adapter plugged in again gets a name from its driver that need not
// be its old one: the next free ttyUSB number (its old one is taken while
// a descriptor of the dead device is still open, or by another adapter
// plugged in meanwhile), and it may be plugged into another socket. So an
// adapter is known by what it is: the USB device's vendor and product, its
// serial number, and the interface the port is on (an adapter with several
// ports has one interface per port), as the /dev/serial/by-id/ names have
// it. An adapter without a serial number cannot be told from another of
// its kind: it is known by its vendor and product and its place (the USB
// interface it hangs off, the same for as long as it is plugged into the
// same socket). Linux only: sysfs.
#pragma once

#include <string>

namespace tov {

struct UsbAdapter {
  std::string vendor;     // "0403"
  std::string product;    // "6001"
  std::string serial;     // empty: the device has no serial number
  std::string interface;  // "1.0": configuration and interface
  std::string place;      // the interface's path in sysfs; empty: no USB tty
};

// The place of the tty `name` ("ttyUSB0") in the device tree under
// `sysfs_root` ("/sys"): the USB interface its device hangs off; empty
// when it is no USB device or has no device at all.
std::string UsbPlaceOfTty(const std::string& sysfs_root, const std::string& name);

// The adapter of the tty `name`; its place is empty when it is none.
UsbAdapter UsbAdapterOfTty(const std::string& sysfs_root, const std::string& name);

// Whether `now` is the adapter `known`: the same vendor, product and
// interface, and the same serial number, or where `known` has none, the
// same place.
bool IsSameAdapter(const UsbAdapter& known, const UsbAdapter& now);

// For the user: "0403:6001 serial A600ABCD", "0403:6001 at 1-1:1.0".
std::string DescribeAdapter(const UsbAdapter& adapter);

// Where the port whose adapter was `known` is now. `tty_now` is the tty its
// path leads to now (empty: to nothing). The tty to open (the one at the
// path when it is the adapter, else the one tty anywhere that is), or
// else, when the path leads to another device, the reason not to open it;
// both empty when the adapter is not there and nothing else has its name.
struct AdapterSearch {
  std::string tty;
  std::string refused;
};
AdapterSearch FindAdapter(const std::string& sysfs_root, const UsbAdapter& known,
                          const std::string& tty_now, const std::string& path);

}  // namespace tov
