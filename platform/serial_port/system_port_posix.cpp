#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <map>
#include <string>

#include "platform/runtime/run_time_error.h"
#include "platform/serial_port/system_port.h"
#include "platform/serial_port/tty_device.h"
#include "platform/serial_port/usb_place.h"

namespace tov {
namespace {

constexpr const char* kSysfs = "/sys";

// The USB place of each device path as of its last open, so a port whose
// adapter came back under a new name is found there (usb_place.h). Used on
// the main thread only, as every open.
std::map<std::string, std::string>& KnownPlaces() {
  static std::map<std::string, std::string> places;
  return places;
}

void RememberPlace(const std::string& device) {
  char resolved[PATH_MAX];
  if (::realpath(device.c_str(), resolved) == nullptr) return;
  const std::string node = resolved;
  const std::string place = UsbPlaceOfTty(kSysfs, node.substr(node.rfind('/') + 1));
  if (!place.empty()) KnownPlaces()[device] = place;
}

bool PathExists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

std::string UsualPortDevice(int port) { return "/dev/ttyS" + std::to_string(port - 1); }

std::string_view ExampleDevice() { return "/dev/ttyUSB0"; }

std::string PortMappingHint(std::string_view tail) {
  // A tail that is one device path ("/dev/...", no blanks) is the device
  // the user meant; the example then maps that one.
  const bool names_device = tail.starts_with("/dev/") && tail.find(' ') == std::string_view::npos;
  return "map a device to a port: TOVIRELAN_COM1=" +
         std::string(names_device ? tail : ExampleDevice()) + " tovirelan";
}

std::string ReachPortHint(int) {
  return "the command line reaches only COM1 to COM4; map a device to one: TOVIRELAN_COM1=" +
         std::string(ExampleDevice()) + " tovirelan";
}

UserShells SystemShells() { return UserShells::kPosix; }

std::unique_ptr<UartDevice> OpenSystemPort(const std::string& device) {
  try {
    std::unique_ptr<UartDevice> opened = TtyDevice::Open(device);
    RememberPlace(device);
    return opened;
  } catch (const RunTimeError& failure) {
    // The path is gone: a USB adapter that came back under a new name is
    // still the port, if it sits where the path's adapter sat.
    const auto known = KnownPlaces().find(device);
    if (failure.number != error::kNotAvailable || known == KnownPlaces().end() ||
        PathExists(device))
      throw;
    const std::string name = TtyAtUsbPlace(kSysfs, known->second);
    if (name.empty()) throw;
    return TtyDevice::Open("/dev/" + name);
  }
}

}  // namespace tov
