#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <map>
#include <set>
#include <string>

#include "platform/runtime/run_time_error.h"
#include "platform/serial_port/system_port.h"
#include "platform/serial_port/tty_device.h"
#include "platform/serial_port/usb_place.h"

namespace tov {
namespace {

constexpr const char* kSysfs = "/sys";

// What the opens of one device path learnt: the USB adapter it led to at
// its first open (usb_place.h), and the pseudo-terminals lost at it. Used on
// the main thread only, as every open.
struct PortHistory {
  UsbAdapter adapter;
  std::set<dev_t> lost_pseudo_terminals;
};
PortHistory& HistoryOf(const std::string& device) {
  static std::map<std::string, PortHistory> histories;
  return histories[device];
}

// The name of the tty a path leads to now ("ttyUSB0"), or empty.
std::string TtyNameOf(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return {};
  const std::string node = resolved;
  return node.substr(node.rfind('/') + 1);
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
  PortHistory& history = HistoryOf(device);
  // The port's adapter, wherever it is now and whatever its name; never
  // another adapter that took its old name.
  std::string path = device;
  if (!history.adapter.place.empty()) {
    const AdapterSearch search = FindAdapter(kSysfs, history.adapter, TtyNameOf(device), device);
    if (!search.refused.empty()) RaiseError(error::kNotAvailable, search.refused);
    if (!search.tty.empty()) path = "/dev/" + search.tty;
  }
  // A pseudo-terminal whose far end closed is gone for good: its number
  // goes to the next pseudo-terminal any program opens, so the path may
  // now lead to another program's terminal. A path that leads to another
  // number (a link its maker re-pointed) is opened as any device.
  std::unique_ptr<TtyDevice> opened = TtyDevice::Open(path, [&history](dev_t number) {
    if (!history.lost_pseudo_terminals.contains(number)) return std::string();
    return std::string(
        "the pseudo-terminal was closed at its other end; its number may belong to another "
        "program now, so it is not opened again");
  });
  if (history.adapter.place.empty()) history.adapter = UsbAdapterOfTty(kSysfs, TtyNameOf(path));
  if (IsPseudoTerminal(opened->Device()))
    opened->WhenLost([&history, number = opened->Device()] {
      history.lost_pseudo_terminals.insert(number);
    });
  return opened;
}

}  // namespace tov
