/*
 * Turns the system's list of serial ports into text and prints it. ShowPortList fetches the list,
 * PortListLines makes one line per device and per missing mapping, and the helpers above them
 * build the parts of a line. The printing ends with a thrown ProcessEnd, so nothing after the call
 * runs.
 */
#include "app/port_list.h"

#include <cstdio>

#include "platform/runtime/process_end.h"
#include "platform/runtime/sys_call.h"
#include "platform/text_mode/cp437.h"

namespace tov {
namespace {

std::string ComVariable(const PortMapping& mapping) {
  const std::string com = "COM" + std::to_string(mapping.port);
  return com + " (TOVIRELAN_" + com + ")";
}

// The device's own name for itself, then who made it: what the user reads
// on the adapter's box.
std::string DeviceName(const ListedPort& listed) {
  // With both names empty this returns an empty string, which PortLine leaves out.
  if (listed.manufacturer.empty()) return listed.product;
  if (listed.product.empty()) return listed.manufacturer;
  return listed.product + " (" + listed.manufacturer + ")";
}

std::string PortLine(const ListedPort& listed) {
  // Facts are collected raw and made printable when joined, so a fact added here needs no
  // conversion of its own. Empty ones are skipped, which keeps stray commas out of the line.
  std::vector<std::string> facts;
  if (const std::string name = DeviceName(listed); !name.empty()) facts.push_back(name);
  if (!listed.driver.empty()) facts.push_back(listed.driver);
  if (!listed.usb_id.empty()) facts.push_back("USB " + listed.usb_id);
  if (!listed.serial.empty()) facts.push_back("serial " + listed.serial);
  if (!listed.by_id.empty()) facts.push_back(listed.by_id);
  std::string line = PrintableUtf8(listed.device);
  for (std::size_t i = 0; i < facts.size(); ++i)
    line += (i == 0 ? ": " : ", ") + PrintableUtf8(facts[i]);
  // A semicolon opens the mappings and commas part the rest: a device without facts that is COM2
  // by default gives "/dev/ttyS0; COM2 (by default)".
  for (std::size_t i = 0; i < listed.mapped.size(); ++i) {
    const PortMapping& mapping = listed.mapped[i];
    line += (i == 0 ? "; " : ", ") +
            (mapping.by_variable ? ComVariable(mapping)
                                 : "COM" + std::to_string(mapping.port) + " (by default)");
  }
  return line;
}

}  // namespace

std::vector<std::string> PortListLines(const std::vector<ListedPort>& ports,
                                       const std::vector<PortMapping>& missing) {
  std::vector<std::string> lines;
  // Missing mappings still follow this line when no device was found.
  if (ports.empty()) lines.emplace_back(kNoSerialDevices);
  for (const ListedPort& listed : ports) lines.push_back(PortLine(listed));
  for (const PortMapping& mapping : missing)
    lines.push_back(ComVariable(mapping) + " = " + PrintableUtf8(mapping.device) + ": not present");
  return lines;
}

void ShowPortList() {
  const PortList list = ListSerialPorts();
  std::string text;
  for (const std::string& line : PortListLines(list.ports, list.missing)) text += line + "\n";
  // WriteAll goes straight to descriptor 1, past stdio's buffer; without the flush, text still
  // held there would come out after the list.
  std::fflush(stdout);
  WriteAll(1, text);
  throw ProcessEnd{0, ScreenAtEnd::kNotTaken, {}};
}

}  // namespace tov
