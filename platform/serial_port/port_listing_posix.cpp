/*
 * Takes the port list from sysfs, passing in the current COM mappings.
 */
#include "platform/serial_port/port_listing.h"
#include "platform/serial_port/sysfs_serial_ports.h"

namespace tov {

std::vector<ListedPort> ListSerialPorts() { return SysfsSerialPorts("", CurrentPortMappings()); }

}  // namespace tov
