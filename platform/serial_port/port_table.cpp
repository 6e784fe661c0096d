#include "platform/serial_port/port_table.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/runtime/run_time_error.h"
#include "platform/serial_port/loopback_plug.h"
#include "platform/serial_port/rfc2217_device.h"
#include "platform/serial_port/system_port.h"

namespace tov {
namespace {
constexpr int kPortCount = 4;
}  // namespace

std::string PortDevice(int port) {
  if (port < 1 || port > kPortCount) return {};
  const std::string variable = "TOVIRELAN_COM" + std::to_string(port);
  if (const char* value = std::getenv(variable.c_str())) return value;
  return UsualPortDevice(port);
}

std::unique_ptr<UartDevice> OpenPort(int port) {
  const std::string device = PortDevice(port);
  if (device.empty())
    RaiseError(error::kNotAvailable, "TOVIRELAN_COM" + std::to_string(port) + " is set but empty");
  if (device == kLoopbackName) return std::make_unique<LoopbackPlug>();
  // A remote port that is not well-formed is not present; nothing is sent
  // anywhere and no file of that name is looked at.
  if (NamesRemotePort(device)) {
    std::string fault;
    const std::optional<RemotePortAddress> address = ParseRemotePort(device, &fault);
    if (!address) RaiseError(error::kNotAvailable, fault);
    return Rfc2217Device::Open(*address);
  }
  return OpenSystemPort(device);
}

}  // namespace tov
