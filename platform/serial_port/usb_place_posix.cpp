#include <dirent.h>
#include <limits.h>
#include <stdlib.h>

#include <cstring>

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

}  // namespace

std::string UsbPlaceOfTty(const std::string& sysfs_root, const std::string& name) {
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

std::string TtyAtUsbPlace(const std::string& sysfs_root, const std::string& place) {
  if (place.empty()) return {};
  DIR* dir = ::opendir((sysfs_root + "/class/tty").c_str());
  if (dir == nullptr) return {};
  std::string found;
  int matches = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string name = entry->d_name;
    if (UsbPlaceOfTty(sysfs_root, name) == place) {
      found = name;
      ++matches;
    }
  }
  ::closedir(dir);
  return matches == 1 ? found : std::string();
}

}  // namespace tov
