#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/serial_port/usb_place.h"

namespace tov {
namespace {

// The directory a path leads to with every link followed, or empty.
std::string ResolvedPath(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Parent(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// A sysfs attribute's first line, or empty.
std::string Attribute(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char text[256];
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0) return {};
  const std::string value(text, static_cast<std::size_t>(got));
  return value.substr(0, value.find('\n'));
}

// Every tty's name.
std::vector<std::string> TtyNames(const std::string& sysfs_root) {
  std::vector<std::string> names;
  DIR* dir = ::opendir((sysfs_root + "/class/tty").c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  return names;
}

}  // namespace

std::string UsbPlaceOfTty(const std::string& sysfs_root, const std::string& name) {
  if (name.empty()) return {};
  std::string device = ResolvedPath(sysfs_root + "/class/tty/" + name + "/device");
  if (device.empty()) return {};
  // A USB serial driver's port is a device of its own below the interface
  // (…/1-1:1.0/ttyUSB0); a CDC-ACM tty's device is the interface itself.
  if (BaseName(device) == name) device = Parent(device);
  // Only USB devices change their names this way; the standard ports all
  // share one platform device.
  if (device.find("/usb") == std::string::npos) return {};
  return device;
}

UsbAdapter UsbAdapterOfTty(const std::string& sysfs_root, const std::string& name) {
  const std::string place = UsbPlaceOfTty(sysfs_root, name);
  // An interface is named DEVICE:CONFIGURATION.INTERFACE ("1-1:1.0"), the
  // USB device it belongs to is its parent.
  const std::string interface_name = BaseName(place);
  const std::size_t colon = interface_name.find(':');
  if (colon == std::string::npos) return {};
  const std::string usb_device = Parent(place);
  return {.vendor = Attribute(usb_device + "/idVendor"),
          .product = Attribute(usb_device + "/idProduct"),
          .serial = Attribute(usb_device + "/serial"),
          .interface = interface_name.substr(colon + 1),
          .place = place};
}

bool IsSameAdapter(const UsbAdapter& known, const UsbAdapter& now) {
  if (known.place.empty() || now.place.empty()) return false;
  if (known.vendor != now.vendor || known.product != now.product ||
      known.interface != now.interface)
    return false;
  return known.serial.empty() ? known.place == now.place : known.serial == now.serial;
}

std::string DescribeAdapter(const UsbAdapter& adapter) {
  const std::string model = adapter.vendor + ":" + adapter.product;
  if (!adapter.serial.empty()) return model + " serial " + adapter.serial;
  return model + " at " + BaseName(adapter.place);
}

AdapterSearch FindAdapter(const std::string& sysfs_root, const UsbAdapter& known,
                          const std::string& tty_now, const std::string& path) {
  const UsbAdapter now = UsbAdapterOfTty(sysfs_root, tty_now);
  if (IsSameAdapter(known, now)) return {.tty = tty_now, .refused = {}};
  std::string found;
  int matches = 0;
  for (const std::string& name : TtyNames(sysfs_root)) {
    if (IsSameAdapter(known, UsbAdapterOfTty(sysfs_root, name))) {
      found = name;
      ++matches;
    }
  }
  // Two that both look like it (two adapters of a kind without serial
  // numbers would need one place): neither is known to be the port's.
  if (matches == 1) return {.tty = found, .refused = {}};
  if (tty_now.empty()) return {};
  return {.tty = {},
          .refused = path + " is now another device (" +
                     (now.place.empty() ? std::string("no USB adapter") : DescribeAdapter(now)) +
                     "); the port's adapter (" + DescribeAdapter(known) + ") is not plugged in"};
}

}  // namespace tov
