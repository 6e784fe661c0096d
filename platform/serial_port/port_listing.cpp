/*
 * Builds the COM1 to COM4 mappings and attaches them to listed devices; the caller supplies the
 * rule for matching names.
 */
#include "platform/serial_port/port_listing.h"

#include <cstdlib>

#include "platform/serial_port/port_table.h"

namespace tov {

std::vector<PortMapping> CurrentPortMappings() {
  std::vector<PortMapping> mappings;
  for (int port = 1; port <= 4; ++port) {
    const std::string variable = "TOVIRELAN_COM" + std::to_string(port);
    // A variable set to nothing still counts as set; its empty device is skipped in
    // MarkMappedPorts.
    mappings.push_back({port, PortDevice(port), std::getenv(variable.c_str()) != nullptr});
  }
  return mappings;
}

void MarkMappedPorts(std::vector<ListedPort>& ports, const std::vector<PortMapping>& mappings,
                     const std::function<bool(const std::string&, const ListedPort&)>& names) {
  for (ListedPort& listed : ports)
    for (const PortMapping& mapping : mappings)
      if (!mapping.device.empty() && names(mapping.device, listed)) listed.mapped.push_back(mapping);
}

}  // namespace tov
