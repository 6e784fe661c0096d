#include "platform/serial_port/port_listing.h"
#include "platform/serial_port/sysfs_serial_ports.h"

namespace tov {

PortList ListSerialPorts() {
  const std::vector<PortMapping> mappings = CurrentPortMappings();
  return {SysfsSerialPorts("", mappings), SysfsMissingDevices("", mappings)};
}

}  // namespace tov
