#include <string>

#include "platform/serial_port/system_port.h"
#include "platform/serial_port/tty_device.h"

namespace tov {

std::string UsualPortDevice(int port) { return "/dev/ttyS" + std::to_string(port - 1); }

std::string_view ExampleDevice() { return "/dev/ttyUSB0"; }

std::string PortMappingHint(std::string_view tail) {
  // A tail that is one device path ("/dev/...", no blanks) is the device
  // the user meant; the example then maps that one.
  const bool names_device = tail.starts_with("/dev/") && tail.find(' ') == std::string_view::npos;
  return "map a device to a port: TOVIRELAN_COM1=" +
         std::string(names_device ? tail : ExampleDevice()) + " tovirelan";
}

std::unique_ptr<UartDevice> OpenSystemPort(const std::string& device) {
  return TtyDevice::Open(device);
}

std::unique_ptr<UartDevice> OpenRemotePort(const RemotePortAddress& address) {
  return Rfc2217Device::Open(address);
}

}  // namespace tov
