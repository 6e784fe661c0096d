#include <string>

#include "platform/serial_port/system_port.h"
#include "platform/serial_port/tty_device.h"

namespace tov {

std::string UsualPortDevice(int port) { return "/dev/ttyS" + std::to_string(port - 1); }

std::unique_ptr<UartDevice> OpenSystemPort(const std::string& device) {
  return TtyDevice::Open(device);
}

std::unique_ptr<UartDevice> OpenRemotePort(const RemotePortAddress& address) {
  return Rfc2217Device::Open(address);
}

}  // namespace tov
